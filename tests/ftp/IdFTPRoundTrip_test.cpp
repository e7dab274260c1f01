// Round trips against the real pyftpdlib server: what the client stores arrives whole on the
// server's disk, and what it retrieves comes back byte for byte.

#include "common/Streams.h"
#include "ftp/FailureText.h"
#include "ftp/IdFTP.h"
#include "stack/IdTransferPipe.h"
#include "support/PyFtpServer.h"
#include "support/RandomBytes.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Exercises TIdFTP against a real server process and judges the result on disk. The fixture holds
// two temporary folders, one served by the server and one for the client's files, so a store is
// checked by reading the server's folder directly and a retrieve by reading the local copy. The
// fixture only fills in the settings; each test connects by itself, after any change it needs,
// such as a wrong password. Names are sorted before listings are compared, so the order in which
// the server lists them does not matter.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

class FtpRoundTripTest : public ::testing::Test {
protected:
    FtpRoundTripTest() : server(serverRoot.Path())
    {
        ftp.SetHost(server.Host());
        ftp.SetPort(server.Port());
        ftp.SetUsername(server.User());
        ftp.SetPassword(server.Password());
        ftp.SetPassive(true);
        ftp.SetReadTimeout(30000);
    }

    // Maps a path as the client names it after login to the file on disk, which works because
    // serverRoot is the folder the server serves.
    std::string OnServer(const std::string& path) const { return serverRoot.File(path); }

    // The order of the members matters: the server is constructed with the path of serverRoot, so
    // the folder must exist first. Destruction runs in reverse, so the client goes first, then the
    // server, and the folders last.
    TempDir serverRoot;
    TempDir local;
    PyFtpServer server;
    TIdFTP ftp;
};

TEST_F(FtpRoundTripTest, FilesOfEverySizeGoAndComeBackWhole)
{
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"empty.xml", ""},
        {"one byte.bin", "x"},
        {"hundred-k.bin", RandomBytes(100000, 1)},
        {"three-mib.bin", RandomBytes(3 << 20, 2)},
    };
    // The blocking and the time-limited send paths, and active mode with PORT.
    const struct {
        const char* what;
        bool passive;
        // In milliseconds; 0 means no limit.
        int32_t readTimeout;
    } modes[] = {
        {"passive", true, 30000},
        {"passive without time limit", true, 0},
        {"active", false, 30000},
    };
    // One login serves all modes: passive and the read timeout are changed on the open connection
    // and apply to the transfers that follow.
    ftp.Connect(true, TimeLimitDefault);
    EXPECT_EQ(ftp.Greeting().Text().Items(), std::vector<std::string> {"pyftpdlib ready."});
    EXPECT_EQ(ftp.ServerSystem(), "UNIX Type: L8");
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        // The mode's name is also the folder's, so "passive without time limit" tests a folder
        // name with blanks as well.
        const std::string folder = mode.what;
        ftp.SetPassive(mode.passive);
        ftp.SetReadTimeout(mode.readTimeout);
        ftp.MakeFolder(folder);
        ftp.ChangeFolder(folder);
        std::vector<std::string> names;
        for (const auto& file : files) {
            SCOPED_TRACE(file.name);
            ftp.StoreFile(local.Write(file.name, file.bytes), file.name, false);
            // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both contents on a
            // mismatch, up to 3 MiB each.
            EXPECT_TRUE(TempDir::Read(OnServer(folder + "/" + file.name)) == file.bytes);
            names.push_back(file.name);
        }

        TStringList listed;
        ftp.ListFolder(&listed, "", false);
        EXPECT_EQ(Sorted(listed.Items()), Sorted(names));

        for (const auto& file : files) {
            SCOPED_TRACE(file.name);
            // The local folder is shared by all modes, so the mode is part of the name, as in
            // "active copy of empty.xml".
            const std::string copy = local.File(folder + " copy of " + file.name);
            ftp.RetrieveFile(file.name, copy, false, false);
            EXPECT_TRUE(TempDir::Read(copy) == file.bytes) << TempDir::Read(copy).size() << " bytes back";
            // The folder has to be emptied before RemoveFolder below, since the server refuses to
            // remove one with files in it.
            ftp.DeleteRemoteFile(file.name);
        }
        // RemoveFolder gets a relative name, so the client must first step out: from inside
        // "active" it would ask for "active/active".
        ftp.ChangeFolderUp();
        ftp.RemoveFolder(folder);
        EXPECT_FALSE(std::filesystem::exists(OnServer(folder)));
    }
    ftp.Disconnect();
}

