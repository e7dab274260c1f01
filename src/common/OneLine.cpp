/*
 * Holds a blank back until another character arrives, so trailing ones are never written and
 * leading ones never noted.
 */
#include "common/OneLine.h"

std::string OneLine(const std::string& text)
{
    std::string line;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            blank = !line.empty();
            continue;
        }
        if (blank)
            line += ' ';
        blank = false;
        line += c;
    }
    return line;
}
