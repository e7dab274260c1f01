#pragma once

// A desktop keyring of the test's own: a D-Bus session bus and gnome-keyring-daemon with an unlocked
// default keyring, all in a folder of the test. The session the tests run in is never touched.
//
//     PrivateKeyring keyring(dir.File("desktop"));
//     ChildProcess program(path, arguments, keyring.Environment());   // reaches the keyring

#include "support/ChildProcess.h"

#include <memory>
#include <string>
#include <vector>

class PrivateKeyring {
public:
    // Whether the machine has the daemons and gdbus.
    static bool Available();
    // Throws std::runtime_error when the keyring does not come up within a minute.
    explicit PrivateKeyring(const std::string& folder);
    ~PrivateKeyring();
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    // What a program needs to reach this keyring: the bus address and the folders the daemon uses.
    std::vector<std::string> Environment() const;

private:
    std::string folder_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> keyring_;
};
