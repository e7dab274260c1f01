#pragma once

// The profile (INI) format in memory: the rules the settings file is read and written by.

#include <string>
#include <vector>

// The value of `key` in `section`, or empty when either is missing. Names compare without regard to
// case; blanks around the value and one pair of enclosing quotation marks are dropped; at most 2047
// characters are kept. A UTF-8 byte order mark that starts the content is no part of its first line.
std::string ProfileReadValue(const std::string& content, const std::string& section, const std::string& key);

// The content with `key` in `section` set to `value`: an existing key's line is replaced, a new key goes
// after the last line of its section, a new section at the end. Every line ends in CR LF; a byte order
// mark that started the content starts the result.
std::string ProfileWriteValue(const std::string& content, const std::string& section, const std::string& key,
                              const std::string& value);

// A line that opens a section without the "]" that closes its name: it starts no section, so the
// keys after it count for the section before it.
struct TBrokenSectionHeader {
    int line = 0;      // from 1
    std::string text;  // the line, blanks around it dropped
};
std::vector<TBrokenSectionHeader> ProfileBrokenSectionHeaders(const std::string& content);
