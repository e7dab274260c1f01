#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "settings/ProfileText.h"
#include "settings/Settings.h"
#include "common/IdException.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

struct ReadCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    std::string expected;
};

TEST(ProfileText, ReadsValuesByTheProfileRules)
{
    const ReadCase cases[] = {
        {"plain", "[ENVIO]\r\nautomatico=S\r\n", "ENVIO", "automatico", "S"},
        {"names in other cases", "[envio]\r\nAUTOMATICO=S\r\n", "ENVIO", "automatico", "S"},
        {"blanks around name and value", "[ A ]\r\n  k \t=  v w \t\r\n", "A", "k", "v w"},
        {"double quotes dropped", "[A]\r\nmascara=\"*-nfe.xml\"\r\n", "A", "mascara", "*-nfe.xml"},
        {"single quotes dropped", "[A]\r\nk='x'\r\n", "A", "k", "x"},
        {"blanks inside quotes kept", "[A]\r\nk= \" x \" \r\n", "A", "k", " x "},
        {"only one pair dropped", "[A]\r\nk=\"\"x\"\"\r\n", "A", "k", "\"x\""},
        {"unbalanced quote kept", "[A]\r\nk=\"x\r\n", "A", "k", "\"x"},
        {"equals sign inside the value", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        {"lines ending in LF only", "[A]\nk=1\n[B]\nk=2\n", "B", "k", "2"},
        {"no line end at the end", "[A]\r\nk=1", "A", "k", "1"},
        {"first of two equal keys", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
        {"missing key", "[A]\r\nk=1\r\n", "A", "other", ""},
        {"missing section", "[A]\r\nk=1\r\n", "B", "k", ""},
        {"key of another section", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n", "B", "k", ""},
        {"key before any section", "k=1\r\n[A]\r\n", "A", "k", ""},
        {"empty file", "", "A", "k", ""},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(ProfileReadValue(c.content, c.section, c.key), c.expected) << c.what;
}

TEST(ProfileText, CutsValuesAfter2047Characters)
{
    const std::string content = "[A]\r\nk=" + std::string(2047, 'x') + "yz\r\n";
    EXPECT_EQ(ProfileReadValue(content, "A", "k"), std::string(2047, 'x'));
}

struct WriteCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    const char* value;
    std::string expected;
};

TEST(ProfileText, WritesNewAndExistingValuesInPlace)
{
    const WriteCase cases[] = {
        {"first value of a new file", "", "ARQUIVO", "mascara", "*.*", "[ARQUIVO]\r\nmascara=*.*\r\n"},
        {"existing key replaced, found in any case", "[arquivo]\r\nMASCARA=a\r\nx=1\r\n", "ARQUIVO", "mascara", "b",
         "[arquivo]\r\nmascara=b\r\nx=1\r\n"},
        {"new key after the section's last filled line", "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n", "A", "z", "3",
         "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n"},
        {"new section at the end", "[A]\r\nx=1\r\n", "B", "y", "2", "[A]\r\nx=1\r\n[B]\r\ny=2\r\n"},
        {"LF lines come back with CR LF", "[A]\nx=1\n", "A", "x", "2", "[A]\r\nx=2\r\n"},
        {"empty value", "[A]\r\nx=1\r\n", "A", "x", "", "[A]\r\nx=\r\n"},
        {"blanks of the value written as they are", "", "A", "x", "  /  /    ", "[A]\r\nx=  /  /    \r\n"},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(ProfileWriteValue(c.content, c.section, c.key, c.value), c.expected) << c.what;
}

class SettingsFile : public testing::Test {
protected:
    TempDir dir;
    std::string path = dir.File("ConfigFTP.ini");
};

TEST_F(SettingsFile, MissingFileReadsEmptyAndTheFirstWriteCreatesItPrivate)
{
    EXPECT_EQ(ReadSetting(path, "ARQUIVO", "mascara"), "");

    WriteSetting(path, "ARQUIVO", "mascara", "*.xml");

    EXPECT_EQ(TempDir::Read(path), "[ARQUIVO]\r\nmascara=*.xml\r\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadSetting(path, "arquivo", "MASCARA"), "*.xml");
}

TEST_F(SettingsFile, NewFileHoldsTheSectionsInTheOrderOfTheirFirstWrite)
{
    const char* writes[][3] = {
        {"ARQUIVO", "pastapadrao", "/dados"}, {"ARQUIVO", "mascara", "*.*"}, {"ARQUIVO", "caminhoFTP", "/in/"},
        {"ENVIO", "automatico", "N"},         {"ENVIO", "tempo_envio", "1"}, {"LOGIN", "ftp", "host"},
        {"LOGIN", "login", "ana"},            {"LOGIN", "senha", ""},        {"FILTRO", "database", "  /  /    "},
    };
    for (const auto& w : writes)
        WriteSetting(path, w[0], w[1], w[2]);

    EXPECT_EQ(TempDir::Read(path),
              "[ARQUIVO]\r\npastapadrao=/dados\r\nmascara=*.*\r\ncaminhoFTP=/in/\r\n"
              "[ENVIO]\r\nautomatico=N\r\ntempo_envio=1\r\n"
              "[LOGIN]\r\nftp=host\r\nlogin=ana\r\nsenha=\r\n"
              "[FILTRO]\r\ndatabase=  /  /    \r\n");
}

TEST_F(SettingsFile, RefusedWriteNamesTheFile)
{
    const std::string unreachable = dir.File("missing-folder/ConfigFTP.ini");
    try {
        WriteSetting(unreachable, "ARQUIVO", "mascara", "*.*");
        FAIL() << "the write went through";
    } catch (const EIniFileError& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + unreachable);
    }
}

TEST_F(SettingsFile, RefusedWriteLeavesTheEarlierValuesAndNoLeftovers)
{
    WriteSetting(path, "ARQUIVO", "pastapadrao", "/dados");
    WriteSetting(path, "ARQUIVO", "mascara", "*.xml");
    const std::string before = TempDir::Read(path);
    {
        ScopedFileSizeLimit limit(1024);
        EXPECT_THROW(WriteSetting(path, "LOGIN", "ftp", std::string(4000, 'h')), EIniFileError);
    }
    EXPECT_EQ(TempDir::Read(path), before);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    EXPECT_EQ(files, 1u);
}

TEST_F(SettingsFile, LivesBesideTheProgramUnlessThatFolderCannotBeWritten)
{
    const std::string programFolder = dir.Path() + "/";
    const std::string configFolder = dir.File("config/remessor");
    EXPECT_EQ(ChooseSettingsPath(programFolder, configFolder), programFolder + "ConfigFTP.ini");

    const std::string unwritable = dir.File("no-such-folder") + "/";
    EXPECT_EQ(ChooseSettingsPath(unwritable, configFolder), configFolder + "/ConfigFTP.ini");
    EXPECT_TRUE(std::filesystem::is_directory(configFolder));

    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(SettingsFilePath(), program.substr(0, program.rfind('/') + 1) + "ConfigFTP.ini");
}

}  // namespace
