/*
 * Reads and edits INI text held in a string, without touching the disk. Both reading and writing
 * split the content into lines, look for the first header that matches the section, and scan from
 * there to the next header for the key. Writing changes or inserts a single line and joins all of
 * them again, so comments, blank lines and unknown text survive. Whatever SectionName accepts as a
 * header bounds a section everywhere, including in the check for broken headers.
 */
#include "settings/ProfileText.h"

#include "common/IdGlobal.h"

#include <optional>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxValueLength = 2047;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string TrimBlanks(const std::string& text)
{
    size_t first = 0;
    size_t end = text.size();
    while (first < end && IsBlank(text[first]))
        ++first;
    while (end > first && IsBlank(text[end - 1]))
        --end;
    return text.substr(first, end - first);
}

// Notepad starts a file it saves as UTF-8 with this mark; it is no part of the first line.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool StartsWithByteOrderMark(const std::string& content)
{
    return std::string_view(content).substr(0, kByteOrderMark.size()) == kByteOrderMark;
}

// Accepts LF and CR LF alike, and a final line break adds no empty line: "a\r\n\r\nb\n" gives "a",
// "" and "b".
std::vector<std::string> SplitLines(const std::string& content)
{
    std::vector<std::string> lines;
    size_t start = StartsWithByteOrderMark(content) ? kByteOrderMark.size() : 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// The name of a "[name]" line, blanks around it dropped; nothing for any other line.
std::optional<std::string> SectionName(const std::string& line)
{
    const std::string trimmed = TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() != '[')
        return std::nullopt;
    const size_t close = trimmed.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    // Text after the bracket is ignored, so "[ FTP ] x" names "FTP"; "[]" gives an empty name,
    // which still counts as a header and ends the section before it.
    return TrimBlanks(trimmed.substr(1, close - 1));
}

// The key of a "key=value" line; nothing for a line without an equals sign.
std::optional<std::string> KeyName(const std::string& line)
{
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
        return std::nullopt;
    return TrimBlanks(line.substr(0, equals));
}

// Needs a line that has an equals sign, which IsKey has established. Only the first one separates,
// so "k=a=b" gives "a=b". Blanks go before the quotation marks do, so blanks inside the marks are
// kept, and the length limit applies to what remains.
std::string ValueOf(const std::string& line)
{
    std::string value = TrimBlanks(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    if (value.size() > kMaxValueLength)
        value.resize(kMaxValueLength);
    return value;
}

bool IsSection(const std::string& line, const std::string& section)
{
    const auto name = SectionName(line);
    return name && SameTextAscii(*name, section);
}

bool IsKey(const std::string& line, const std::string& key)
{
    const auto name = KeyName(line);
    return name && SameTextAscii(*name, key);
}

}  // namespace

std::string ProfileReadValue(const std::string& content, const std::string& section, const std::string& key)
{
    const std::vector<std::string> lines = SplitLines(content);
    size_t i = 0;
    while (i < lines.size() && !IsSection(lines[i], section))
        ++i;
    // Steps past the header first. When no section matched, i is already past the last line and
    // the loop does not run. The first matching key wins.
    for (++i; i < lines.size() && !SectionName(lines[i]); ++i) {
        if (IsKey(lines[i], key))
            return ValueOf(lines[i]);
    }
    return std::string();
}

std::string ProfileWriteValue(const std::string& content, const std::string& section, const std::string& key,
                              const std::string& value)
{
    std::vector<std::string> lines = SplitLines(content);
    const std::string keyLine = key + "=" + value;

    size_t i = 0;
    while (i < lines.size() && !IsSection(lines[i], section))
        ++i;
    if (i == lines.size()) {
        lines.push_back("[" + section + "]");
        lines.push_back(keyLine);
    } else {
        // Starts at the header, so a key for an empty section lands right below it. With "[A]",
        // "x=1", "", "[B]", a new key for A finds lastFilled at 1 and goes in at index 2, above
        // the blank line.
        size_t lastFilled = i;
        bool replaced = false;
        for (++i; i < lines.size() && !SectionName(lines[i]); ++i) {
            if (IsKey(lines[i], key)) {
                lines[i] = keyLine;
                replaced = true;
                break;
            }
            if (!TrimBlanks(lines[i]).empty())
                lastFilled = i;
        }
        // A new key goes after the section's last filled line, before any blank lines that end it.
        if (!replaced)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1), keyLine);
    }

    // The mark stays where it was: the editor that wrote it reads the file as UTF-8 by it.
    std::string result = StartsWithByteOrderMark(content) ? std::string(kByteOrderMark) : std::string();
    // Each line gets its own CR LF, so LF endings are converted and a last line without a break
    // gains one.
    for (const std::string& line : lines)
        result += line + "\r\n";
    return result;
}

std::vector<TBrokenSectionHeader> ProfileBrokenSectionHeaders(const std::string& content)
{
    std::vector<TBrokenSectionHeader> broken;
    const std::vector<std::string> lines = SplitLines(content);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string trimmed = TrimBlanks(lines[i]);
        // A line that starts with "[" yet yields no name can only lack its "]".
        if (!trimmed.empty() && trimmed.front() == '[' && !SectionName(trimmed))
            broken.push_back({static_cast<int>(i + 1), trimmed});
    }
    return broken;
}
