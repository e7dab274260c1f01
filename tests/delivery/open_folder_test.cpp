#include "delivery/local/OpenFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Enough names that the dates are read by several threads; every third name has no file, so a
// date read for the wrong name or put in the wrong place shows.
TEST(OpenFolder, CreatedEachGivesEachNameItsOwnDateInOrder)
{
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 9000; ++i) {
        names.push_back("nota-" + std::to_string(i) + ".xml");
        if (i % 3 != 0)
            dir.Write(names.back(), "x");
    }
    const TOpenFolder folder(dir.Path());
    const std::vector<TDateTime> created =
        folder.CreatedEach(names.size(), [&](size_t i) -> const std::string& { return names[i]; });

    ASSERT_EQ(created.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(created[i], folder.Created(names[i]));
        if (i % 3 == 0)
            EXPECT_EQ(created[i], TDateTime {0});
        else
            EXPECT_GT(created[i], TDateTime {0});
    }
}

TEST(OpenFolder, CreatedEachOfNoNamesOrOfAFolderThatCannotBeOpened)
{
    TempDir dir;
    dir.Write("a.xml", "a");
    const std::vector<std::string> names {"a.xml"};
    const auto nameAt = [&](size_t i) -> const std::string& { return names[i]; };

    EXPECT_TRUE(TOpenFolder(dir.Path()).CreatedEach(0, nameAt).empty());
    // Looked up by path instead: a full path still works, a bare name finds nothing.
    const TOpenFolder missing(dir.File("falta"));
    EXPECT_EQ(missing.CreatedEach(1, nameAt), std::vector<TDateTime> {TDateTime {0}});
    const std::vector<std::string> full {dir.File("a.xml")};
    EXPECT_GT(missing.CreatedEach(1, [&](size_t i) -> const std::string& { return full[i]; })[0], TDateTime {0});
}

}  // namespace
