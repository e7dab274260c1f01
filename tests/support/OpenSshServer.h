#pragma once

// A real OpenSSH server for SFTP tests: Debian's sshd started as the test's own user (root too, as
// in CI) on 127.0.0.1 and a free port, with a host key and a configuration of its own in `folder`,
// `Subsystem sftp internal-sftp` starting in `root`, and key authentication only, against the keys
// given to Authorize. The constructor returns once the server greets; the destructor ends it.
//
//     TempDir folder, root;
//     OpenSshServer server(folder.Path(), root.Path());
//     SshKey key = MakeSshKey(folder.Path(), "client", "ed25519");
//     server.Authorize(key.publicFile);
//     client.SetPort(server.Port()); client.SetUsername(server.User()); ...

#include "support/SshKeys.h"

#include <string>
#include <sys/types.h>

class OpenSshServer {
public:
    // `hostKeyType` as MakeSshKey takes it. Throws std::runtime_error when sshd does not greet
    // within a minute.
    OpenSshServer(const std::string& folder, const std::string& root, const std::string& hostKeyType = "ed25519");
    ~OpenSshServer();
    OpenSshServer(const OpenSshServer&) = delete;
    OpenSshServer& operator=(const OpenSshServer&) = delete;

    int Port() const { return port_; }
    // The user the server runs as, the only one that logs in.
    const std::string& User() const { return user_; }
    const SshKey& HostKey() const { return hostKey_; }
    // Lets the key with this public file log in.
    void Authorize(const std::string& publicFile);
    // A known_hosts file in the server's folder, holding only this server's key.
    std::string KnownHostsFile(bool hashed = false) const;

private:
    void Start();
    // Starts sshd in the foreground with its log in the folder; returns once it greets, false when
    // it did not within a few seconds (it is then stopped).
    bool Launch(const std::string& config);
    void Stop();

    std::string folder_;
    std::string root_;
    std::string user_;
    SshKey hostKey_;
    std::string authorizedKeys_;
    int port_ = 0;
    pid_t pid_ = -1;
};
