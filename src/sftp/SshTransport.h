#pragma once

// The SSH side of an SFTP client, over libssh: the key exchange on a connected socket, the host
// key check, the login, and one channel running the "sftp" subsystem whose bytes the client reads
// and writes. No password, passphrase or key ever reaches a message.

#include <cstdint>
#include <memory>
#include <string>

struct ssh_session_struct;
struct ssh_channel_struct;
struct ssh_key_struct;

// What decides which host keys are trusted.
struct TSshHostTrust {
    std::string KnownHostsFile;  // OpenSSH's format, hashed names too; empty: ~/.ssh/known_hosts
    std::string Pin;             // "SHA256:...": exactly this key, whatever known_hosts says
};

// Ways to log in, tried in this order: the key file, the agent, the password, keyboard-interactive.
struct TSshCredentials {
    std::string User;
    std::string Password;        // also every keyboard-interactive answer
    std::string PrivateKeyFile;  // OpenSSH format: Ed25519, ECDSA or RSA
    std::string Passphrase;      // of the key file, when it has one
    bool UseAgent = true;        // the agent at $SSH_AUTH_SOCK, when set
};

class TSshTransport {
public:
    TSshTransport();
    ~TSshTransport();
    TSshTransport(const TSshTransport&) = delete;
    TSshTransport& operator=(const TSshTransport&) = delete;

    // Takes the connected socket (closed by this object from now on) and runs the key exchange
    // with `host` as the name known_hosts knows the server by. Waits of the SSH layer give up after
    // `timeLimit` ms. Throws ESshError.
    void Start(int socket, const std::string& host, int32_t port, int32_t timeLimit);
    // Throws ESshHostKeyError, before anything of the login was sent, unless the key is pinned or
    // known_hosts holds it for the host.
    void CheckHostKey(const TSshHostTrust& trust);
    // Throws ESshAuthenticationError when no way was accepted, ESshError when the key file cannot
    // be read.
    void Authenticate(const TSshCredentials& credentials);
    // Opens a session channel and starts the "sftp" subsystem on it; throws ESshError.
    void OpenSftpChannel();

    // Up to `count` bytes that arrived on the channel, waiting at most `waitMs` for the first;
    // 0 when none came. Throws ESshError when the channel or the connection ended.
    size_t Read(char* into, size_t count, int32_t waitMs);
    // Sends every byte; throws EIdWriteTimeout when the server took no bytes within the time
    // limit, ESshError when the connection failed.
    void Write(const char* bytes, size_t count);
    // The limit of the SSH layer's own waits (a send that finds no room), in ms; 0 none.
    void SetWaitLimit(int32_t timeLimit);
    // How many bytes the server lets us send now without waiting.
    uint32_t WindowSize() const;
    // Sends the channel's end and the disconnect message; never throws.
    void Close();
    bool Open() const;

    const std::string& Fingerprint() const { return fingerprint_; }
    const std::string& HostKeyType() const { return hostKeyType_; }
    std::string KeyExchange() const;
    std::string Cipher() const;
    // The server's version line ("SSH-2.0-OpenSSH_9.2p1 Debian-2"); empty before Start.
    std::string ServerBanner() const;

private:
    [[noreturn]] void Fail() const;
    bool TryKeyFile(const TSshCredentials& credentials);
    bool TryAgent(const TSshCredentials& credentials);
    bool TryPassword(const TSshCredentials& credentials);
    bool TryKeyboardInteractive(const TSshCredentials& credentials);

    struct SessionFree {
        void operator()(ssh_session_struct* session) const;
    };
    struct ChannelFree {
        void operator()(ssh_channel_struct* channel) const;
    };

    std::unique_ptr<ssh_session_struct, SessionFree> session_;
    std::unique_ptr<ssh_channel_struct, ChannelFree> channel_;
    std::string host_;
    std::string fingerprint_;
    std::string hostKeyType_;
};
