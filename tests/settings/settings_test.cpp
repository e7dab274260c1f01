/*
 * Tests the settings file on two levels: as text, where one key is looked up or replaced in a
 * string, and as a file on disk. The text cases are tables of content and expected result. The
 * file cases look at what a write leaves behind, whether it succeeds or is refused: the text, the
 * mode and owner, symbolic links and the other entries of the folder. Writing as a second user
 * takes a child process, because a process that has given up root cannot take it back.
 */
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "settings/ProfileText.h"
#include "settings/Settings.h"
#include "common/IdException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One lookup in a whole file text. A section or key that is not found is expected as "", so the
// result alone does not tell a missing key from an empty value.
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
        // Notepad's UTF-8 files start with one.
        {"byte order mark before the first section", "\xEF\xBB\xBF[ARQUIVO]\r\npastapadrao=/dados\r\n", "ARQUIVO",
         "pastapadrao", "/dados"},
        {"a byte order mark anywhere else is text", "[A]\r\n\xEF\xBB\xBFk=1\r\n", "A", "k", ""},
        // It starts no section: its keys count for the one before.
        {"header without its bracket", "[A]\r\nk=1\r\n[B\r\nj=2\r\n", "B", "j", ""},
    };
    // The check does not stop at a failing row; what names the row in the report.
    for (const ReadCase& c : cases)
        EXPECT_EQ(ProfileReadValue(c.content, c.section, c.key), c.expected) << c.what;
}

TEST(ProfileText, CutsValuesAfter2047Characters)
{
    // The value has 2049 characters. Its last two differ from the rest, so a cut at the wrong
    // place shows in the text and not just in the length.
    const std::string content = "[A]\r\nk=" + std::string(2047, 'x') + "yz\r\n";
    EXPECT_EQ(ProfileReadValue(content, "A", "k"), std::string(2047, 'x'));
}

// expected is the whole text after the write, so each row also checks the lines the write should
// leave alone.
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
    // A replaced key takes the caller's spelling, while the section header keeps the one in the
    // file: MASCARA=a becomes mascara=b under an unchanged [arquivo].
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
        // Kept: the editor that wrote the file reads it as UTF-8 by it.
        {"byte order mark kept, first key found", "\xEF\xBB\xBF[A]\nx=1\n", "A", "x", "2",
         "\xEF\xBB\xBF[A]\r\nx=2\r\n"},
    };
    for (const WriteCase& c : cases)
        EXPECT_EQ(ProfileWriteValue(c.content, c.section, c.key, c.value), c.expected) << c.what;
}

TEST(ProfileText, SectionHeadersWithoutTheirBracketAreFoundWithTheirLines)
{
    const std::string content = "\xEF\xBB\xBF[ARQUIVO]\r\nmascara=*.xml\r\n  [ENVIO \r\nautomatico=S\r\n[LOGIN]\r\n"
                                "k=[x\r\n[\r\n";
    const std::vector<TBrokenSectionHeader> broken = ProfileBrokenSectionHeaders(content);
    ASSERT_EQ(broken.size(), 2u);
    EXPECT_EQ(broken[0].line, 3);
    EXPECT_EQ(broken[0].text, "[ENVIO");
    EXPECT_EQ(broken[1].line, 7);
    EXPECT_EQ(broken[1].text, "[");
    EXPECT_TRUE(ProfileBrokenSectionHeaders("[A]\r\nk=1\r\n").empty());
}

class SettingsFile : public testing::Test {
protected:
    TempDir dir;
    // Only a name at this point: the file exists once a test writes it. It is built from dir, so
    // it has to stay declared after it.
    std::string path = dir.File("ConfigFTP.ini");
};

TEST_F(SettingsFile, MissingFileReadsEmptyAndTheFirstWriteCreatesItPrivate)
{
    EXPECT_EQ(ReadSetting(path, "ARQUIVO", "mascara"), "");

    WriteSetting(path, "ARQUIVO", "mascara", "*.xml");

    EXPECT_EQ(TempDir::Read(path), "[ARQUIVO]\r\nmascara=*.xml\r\n");
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // st_mode also carries the file type; the mask leaves the permission bits alone for the
    // comparison.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadSetting(path, "arquivo", "MASCARA"), "*.xml");
}

TEST_F(SettingsFile, NewFileHoldsTheSectionsInTheOrderOfTheirFirstWrite)
{
    // Each row is section, key and value. A key goes to the end of its own section and a new
    // section to the end of the file, so the text comes out in the order of the rows. The last
    // value keeps its blanks.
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
    // The parent folder is missing, and a write does not create it for a path given by the caller.
    // The message carries the full path.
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
        // The file holds 46 bytes so far, well under the limit, while the new value alone has
        // 4000. The write therefore fails part way through and not at the start. The inner block
        // ends the limit before the rest of the test runs.
        ScopedFileSizeLimit limit(1024);
        EXPECT_THROW(WriteSetting(path, "LOGIN", "ftp", std::string(4000, 'h')), EIniFileError);
    }
    EXPECT_EQ(TempDir::Read(path), before);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        ++files;
    // The one entry is the settings file itself; a half-written temporary file would make it two.
    EXPECT_EQ(files, 1u);
}

