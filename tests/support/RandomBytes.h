#pragma once

// Bytes of every value in no pattern a buffer could hide, the same for the same seed.

#include <random>
#include <string>

inline std::string RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}
