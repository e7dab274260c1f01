/*
 * Keeps lines in a vector, with Strings as the one bounds check that both indexing and Delete go
 * through. SetText splits a text into lines and Text joins them with CR LF, so a round trip
 * normalises the breaks.
 */
#include "common/StringList.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"

#include <algorithm>

const std::string& TStringList::Strings(int32_t index) const
{
    if (index < 0 || index >= Count())
        throw EStringListError(Format(RSText::ListIndexError, index));
    return items_[static_cast<size_t>(index)];
}

void TStringList::Delete(int32_t index)
{
    // Called just for its range check, which throws before erase could be given an invalid
    // iterator.
    Strings(index);
    items_.erase(items_.begin() + index);
}

int32_t TStringList::IndexOf(const std::string& line) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i] == line)
            return static_cast<int32_t>(i);
    return -1;
}

void TStringList::SetText(const std::string& text)
{
    items_.clear();
    // Without a NUL, find returns npos, the largest size_t, and the minimum picks the text's size.
    const size_t end = std::min(text.find('\0'), text.size());
    size_t start = 0;
    size_t i = 0;
    while (i < end) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            items_.push_back(text.substr(start, i - start));
            ++i;
            // CR LF counts as one break: "a\r\n\nb" gives "a", an empty line and "b".
            if (c == '\r' && i < end && text[i] == '\n')
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < end)
        items_.push_back(text.substr(start, end - start));
}

std::string TStringList::Text() const
{
    std::string result;
    for (const std::string& line : items_) {
        result += line;
        result += "\r\n";
    }
    return result;
}
