#pragma once

// The profile (INI) format in memory: the rules the settings file is read and written by.

#include <string>

// The value of `key` in `section`, or empty when either is missing. Names compare without regard to
// case; blanks around the value and one pair of enclosing quotation marks are dropped; at most 2047
// characters are kept.
std::string ProfileReadValue(const std::string& content, const std::string& section, const std::string& key);

// The content with `key` in `section` set to `value`: an existing key's line is replaced, a new key goes
// after the last line of its section, a new section at the end. Every line ends in CR LF.
std::string ProfileWriteValue(const std::string& content, const std::string& section, const std::string& key,
                              const std::string& value);
