/*
 * Cuts a listing's text into lines, splits each line into facts and name, and searches the facts
 * for the type. A line that gives no entry is dropped without an error, so one malformed line does
 * not lose the others.
 */
#include "ftp/FtpMachineListing.h"

#include "common/IdGlobal.h"

namespace {

// The value of the first "type" fact; none when the facts hold no type.
std::optional<std::string_view> TypeFact(std::string_view facts)
{
    // For "size=0;type=dir" the first pass takes off "size=0" and the second returns "dir". A fact
    // with no ";" after it is the last one.
    while (!facts.empty()) {
        const size_t end = facts.find(';');
        const std::string_view fact = facts.substr(0, end);
        facts = end == std::string_view::npos ? std::string_view() : facts.substr(end + 1);
        const size_t equals = fact.find('=');
        if (equals != std::string_view::npos && SameTextAscii(fact.substr(0, equals), "type"))
            return fact.substr(equals + 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<TFtpListEntry> ParseMachineListLine(std::string_view line)
{
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.remove_suffix(1);
    // Facts hold no space: the first one ends them.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    // Later spaces, even one right after the separator, belong to the name.
    const std::string_view name = line.substr(space + 1);
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::optional<std::string_view> type = TypeFact(line.substr(0, space));
    if (type && (SameTextAscii(*type, "cdir") || SameTextAscii(*type, "pdir")))
        return std::nullopt;
    return TFtpListEntry {std::string(name), type && SameTextAscii(*type, "dir")};
}

std::vector<TFtpListEntry> ParseMachineListing(std::string_view text)
{
    std::vector<TFtpListEntry> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        if (std::optional<TFtpListEntry> entry = ParseMachineListLine(text.substr(start, end - start)))
            entries.push_back(std::move(*entry));
        // Between CR and LF lies an empty piece; it holds no space, so it adds no entry.
        start = end + 1;
    }
    return entries;
}
