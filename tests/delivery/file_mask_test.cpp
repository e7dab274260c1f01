/*
 * Checks file masks twice: on bare names, and as the filter of a folder listing. TFileMask is
 * built from the mask text and asked about one name at a time; MatchingFiles takes such a mask,
 * applies it to the entries of a folder and adds conditions of its own about hidden names, folders
 * and links. Names are bytes that need not be UTF-8, which is why several are written with
 * escapes.
 */
#include "delivery/local/FileMask.h"
#include "delivery/local/LocalFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

TEST(FileMask, MatchesNamesLikeTheOperatorsExpect)
{
    // A ";" separates alternatives, and an empty one matches nothing. Text after the last star
    // must end the name: "a*b*c" refuses "abcb", which ends in "b".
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
        {"*\xc3\x87\xc3\x83O.xml", "emiss\xc3\xa3o-cota\xc3\xa7\xc3\xa3o.xml", true},
        {"\xc5\x81*", "\xc5\x82\xc3\xb3" "d\xc5\xba.xml", true},  // Latin Extended-A: Ł and ł
        {"\xe1\xba\xa0*", "\xe1\xba\xa1.xml", true},            // Latin Extended Additional: Ạ and ạ
        {"\xc3\x9f*", "SS.xml", false},                         // no folding that changes the length
        {"", "a.xml", false},
        {";", "a.xml", false},
        // Names that are not UTF-8 (Latin-1 bytes) still match byte by byte.
        {"*.xml", "nota\xe7\xe3o.xml", true},
        {"nota\xe7*", "NOTA\xe7\xe3o.xml", true},
        {"?.xml", "\xe7.xml", true},
        {"\xc3\xa7*", "\xe7.xml", false},  // a Latin-1 byte is not the UTF-8 letter
        {"\xe7*", "\xc3\xa7.xml", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFileMask(c.mask).Matches(c.name), c.matches) << c.mask << " / " << c.name;
}

TEST(LocalFolder, ListsVisiblePlainFilesThatMatchSortedByBytes)
{
    TempDir dir;
    for (const char* name : {"b-nfe.xml", "A-NFE.XML", "c-nfe.xml.part", ".oculto-nfe.xml", "nota\xe7-nfe.xml",
                             "leiame.txt"})
        dir.Write(name, "x");
    // Its name fits the mask, so just its being a folder keeps it out. A link is judged by its
    // target, so the one to this folder stays out too.
    std::filesystem::create_directory(dir.File("pasta-nfe.xml"));
    std::filesystem::create_symlink(dir.File("b-nfe.xml"), dir.File("elo-nfe.xml"));
    std::filesystem::create_symlink(dir.File("pasta-nfe.xml"), dir.File("elo-pasta-nfe.xml"));

    // Byte order puts "A" (0x41) before "b" (0x62).
    EXPECT_EQ(MatchingFiles(dir.Path(), TFileMask("*-nfe.xml")),
              (std::vector<std::string> {"A-NFE.XML", "b-nfe.xml", "elo-nfe.xml", "nota\xe7-nfe.xml"}));
    EXPECT_EQ(MatchingFiles(dir.Path(), TFileMask("")), std::vector<std::string> {});
    // A missing folder gives an empty list, not an exception.
    EXPECT_EQ(MatchingFiles(dir.File("falta"), TFileMask("*.*")), std::vector<std::string> {});
}

}  // namespace
