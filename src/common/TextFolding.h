#pragma once

// Names compared without regard to case, as the operators expect of masks and filters.

#include <string>

// The characters of a byte string with their case folded: decoded as UTF-8 when the whole string
// is valid UTF-8, else byte by byte (each byte one character, bytes above 127 only ever equal to
// themselves), so that any name still compares.
// Folded are the letters A to Z and the Latin letters of Unicode's Latin-1, Latin Extended-A and
// Latin Extended Additional blocks; everything else stays as it is.
std::u32string FoldedCharacters(const std::string& bytes);
