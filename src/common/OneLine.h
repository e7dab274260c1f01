#pragma once

#include <string>

// A text on one line: line breaks (a server's multi-line reply, a socket error's CR LF) and runs of
// blanks become one blank, none at either end.
std::string OneLine(const std::string& text);