// A download into a file goes from the data socket straight to the file, in either mode and when
// resumed, with every byte counted as work.
TEST_F(FtpRoundTripTest, DownloadIntoAFileGoesStraightToDiskWithItsProgress)
{
    const std::string bytes = RandomBytes(6 << 20, 3);
    const std::string resumedFrom = bytes.substr(0, 2 << 20);
    const std::string remote = "6-mib.bin";
    {
        // Placed in the server's folder without an upload. The enclosing block destroys the
        // stream, and so closes the file, before the first download reads it.
        TFileStream file(OnServer(remote), TFileStream::fmCreate);
        file.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    const struct {
        const char* what;
        bool passive;
        std::string existing;  // with bytes, the download resumes after them
    } cases[] = {
        {"passive", true, ""},
        {"active", false, ""},
        {"resumed", true, resumedFrom},
    };
    ftp.Connect(true, TimeLimitDefault);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ftp.SetPassive(c.passive);
        const std::string copy = local.File(std::string(c.what) + ".bin");
        if (!c.existing.empty())
            local.Write(std::string(c.what) + ".bin", c.existing);
        // Only the missing part travels: the resumed case has 2 MiB of the 6 and expects 4194304
        // bytes, the others all 6291456.
        const int64_t expected = static_cast<int64_t>(bytes.size() - c.existing.size());
        // Starts at -1 so that the 0 checked below can only come from OnWorkBegin having been
        // called.
        int64_t maximum = -1;
        int64_t lastCount = 0;
        ftp.OnWorkBegin = [&](TIdComponent*, TWorkMode, int64_t value) { maximum = value; };
        ftp.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { lastCount = count; };
        // The counter belongs to the class and keeps growing from one download to the next, so
        // only the difference tells what this one added.
        const int64_t splicedBefore = TIdTransferPipe::BytesToFiles();

        ftp.RetrieveFile(remote, copy, false, !c.existing.empty());

        EXPECT_EQ(TIdTransferPipe::BytesToFiles() - splicedBefore, expected);
        EXPECT_TRUE(TempDir::Read(copy) == bytes) << TempDir::Read(copy).size() << " bytes arrived";
        EXPECT_EQ(maximum, 0);  // the size is not announced
        EXPECT_EQ(lastCount, expected);
    }
    ftp.Disconnect();
}

TEST_F(FtpRoundTripTest, AppendAndUniqueStoreAddToTheServer)
{
    const std::string first = RandomBytes(50000, 3);
    const std::string second = RandomBytes(70001, 4);
    ftp.Connect(true, TimeLimitDefault);

    ftp.StoreFile(local.Write("first", first), "joined.bin", true);  // APPE creates a missing file
    ftp.StoreFile(local.Write("second", second), "joined.bin", true);
    TStringStream unique("chosen by the server");
    // An empty remote name leaves the choice of the name to the server, so the test has to find
    // the file through the listing.
    ftp.StoreFromStream(unique, "", false);

    EXPECT_TRUE(TempDir::Read(OnServer("joined.bin")) == first + second);
    TStringStream back;
    ftp.RetrieveToStream("joined.bin", back, false);
    EXPECT_TRUE(back.DataString() == first + second);
    TStringList names;
    ftp.ListFolder(&names, "", false);
    // ASSERT, because the next line reads names[0] and names[1] and needs both to exist.
    ASSERT_EQ(names.Count(), 2);
    const std::string other = names[0] == "joined.bin" ? names[1] : names[0];
    EXPECT_EQ(TempDir::Read(OnServer(other)), "chosen by the server");
    ftp.Disconnect();
}

TEST_F(FtpRoundTripTest, RefusedCommandsLeaveTheServerAsItWas)
{
    ftp.Connect(true, TimeLimitDefault);
    ftp.MakeFolder("full");
    ftp.StoreFile(local.Write("f", "content"), "full/f", false);
    const std::string missingCopy = local.File("missing copy");

    // Only class and code are compared here, which leaves the wording of the messages to the
    // server.
    EXPECT_EQ(FailureClassOf([&] { ftp.RemoveFolder("full"); }), "EIdProtocolReplyError(550)");
    EXPECT_EQ(FailureClassOf([&] { ftp.DeleteRemoteFile("full"); }), "EIdProtocolReplyError(550)");
    EXPECT_EQ(FailureClassOf([&] { ftp.ChangeFolder("absent"); }), "EIdProtocolReplyError(550)");
    EXPECT_EQ(FailureClassOf([&] { ftp.RetrieveFile("absent", missingCopy, false, false); }),
              "EIdProtocolReplyError(550)");

    EXPECT_EQ(TempDir::Read(OnServer("full/f")), "content");
    // A refused download must not leave an empty local file that could pass for a finished one.
    EXPECT_FALSE(FileExists(missingCopy));
    // Still logged in and in step after the refusals.
    ftp.ChangeFolder("full");
    TStringList names;
    ftp.ListFolder(&names, "", false);
    EXPECT_EQ(names.Items(), std::vector<std::string> {"f"});
    ftp.Disconnect();
}

TEST_F(FtpRoundTripTest, WrongPasswordFailsWithTheServersText)
{
    ftp.SetPassword("wrong");
    // Caught by type to check code and message separately. Any other exception leaves the test
    // body and fails the test.
    try {
        ftp.Connect(true, TimeLimitDefault);
        ADD_FAILURE() << "connected with a wrong password";
    } catch (const EIdProtocolReplyError& failure) {
        EXPECT_EQ(failure.ReplyCode(), 530);
        EXPECT_EQ(failure.Message(), "Authentication failed.\r\n");
    }
    EXPECT_FALSE(ftp.IsConnected());
}

}  // namespace