// The parts of an existing file, beside its text, that a write has to leave as they were.
struct FileState {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

// Throws when the file is missing, because a zeroed result would pass for a file of mode 0 that
// belongs to root.
FileState StateOf(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        throw std::runtime_error("no file " + path);
    // 07777 keeps the setuid, setgid and sticky bits as well as the nine permission bits, so a
    // change in those would show too.
    return {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// The entries of a folder; a temporary file left behind shows here.
std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order, and the callers compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SettingsFile, ReadOnlyFileIsRefusedAndLeftAsItWas)
{
    WriteSetting(path, "ARQUIVO", "mascara", "*.xml");
    const std::string before = TempDir::Read(path);
    // The folder stays writable, so renaming a new file over this one would work, and root may
    // open it whatever its mode. The refusal expected below cannot rest on either of those steps
    // failing.
    chmod(path.c_str(), 0444);

    try {
        WriteSetting(path, "ARQUIVO", "mascara", "*.txt");
        FAIL() << "a read-only file was written";
    } catch (const EIniFileError& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + path);
    }
    EXPECT_EQ(TempDir::Read(path), before);
    EXPECT_EQ(StateOf(path).mode, 0444u);
    EXPECT_EQ(EntriesOf(dir.Path()), std::vector<std::string>{"ConfigFTP.ini"});
}

TEST_F(SettingsFile, ExistingFileKeepsItsModeAndOwner)
{
    // A file shared with other users of the machine, who must still read it afterwards.
    dir.Write("ConfigFTP.ini", "[ARQUIVO]\r\nmascara=*.xml\r\n");
    // Differs from the 0600 of a newly created settings file, so a replacement that did not take
    // over the old mode would be noticed. chmod is not subject to the umask.
    chmod(path.c_str(), 0664);
    // Only root may give a file to another user. Without root the file keeps the test's own user,
    // and the comparison of before and after still holds, though it proves less.
    const bool administrator = geteuid() == 0;
    if (administrator) {
        ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    }
    // Taken after chmod and chown, so it holds the state that the write meets.
    const FileState before = StateOf(path);

    WriteSetting(path, "ENVIO", "automatico", "S");

    const FileState after = StateOf(path);
    EXPECT_EQ(after.mode, 0664u);
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.group, before.group);
    EXPECT_EQ(TempDir::Read(path), "[ARQUIVO]\r\nmascara=*.xml\r\n[ENVIO]\r\nautomatico=S\r\n");
    EXPECT_EQ(EntriesOf(dir.Path()), std::vector<std::string>{"ConfigFTP.ini"});
}

TEST_F(SettingsFile, SymbolicLinkStaysAndItsTargetIsWritten)
{
    // A relative link into another folder, and a link whose target does not exist yet.
    std::filesystem::create_directories(dir.File("shared"));
    const std::string target = dir.Write("shared/remessor.ini", "[ARQUIVO]\r\nmascara=*.xml\r\n");
    chmod(target.c_str(), 0640);
    std::filesystem::create_directories(dir.File("program"));
    const std::string link = dir.File("program/ConfigFTP.ini");
    // A relative target is resolved from the folder of the link, not from the working directory:
    // from program, "../shared/remessor.ini" leads to shared/remessor.ini.
    std::filesystem::create_symlink("../shared/remessor.ini", link);
    const std::string dangling = dir.File("program/novo.ini");
    std::filesystem::create_symlink("../shared/novo.ini", dangling);

    WriteSetting(link, "LOGIN", "ftp", "servidor");
    WriteSetting(dangling, "LOGIN", "ftp", "outro");

    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // read_symlink gives the text stored in the link, so a link made anew with an absolute path
    // would fail here even if it led to the same file.
    EXPECT_EQ(std::filesystem::read_symlink(link), "../shared/remessor.ini");
    EXPECT_EQ(TempDir::Read(target), "[ARQUIVO]\r\nmascara=*.xml\r\n[LOGIN]\r\nftp=servidor\r\n");
    // The existing target keeps its 0640, while the target that the write itself creates gets the
    // 0600 of any new settings file.
    EXPECT_EQ(StateOf(target).mode, 0640u);
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(TempDir::Read(dir.File("shared/novo.ini")), "[LOGIN]\r\nftp=outro\r\n");
    EXPECT_EQ(StateOf(dir.File("shared/novo.ini")).mode, 0600u);
    EXPECT_EQ(EntriesOf(dir.File("program")), (std::vector<std::string>{"ConfigFTP.ini", "novo.ini"}));
    EXPECT_EQ(EntriesOf(dir.File("shared")), (std::vector<std::string>{"novo.ini", "remessor.ini"}));
}

