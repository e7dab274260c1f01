/*
 * Feeds whole server replies to FolderFromReply and compares the folder it takes from between the
 * quotes.
 */
#include "delivery/rules/RemoteBrowser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RemoteBrowser, FolderFromThePwdReply)
{
    // A doubled quote inside the quoted part stands for one; no quotes, an unclosed quote or an
    // empty pair gives an empty folder.
    const struct {
        std::string text;
        std::string folder;
    } cases[] = {
        {"\"/\" is the current directory.", "/"},
        {"\"/notas/entrada\" is current directory.", "/notas/entrada"},
        {"\"/a \"\"b\"\"\" is current", "/a \"b\""},
        {"MVS \"'USER.'\" is working directory.", "'USER.'"},
        {"\"/sem fim", ""},
        {"Current directory unknown.", ""},
        {"\"\"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderFromReply(c.text), c.folder) << c.text;
}

}  // namespace
