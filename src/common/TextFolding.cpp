#include "common/TextFolding.h"

namespace {

// One code point of valid, shortest-form UTF-8 starting at `at`; false when there is none.
bool DecodeOne(const std::string& bytes, size_t& at, char32_t& code)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    if (lead < 0x80) {
        code = lead;
        length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        code = lead & 0x1F;
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        code = lead & 0x0F;
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        code = lead & 0x07;
        length = 4;
    } else {
        return false;
    }
    if (at + length > bytes.size())
        return false;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return false;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return false;
    at += length;
    return true;
}

bool Between(char32_t code, char32_t first, char32_t last)
{
    return code >= first && code <= last;
}

// Upper-case Latin letters to lower case; in the Extended blocks the pairs sit side by side.
char32_t Fold(char32_t code)
{
    if (Between(code, U'A', U'Z'))
        return code + 0x20;
    if (Between(code, 0xC0, 0xDE) && code != 0xD7)
        return code + 0x20;
    if (code == 0x178)
        return 0xFF;
    const bool evenUpper = Between(code, 0x100, 0x137) || Between(code, 0x14A, 0x177) ||
                           Between(code, 0x1E00, 0x1E95) || Between(code, 0x1EA0, 0x1EFF);
    if (evenUpper && code % 2 == 0)
        return code + 1;
    const bool oddUpper = Between(code, 0x139, 0x148) || Between(code, 0x179, 0x17E);
    if (oddUpper && code % 2 == 1)
        return code + 1;
    return code;
}

}  // namespace

std::u32string FoldedCharacters(const std::string& bytes)
{
    std::u32string folded;
    folded.reserve(bytes.size());
    for (size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        if (!DecodeOne(bytes, at, code)) {
            // Not UTF-8: every byte is a character of its own. Bytes above 127 become lone
            // surrogates, which no valid UTF-8 decodes to, so they match only the same byte.
            folded.clear();
            for (const char c : bytes) {
                const auto value = static_cast<unsigned char>(c);
                folded.push_back(value < 0x80 ? Fold(value) : char32_t {0xDC00} + value);
            }
            return folded;
        }
        folded.push_back(Fold(code));
    }
    return folded;
}
