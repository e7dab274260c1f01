#pragma once

// SSH keys for tests, made with OpenSSH's own ssh-keygen in a folder of the test: host keys for
// the servers, client keys of each kind (with or without a passphrase), fingerprints as ssh-keygen
// prints them and known_hosts lines, plain or hashed. Every call throws std::runtime_error when
// ssh-keygen fails.
//
//     TempDir folder;
//     SshKey key = MakeSshKey(folder.Path(), "client", "ed25519");
//     Fingerprint(key.publicFile) == "SHA256:..."

#include <string>

struct SshKey {
    std::string privateFile;  // OpenSSH format
    std::string publicFile;   // one line: "TYPE BASE64 COMMENT"
};

// `type`: "ed25519", "ecdsa" or "rsa" (2048 bits, quick to make).
SshKey MakeSshKey(const std::string& folder, const std::string& name, const std::string& type,
                  const std::string& passphrase = "");
// "SHA256:..." as `ssh-keygen -lf` prints it.
std::string Fingerprint(const std::string& publicFile);
// "TYPE BASE64" of a public key file, without its comment.
std::string PublicKeyText(const std::string& publicFile);
// A known_hosts line for the host and port ("[127.0.0.1]:2222" form off port 22); with `hashed`,
// the name hashed as `ssh-keygen -H` writes it.
std::string KnownHostsLine(const std::string& host, int port, const std::string& publicFile, bool hashed = false);