// Writes one value as an ordinary user (the process's own when it is not the administrator) in a
// child process; the outcome is its exit status.
enum class Outcome { written, refused, other };

// Forks, changes to the given user in the child and writes there, so the test process keeps its
// own rights. Exit status 0 becomes written and 1 refused; 2 for another exception, 3 for a failed
// change of user and death by a signal all become other.
Outcome WriteAsUser(uid_t user, gid_t group, const std::string& path)
{
    const pid_t child = fork();
    if (child == 0) {
        // The order matters: after setuid the child is no longer root and could not change its
        // groups. Emptying the supplementary groups keeps root's from granting access that the
        // user would not have.
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0))
            _exit(3);
        try {
            WriteSetting(path, "LOGIN", "login", "maria");
            // _exit ends the child without running destructors or exit handlers. An ordinary
            // return would carry on with the test in a second process and remove the fixture's
            // folder under the parent.
            _exit(0);
        } catch (const EIniFileError&) {
            _exit(1);
        } catch (...) {
            _exit(2);
        }
    }
    int status = 0;
    // Evaluated from left to right, so status is looked at only once waitpid has filled it in for
    // this child.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return Outcome::other;
    return WEXITSTATUS(status) == 0 ? Outcome::written : WEXITSTATUS(status) == 1 ? Outcome::refused : Outcome::other;
}

TEST_F(SettingsFile, AnotherUsersFileInAFolderWeMayWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to act as two users";
    // Neither id is root's 0. kGroup is both the group the child runs in and, in the second case,
    // the group of the file.
    constexpr uid_t kUser = 65534;
    constexpr gid_t kGroup = 65534;
    // The folder is the user's; the files belong to the administrator.
    chmod(dir.Path().c_str(), 0755);
    std::filesystem::create_directories(dir.File("folder"));
    // Owning the folder lets the user create, rename and remove entries in it, even files that
    // belong to someone else.
    ASSERT_EQ(chown(dir.File("folder").c_str(), kUser, kGroup), 0);
    const struct {
        const char* what;
        mode_t mode;
        gid_t group;
        Outcome outcome;
        std::string content;
    } cases[] = {
        // Renaming a new file over it would succeed; the file itself says no.
        {"not writable by the user", 0644, 0, Outcome::refused, "[LOGIN]\r\nlogin=ana\r\n"},
        // Writable through its group, but only the administrator could give a new file its owner:
        // it is rewritten where it stands.
        {"writable by the user's group", 0664, kGroup, Outcome::written,
         "[LOGIN]\r\nlogin=maria\r\n"},
    };
    for (const auto& c : cases) {
        // Starts each round from the same text, since a successful write changes login to maria.
        const std::string file = dir.Write("folder/ConfigFTP.ini", "[LOGIN]\r\nlogin=ana\r\n");
        ASSERT_EQ(chown(file.c_str(), 0, c.group), 0);
        chmod(file.c_str(), c.mode);

        EXPECT_EQ(WriteAsUser(kUser, kGroup, file), c.outcome) << c.what;

        EXPECT_EQ(TempDir::Read(file), c.content) << c.what;
        const FileState after = StateOf(file);
        EXPECT_EQ(after.mode, c.mode) << c.what;
        // A file newly made by the child would belong to kUser, so owner 0 shows that the
        // permitted write went into the existing file.
        EXPECT_EQ(after.owner, 0u) << c.what;
        EXPECT_EQ(after.group, c.group) << c.what;
        EXPECT_EQ(EntriesOf(dir.File("folder")), std::vector<std::string>{"ConfigFTP.ini"}) << c.what;
    }
}

TEST_F(SettingsFile, LivesBesideTheProgramUnlessThatFolderCannotBeWritten)
{
    // The program folder is passed with its closing slash and the configuration folder without
    // one; the expected paths below follow from that.
    const std::string programFolder = dir.Path() + "/";
    const std::string configFolder = dir.File("config/remessor");
    EXPECT_EQ(ChooseSettingsPath(programFolder, configFolder), programFolder + "ConfigFTP.ini");

    const std::string unwritable = dir.File("no-such-folder") + "/";
    EXPECT_EQ(ChooseSettingsPath(unwritable, configFolder), configFolder + "/ConfigFTP.ini");
    // The configuration folder did not exist before, so choosing it also creates it, parents
    // included.
    EXPECT_TRUE(std::filesystem::is_directory(configFolder));

    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    // The running program is the test itself, so its own folder is expected: /b/tests/x gives
    // /b/tests/ConfigFTP.ini, the slash being kept by the + 1. This holds only where the test may
    // write to the folder it was built in.
    EXPECT_EQ(SettingsFilePath(), program.substr(0, program.rfind('/') + 1) + "ConfigFTP.ini");
}

}  // namespace
