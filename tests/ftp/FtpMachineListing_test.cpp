// Lines of a machine listing (MLSD) as servers send them, well-formed and hostile: which become
// entries, with which name and kind, and which are left out.

#include "ftp/FtpMachineListing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// An entry as "NAME" (a file or an entry not typed) or "NAME/" (a folder); "left out" for none.
std::string Shown(const std::optional<TFtpListEntry>& entry)
{
    return entry ? entry->Name + (entry->Folder ? "/" : "") : "left out";
}

TEST(FtpMachineListingTest, EachLineGivesItsNameAndKindOrIsLeftOut)
{
    const struct {
        const char* what;
        std::string line;
        std::string shown;
    } cases[] = {
        // ---- As servers send them
        {"a file", "type=file;size=1234;modify=20261218093000; 1-nfe.xml", "1-nfe.xml"},
        {"a folder", "type=dir;modify=20261218093000;perm=flcdmpe; notas", "notas/"},
        {"the type anywhere among the facts", "size=0;perm=el;type=dir;unique=801g4804045; lote", "lote/"},
        {"fact names and type values in any case", "Type=DIR;Size=0; Lote", "Lote/"},
        {"the folder itself", "type=cdir;perm=el; .", "left out"},
        {"its parent", "type=pdir;perm=el; ..", "left out"},
        {"the folder itself under its full name", "type=CDir; /home/entrada", "left out"},
        {"a link, typed the operating system's way", "type=OS.unix=slink:/srv/dados;size=9; atalho", "atalho"},
        {"a device", "type=OS.unix=chr-13/29; tty", "tty"},
        // ---- Names kept exactly as sent
        {"spaces in the name, one leading", "type=file;  a  b .xml ", " a  b .xml "},
        {"';' and '=' in the name", "type=file; a;type=dir; b=c", "a;type=dir; b=c"},
        {"a name that looks like facts", "type=dir; type=file; x", "type=file; x/"},
        {"bytes of a name in another encoding", "type=file; nota\xe7\xe3o.xml", "nota\xe7\xe3o.xml"},
        {"a CR left at the end", "type=dir; notas\r", "notas/"},
        {"CR LF left at the end", "type=file; a.xml\r\n", "a.xml"},
        // ---- Facts that say nothing of the kind
        {"no facts at all", " a.xml", "a.xml"},
        {"empty facts", ";;; a.xml", "a.xml"},
        {"no type", "size=10;modify=20261218093000; a.xml", "a.xml"},
        {"an empty type", "type=;size=0; a.xml", "a.xml"},
        {"a type with no '='", "type;size=0; a.xml", "a.xml"},
        {"a type value with more after it", "type=dir=yes; pasta", "pasta"},
        {"a type fact with a longer name", "types=dir; pasta", "pasta"},
        {"the first type counts", "type=file;type=dir; a.xml", "a.xml"},
        {"facts without the closing ';'", "type=dir pasta", "pasta/"},
        // ---- Malformed: nothing to show
        {"no space", "type=file;size=3;a.xml", "left out"},
        {"an empty line", "", "left out"},
        {"a bare CR", "\r", "left out"},
        {"facts and a space, no name", "type=file;size=3; ", "left out"},
        {"a NUL in the name", "type=file; a\0b.xml"s, "left out"},
        // ---- Huge
        {"a huge name", "type=dir; " + std::string(4 << 20, 'n'), std::string(4 << 20, 'n') + "/"},
        {"huge facts", std::string(4 << 20, ';') + "type=dir; x", "x/"},
        {"huge facts without a space", "type=file;" + std::string(4 << 20, 'x'), "left out"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Shown(ParseMachineListLine(c.line)), c.shown);
    }
}

// Lines end with CR LF, CR or LF, as a name listing's do; malformed lines leave the others whole.
TEST(FtpMachineListingTest, AListingKeepsItsEntriesInOrderWhateverEndsItsLines)
{
    const std::string text = "type=cdir; /in\r\n"
                             "type=dir; b\r\n"
                             "type=file; a.xml\n"
                             "garbage\r"
                             "type=file; z\0.xml\r\n"s
                             "\r\n\r\n"
                             "type=file; c.xml\r\r\n"
                             " d e";
    std::vector<std::string> shown;
    for (const TFtpListEntry& entry : ParseMachineListing(text))
        shown.push_back(Shown(entry));

    EXPECT_EQ(shown, (std::vector<std::string> {"b/", "a.xml", "c.xml", "d e"}));
    EXPECT_TRUE(ParseMachineListing("").empty());
}

}  // namespace
