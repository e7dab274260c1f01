#pragma once

#include <string>

// The window's one trimming rule: cuts every byte outside "!" to "~" from both ends and keeps at most
// 255 characters counted from the first kept one. Inner blanks and accented letters stay.
std::string TrimPrintable(const std::string& text);
