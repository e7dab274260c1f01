// One identity for a settings file, however a program reached it: the window's lock and autostart
// entry and the service name a file by it.

#include "settings/Settings.h"
#include "settings/SettingsIdentity.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Works in a folder of the test while it lives, and goes back.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    ~ScopedWorkingFolder() { fs::current_path(previous_); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    fs::path previous_;
};

class SettingsIdentity : public testing::Test {
protected:
    SettingsIdentity()
    {
        fs::create_directories(dir.File("programa"));
        fs::create_directories(dir.File("compartilhado"));
        dir.Write("programa/ConfigFTP.ini", "[LOGIN]\r\nftp=servidor\r\n");
        fs::create_symlink("programa", dir.File("atalho"));                                        // a linked folder
        fs::create_symlink("../programa/ConfigFTP.ini", dir.File("compartilhado/ConfigFTP.ini"));  // a link to the file
    }

    TempDir dir;
    // The test's folder may itself lie behind a link (/tmp on some systems).
    std::string real = fs::canonical(dir.Path()).string();
    std::string file = real + "/programa/ConfigFTP.ini";
};

TEST_F(SettingsIdentity, EveryWayToTheSameFileNamesIt)
{
    const ScopedWorkingFolder working(dir.File("programa"));
    for (const std::string& path : {dir.File("programa/ConfigFTP.ini"), std::string("ConfigFTP.ini"),
                                    std::string("./ConfigFTP.ini"), std::string("../programa/ConfigFTP.ini"),
                                    dir.File("atalho/ConfigFTP.ini"), dir.File("compartilhado/ConfigFTP.ini"),
                                    dir.File("compartilhado/../programa/./ConfigFTP.ini")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(SettingsFileIdentity(path), file);
        EXPECT_EQ(SettingsIdentityTag(path, 12), SettingsIdentityTag(file, 12));
    }
    EXPECT_EQ(SettingsIdentityTag(file, 12).size(), 12u);
    EXPECT_NE(SettingsIdentityTag(dir.File("outro/ConfigFTP.ini"), 12), SettingsIdentityTag(file, 12));
}

// Named by where the first write creates it, so the name stays once the file is there.
TEST_F(SettingsIdentity, FileNotThereYetIsNamedAsItsFirstWriteMakesIt)
{
    fs::create_symlink("../compartilhado/novo.ini", dir.File("programa/novo.ini"));  // its target not there yet
    const struct {
        std::string path;
        std::string created;
    } cases[] = {
        {dir.File("atalho/outro.ini"), real + "/programa/outro.ini"},
        {dir.File("programa/novo.ini"), real + "/compartilhado/novo.ini"},
        {dir.File("sem-pasta/ConfigFTP.ini"), real + "/sem-pasta/ConfigFTP.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(SettingsFileIdentity(c.path), c.created);
        if (!fs::exists(fs::path(c.created).parent_path()))
            continue;  // no write can make it
        WriteSetting(c.path, "LOGIN", "ftp", "servidor");
        ASSERT_TRUE(fs::is_regular_file(c.created));
        EXPECT_EQ(SettingsFileIdentity(c.path), c.created);
    }
}

}  // namespace
