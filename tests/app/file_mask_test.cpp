/*
 * Checks which file names a mask accepts by running a table of masks, names and expected answers
 * through TFileMask. A mask must cover the whole name, ignores case and may list alternatives
 * between semicolons; one that is empty or holds only separators accepts nothing.
 */
#include "app/FileMask.h"

#include <gtest/gtest.h>

namespace {

TEST(FileMask, MatchesNamesLikeTheOperatorsExpect)
{
    const struct {
        const char* mask;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.*", "nota.xml", true},
        {"*.*", "LEIAME", true},  // with or without a dot
        {"*.xml", "NOTA.XML", true},
        {"*.xml", "nota.xml.bak", false},
        {"*.xml", "notaxml", false},
        {"*-nfe.xml", "3524-NFe.xml", true},
        {"*-nfe.xml", "3524-cte.xml", false},
        {"*.xml;*.txt", "a.txt", true},
        {"*.xml; *.txt", "a.txt", true},
        {"*.xml;;", "a.xml", true},
        {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},
        {"?.txt", "\xc3\xa7.txt", true},  // one character, two bytes
        {"nota.*", "nota", true},
        {"nota.*", "nota.xml", true},
        {"nota.*", "notas", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "abcb", false},
        {"*", "qualquer coisa", true},
        {"[x].txt", "[x].txt", true},
        {"\xc3\x89*", "\xc3\xa9tico.xml", true},  // accented letters without regard to case too
        {"", "a.xml", false},
        {";", "a.xml", false},
    };
    // Both texts are decoded from UTF-8 first, so an escaped two-byte letter reaches the mask as
    // one character.
    for (const auto& c : cases)
        EXPECT_EQ(TFileMask(QString::fromUtf8(c.mask)).Matches(QString::fromUtf8(c.name)), c.matches)
            << c.mask << " / " << c.name;
}

}  // namespace
