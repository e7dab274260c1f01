/*
 * Checks that a password survives the trip into its stored form and back, and that the stored form
 * opens only with the key file it was made with. The fixture points the configuration folder into
 * a temporary folder, where ProtectPassword makes its key on first use and finds it again later. A
 * second configuration folder, put in place during a test, stands for another user.
 */
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "settings/PasswordProtection.h"
#include "common/IdException.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

class PasswordProtection : public testing::Test {
protected:
    ScopedVariable noKeyring{"DBUS_SESSION_BUS_ADDRESS", kNoSessionBus};
    TempDir dir;
    // Must follow dir, whose path it takes. Members are destroyed in reverse order, so this one
    // goes before the folder does.
    ScopedConfigHome home{dir.File("config")};
};

TEST_F(PasswordProtection, StoredFormHidesThePasswordAndTurnsBack)
{
    const std::string stored = ProtectPassword("s3gr3d0");

    EXPECT_EQ(stored.rfind("enc1:", 0), 0u);
    EXPECT_EQ(stored.find("s3gr3d0"), std::string::npos);
    EXPECT_EQ(RevealPassword(stored), "s3gr3d0");
    // A fresh nonce each time: equal passwords do not give equal stored forms.
    const std::string again = ProtectPassword("s3gr3d0");
    EXPECT_NE(again, stored);
    EXPECT_EQ(RevealPassword(again), "s3gr3d0");
}

TEST_F(PasswordProtection, KeyIsMadeOnceForTheUserOnly)
{
    const std::string first = ProtectPassword("a");
    ASSERT_EQ(PasswordKeyPath(), dir.File("config/remessor/password.key"));
    struct stat key {};
    ASSERT_EQ(stat(PasswordKeyPath().c_str(), &key), 0);
    EXPECT_EQ(key.st_mode & 0777, 0600u);
    EXPECT_EQ(key.st_size, 32);
    struct stat folder {};
    ASSERT_EQ(stat(dir.File("config/remessor").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    const std::string keyBefore = TempDir::Read(PasswordKeyPath());
    ProtectPassword("b");
    EXPECT_EQ(TempDir::Read(PasswordKeyPath()), keyBefore);
    EXPECT_EQ(RevealPassword(first), "a");
}

TEST_F(PasswordProtection, ValuesOutsideTheProtectedForm)
{
    EXPECT_EQ(ProtectPassword(""), "");
    EXPECT_EQ(RevealPassword(""), "");
    EXPECT_EQ(RevealPassword("senha-em-claro"), "senha-em-claro");
    EXPECT_EQ(RevealPassword("enc1:not base64!"), "");
    EXPECT_EQ(RevealPassword("enc1:"), "");

    std::string damaged = ProtectPassword("abcdef");
    // Index 20 is the 16th character after the five of "enc1:". Writing B where an A stands makes
    // the change real whatever the nonce produced; one fixed letter would sometimes leave the
    // value intact.
    damaged[20] = damaged[20] == 'A' ? 'B' : 'A';
    EXPECT_EQ(RevealPassword(damaged), "");
}

TEST_F(PasswordProtection, AnotherUsersValueDoesNotOpen)
{
    const std::string stored = ProtectPassword("abc");
    TempDir otherDir;
    ScopedConfigHome otherUser(otherDir.File("config"));
    // OpenPassword tells a value that does not open from an empty password by nullopt;
    // RevealPassword gives "" for both.
    EXPECT_EQ(OpenPassword(stored), std::nullopt);
    EXPECT_EQ(RevealPassword(stored), "");
    EXPECT_EQ(OpenPassword("em claro"), "em claro");
}

TEST_F(PasswordProtection, NoKeyNoStoredPassword)
{
    // A file where the configuration folder should be: the key cannot be made, even by root.
    const std::string blocker = dir.Write("blocker", "");
    ScopedConfigHome blocked(blocker + "/config");
    try {
        ProtectPassword("abc");
        FAIL() << "a password was protected without a key";
    } catch (const EWriteError& error) {
        EXPECT_EQ(error.Message(), "Unable to write to " + blocker + "/config/remessor");
    }
}

}  // namespace
