/*
 * Brings up a session bus and then a keyring daemon on it, and returns from the constructor once
 * the secrets name has an owner on that bus. Both daemons and their clients meet through the
 * socket and folders that Environment names.
 */
#include "support/PrivateKeyring.h"

#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
constexpr const char* kBusTool = "/usr/bin/gdbus";

}  // namespace

bool PrivateKeyring::Available()
{
    return ::access(kBusDaemon, X_OK) == 0 && ::access(kKeyringDaemon, X_OK) == 0 && ::access(kBusTool, X_OK) == 0;
}

PrivateKeyring::PrivateKeyring(const std::string& folder) : folder_(folder)
{
    fs::create_directories(folder_ + "/run");
    fs::create_directories(folder_ + "/data");
    fs::permissions(folder_ + "/run", fs::perms::owner_all, fs::perm_options::replace);
    // With --nofork the daemon stays the very process that bus_ owns and will kill.
    bus_ = std::make_unique<ChildProcess>(
        kBusDaemon, std::vector<std::string> {"--session", "--nofork", "--address=unix:path=" + folder_ + "/bus"});
    // Polls for the socket up to 6000 times 10 ms, about a minute, since the keyring daemon needs
    // it to connect.
    for (int i = 0; i < 6000 && !fs::exists(folder_ + "/bus"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // --unlock reads the keyring's password on standard input and makes the default keyring with it.
    keyring_ = std::make_unique<ChildProcess>(
        kKeyringDaemon, std::vector<std::string> {"--foreground", "--unlock", "--components=secrets"}, Environment(),
        "senha-do-chaveiro-de-teste");
    ChildProcess wait(kBusTool, {"wait", "--session", "--timeout", "60", "org.freedesktop.secrets"}, Environment());
    // The tool's own 60 s timeout normally ends it before these 90 s. An empty result, when the
    // limit passed, also differs from 0 and throws.
    if (wait.Wait(std::chrono::seconds(90)) != 0)
        throw std::runtime_error("the private keyring did not come up: " + wait.Error() + keyring_->Error());
}

PrivateKeyring::~PrivateKeyring()
{
    // The keyring goes first, while the bus it is connected to still runs.
    keyring_.reset();
    bus_.reset();
}

std::vector<std::string> PrivateKeyring::Environment() const
{
    return {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder_ + "/bus", "XDG_RUNTIME_DIR=" + folder_ + "/run",
            "XDG_DATA_HOME=" + folder_ + "/data", "HOME=" + folder_};
}
