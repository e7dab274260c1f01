#pragma once

// The scripted SSH/SFTP server of tests/support/sftp_server.py (paramiko, run with the Debian
// python) on 127.0.0.1 and a free port, for what OpenSSH's sshd will not do on request: a password
// or keyboard-interactive login, SFTP without posix-rename, and one fault once the uploads of a
// connection passed a byte count. It serves `root` and logs every request it served.
//
//     TempDir folder, root;
//     ScriptedSftpServer server(folder.Path(), root.Path(), {false, "disk-full", 65536});
//     client.SetPort(server.Port()); client.SetHostTrust({"", server.Fingerprint()}); ...
//     EXPECT_THAT(server.Requests(), Contains("rename /a /b"));

#include "support/ChildProcess.h"
#include "support/SshKeys.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ScriptedSftpOptions {
    bool interactive = false;  // keyboard-interactive instead of password
    std::string fault;         // "disk-full", "stall", "cut" or "no-size" (STAT without a size); empty: none
    int64_t faultBytes = 0;
};

class ScriptedSftpServer {
public:
    // `folder` holds the host key and the log. Throws std::runtime_error when the server does not
    // listen within a minute.
    ScriptedSftpServer(const std::string& folder, const std::string& root, const ScriptedSftpOptions& options = {});
    ~ScriptedSftpServer();

    int Port() const { return port_; }
    const std::string& User() const { return user_; }
    const std::string& Password() const { return password_; }
    // The host key's fingerprint, "SHA256:...".
    const std::string& Fingerprint() const { return fingerprint_; }
    // The requests served so far, in order.
    std::vector<std::string> Requests() const;

private:
    std::string user_ = "remessa";
    std::string password_ = "s3cret pass";
    std::string log_;
    std::string fingerprint_;
    int port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};
