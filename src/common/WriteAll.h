#pragma once

#include <cstddef>
#include <string>

// Writes the whole text to the descriptor, going on after an interrupted or short write; false when
// it cannot (the reader has gone, the disk is full).
bool WriteAll(int fd, const char* data, size_t size);
bool WriteAll(int fd, const std::string& text);
