// The password key in a real desktop keyring (gnome-keyring-daemon on a private session bus), with
// each program of the user played by a process of its own: one that reaches the keyring, as the
// window on a desktop does, and one that reaches none, as the service on a machine without a desktop.

#include "support/ChildProcess.h"
#include "support/PrivateKeyring.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class Keyring : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PrivateKeyring::Available())
            GTEST_SKIP() << "needs dbus-daemon, gnome-keyring-daemon and gdbus";
        keyring_ = std::make_unique<PrivateKeyring>(dir.File("desktop"));
    }

    // The program's output without its line end; its exit status in `status`.
    std::string Helper(bool withKeyring, const std::vector<std::string>& arguments, int* status = nullptr)
    {
        std::vector<std::string> environment = withKeyring ? keyring_->Environment() : std::vector<std::string> {
            std::string("DBUS_SESSION_BUS_ADDRESS=") + kNoSessionBus};
        environment.push_back("XDG_CONFIG_HOME=" + dir.File("config"));
        ChildProcess helper(std::string(REMESSOR_BIN_DIR) + "/password-helper", arguments, environment);
        const int ended = helper.Wait(std::chrono::seconds(60)).value_or(-1);
        if (status)
            *status = ended;
        else
            EXPECT_EQ(ended, 0) << arguments[0] << ": " << helper.Error();
        std::string out = helper.Output();
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }

    bool KeyFileExists() const { return fs::exists(dir.File("config/remessor/password.key")); }

    TempDir dir;
    std::unique_ptr<PrivateKeyring> keyring_;
};

constexpr bool kDesktop = true;   // reaches the keyring
constexpr bool kHeadless = false; // reaches none

TEST_F(Keyring, KeyLivesThereAndEveryProgramThatReachesItOpensThePassword)
{
    const std::string stored = Helper(kDesktop, {"protect", "s3nha da loja"});

    EXPECT_EQ(stored.rfind("enc1:", 0), 0u);
    EXPECT_FALSE(KeyFileExists());
    EXPECT_EQ(Helper(kDesktop, {"keyring-keys"}), "1");
    EXPECT_EQ(Helper(kDesktop, {"open", stored}), "s3nha da loja");
    // One key serves every later password.
    EXPECT_EQ(Helper(kDesktop, {"open", Helper(kDesktop, {"protect", "outra"})}), "outra");
    EXPECT_EQ(Helper(kDesktop, {"keyring-keys"}), "1");

    // The rule's other side: a program that reaches no keyring cannot open it, and says so.
    int status = 0;
    Helper(kHeadless, {"open", stored}, &status);
    EXPECT_EQ(status, 3);
}

TEST_F(Keyring, KeyFileWrittenBeforeKeepsOpeningItsPasswords)
{
    const std::string before = Helper(kHeadless, {"protect", "antiga"});
    ASSERT_TRUE(KeyFileExists());

    EXPECT_EQ(Helper(kDesktop, {"open", before}), "antiga");
    const std::string after = Helper(kDesktop, {"protect", "nova"});
    EXPECT_EQ(Helper(kDesktop, {"open", after}), "nova");
    EXPECT_EQ(Helper(kDesktop, {"keyring-keys"}), "1");
    // The key file stays: what it sealed still opens everywhere.
    EXPECT_TRUE(KeyFileExists());
    EXPECT_EQ(Helper(kHeadless, {"open", before}), "antiga");
}

TEST_F(Keyring, LockedKeyringCountsAsNoneAndNobodyIsAsked)
{
    const std::string sealedThere = Helper(kDesktop, {"protect", "no chaveiro"});
    Helper(kDesktop, {"lock"});

    // No prompt to wait for: the key file takes over at once.
    const std::string stored = Helper(kDesktop, {"protect", "com a chave em arquivo"});
    EXPECT_TRUE(KeyFileExists());
    EXPECT_EQ(Helper(kHeadless, {"open", stored}), "com a chave em arquivo");
    int status = 0;
    Helper(kDesktop, {"open", sealedThere}, &status);
    EXPECT_EQ(status, 3);
}

}  // namespace
