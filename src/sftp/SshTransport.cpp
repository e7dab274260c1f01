/*
 * Carries an SFTP client's bytes over one libssh session and one channel. The calls build on each
 * other: Start makes the session and exchanges keys, CheckHostKey must pass before Authenticate
 * sends a password, OpenSftpChannel needs the login, and Read, Write and WindowSize work on the
 * channel it opened. Most failures of libssh become exceptions through Fail, which takes the text
 * from the session. Close ends channel and session in that order, and the destructor calls it.
 */
#include "sftp/SshTransport.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "common/UserFolders.h"
#include "sftp/SshFingerprint.h"

#include <libssh/libssh.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// AES-GCM costs least where the processor has AES instructions; ChaCha20 where it has none.
// Never compression: files of invoices are sent as they are, and it would only cost CPU.
const char* PreferredCiphers()
{
    // Asked of the processor once per process; both lists hold the same ciphers, so only the
    // preference changes.
    static const bool aes = __builtin_cpu_supports("aes");
    return aes ? "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr"
               : "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes128-ctr,aes256-ctr";
}

// How many rounds of keyboard-interactive questions are answered before giving up.
constexpr int kInteractiveRounds = 8;

}  // namespace

void TSshTransport::SessionFree::operator()(ssh_session_struct* session) const
{
    ssh_free(session);
}

void TSshTransport::ChannelFree::operator()(ssh_channel_struct* channel) const
{
    ssh_channel_free(channel);
}

TSshTransport::TSshTransport() = default;

TSshTransport::~TSshTransport()
{
    Close();
}

void TSshTransport::Fail() const
{
    // Reads libssh's last error, so it must be called right after the failed call and while the
    // session exists.
    throw ESshError(Format(RSText::SshFailed, std::string(ssh_get_error(session_.get()))));
}

void TSshTransport::Start(int socket, const std::string& host, int32_t port, int32_t timeLimit)
{
    session_.reset(ssh_new());
    if (!session_) {
        ::close(socket);
        throw ESshError(Format(RSText::SshFailed, std::string("out of memory")));
    }
    ssh_session s = session_.get();
    host_ = host;
    const socket_t fd = socket;
    const int verbosity = SSH_LOG_NOLOG;
    const int on = 1;
    const bool off = false;
    const std::string sshFolder = HomeFolder() + "/.ssh";
    ssh_options_set(s, SSH_OPTIONS_FD, &fd);
    ssh_options_set(s, SSH_OPTIONS_HOST, host.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port);
    ssh_options_set(s, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &off);  // what is set here, not ~/.ssh/config
    ssh_options_set(s, SSH_OPTIONS_SSH_DIR, sshFolder.c_str());
    ssh_options_set(s, SSH_OPTIONS_NODELAY, &on);
    SetWaitLimit(timeLimit);
    ssh_options_set(s, SSH_OPTIONS_COMPRESSION, "no");
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_C_S, PreferredCiphers());
    ssh_options_set(s, SSH_OPTIONS_CIPHERS_S_C, PreferredCiphers());
    if (ssh_connect(s) != SSH_OK)
        Fail();
}

void TSshTransport::SetWaitLimit(int32_t timeLimit)
{
    // In whole seconds and microseconds; 0 would mean libssh's own default of 10 s, so "none" is a day.
    const long seconds = timeLimit > 0 ? timeLimit / 1000 : 24L * 3600;
    // 2500 ms become 2 s and 500000 microseconds, 300 ms become 0 s and 300000; the two options
    // only make sense together.
    const long microseconds = timeLimit > 0 ? (timeLimit % 1000) * 1000L : 0;
    ssh_options_set(session_.get(), SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(session_.get(), SSH_OPTIONS_TIMEOUT_USEC, &microseconds);
}

void TSshTransport::CheckHostKey(const TSshHostTrust& trust)
{
    ssh_session s = session_.get();
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(s, &key) != SSH_OK)
        Fail();
    hostKeyType_ = ssh_key_type_to_char(ssh_key_type(key));
    // Stored before the verdict, so that Fingerprint() and HostKeyType() can tell of a refused key
    // too.
    fingerprint_ = FingerprintOf(key);
    ssh_key_free(key);
    if (!trust.Pin.empty()) {
        // Compared as text, so the pin must have the prefix and no padding, the form
        // NormalizeSshFingerprint makes. A match ends the check without a look at known_hosts.
        if (fingerprint_ != trust.Pin)
            throw ESshHostKeyError(fingerprint_, true, hostKeyType_);
        return;
    }
    const std::string file = trust.KnownHostsFile.empty() ? HomeFolder() + "/.ssh/known_hosts" : trust.KnownHostsFile;
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, file.c_str());
    switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
        return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:  // known with a key of another type: as suspect as a changed one
        // The flag is true where a different key was expected and false where the host is not
        // known yet.
        throw ESshHostKeyError(fingerprint_, true, hostKeyType_);
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        throw ESshHostKeyError(fingerprint_, false, hostKeyType_);
    case SSH_KNOWN_HOSTS_ERROR:
        break;
    }
    Fail();
}

void TSshTransport::Authenticate(const TSshCredentials& credentials)
{
    ssh_session s = session_.get();
    ssh_options_set(s, SSH_OPTIONS_USER, credentials.User.c_str());
    // The "none" request comes first because libssh knows the offered methods only after it; a
    // server that asks for no login accepts it outright.
    const int none = ssh_userauth_none(s, nullptr);
    if (none == SSH_AUTH_SUCCESS)
        return;
    if (none == SSH_AUTH_ERROR)
        Fail();
    // Collects the ways really tried for the error message, such as "key file, password"; ways the
    // server does not offer or the credentials lack are left out.
    std::string tried;
    const auto attempt = [&](const char* name, bool (TSshTransport::*way)(const TSshCredentials&)) {
        tried += (tried.empty() ? "" : ", ") + std::string(name);
        return (this->*way)(credentials);
    };
    const int offered = ssh_userauth_list(s, nullptr);
    if (offered & SSH_AUTH_METHOD_PUBLICKEY) {
        if (!credentials.PrivateKeyFile.empty() && attempt("key file", &TSshTransport::TryKeyFile))
            return;
        if (credentials.UseAgent && std::getenv("SSH_AUTH_SOCK") && attempt("agent", &TSshTransport::TryAgent))
            return;
    }
    if ((offered & SSH_AUTH_METHOD_PASSWORD) && !credentials.Password.empty() &&
        attempt("password", &TSshTransport::TryPassword))
        return;
    if ((offered & SSH_AUTH_METHOD_INTERACTIVE) && !credentials.Password.empty() &&
        attempt("keyboard-interactive", &TSshTransport::TryKeyboardInteractive))
        return;
    throw ESshAuthenticationError(Format(RSText::SshAuthenticationFailed, tried.empty() ? std::string("nothing") : tried));
}

bool TSshTransport::TryKeyFile(const TSshCredentials& credentials)
{
    ssh_key key = nullptr;
    const char* passphrase = credentials.Passphrase.empty() ? nullptr : credentials.Passphrase.c_str();
    // A key that cannot be loaded throws and ends the login here; a key that the server refuses
    // returns false and lets the next way be tried.
    if (ssh_pki_import_privkey_file(credentials.PrivateKeyFile.c_str(), passphrase, nullptr, nullptr, &key) != SSH_OK)
        throw ESshError(Format(RSText::SshBadPrivateKey, credentials.PrivateKeyFile));
    const int result = ssh_userauth_publickey(session_.get(), nullptr, key);
    ssh_key_free(key);
    if (result == SSH_AUTH_ERROR)
        Fail();
    return result == SSH_AUTH_SUCCESS;
}

bool TSshTransport::TryAgent(const TSshCredentials&)
{
    const int result = ssh_userauth_agent(session_.get(), nullptr);
    // Unlike in the other ways, an error is fatal only when the connection is gone with it.
    if (result == SSH_AUTH_ERROR && !ssh_is_connected(session_.get()))
        Fail();
    return result == SSH_AUTH_SUCCESS;  // an agent that cannot be reached is only a way less
}

bool TSshTransport::TryPassword(const TSshCredentials& credentials)
{
    const int result = ssh_userauth_password(session_.get(), nullptr, credentials.Password.c_str());
    if (result == SSH_AUTH_ERROR)
        Fail();
    return result == SSH_AUTH_SUCCESS;
}

bool TSshTransport::TryKeyboardInteractive(const TSshCredentials& credentials)
{
    ssh_session s = session_.get();
    int result = ssh_userauth_kbdint(s, nullptr, nullptr);
    // SSH_AUTH_INFO means the server sent another set of prompts, which may be empty; the answer
    // then goes out with nothing filled in. If the server still asks after eight sets, the result
    // is false, as for a refusal.
    for (int round = 0; result == SSH_AUTH_INFO && round < kInteractiveRounds; ++round) {
        const int prompts = ssh_userauth_kbdint_getnprompts(s);
        for (int i = 0; i < prompts; ++i)
            ssh_userauth_kbdint_setanswer(s, static_cast<unsigned>(i), credentials.Password.c_str());
        result = ssh_userauth_kbdint(s, nullptr, nullptr);
    }
    if (result == SSH_AUTH_ERROR)
        Fail();
    return result == SSH_AUTH_SUCCESS;
}

void TSshTransport::OpenSftpChannel()
{
    channel_.reset(ssh_channel_new(session_.get()));
    // Each step needs the one before, and || stops at the first failure. A channel that failed
    // half-way stays in channel_ until Close or the next call.
    if (!channel_ || ssh_channel_open_session(channel_.get()) != SSH_OK ||
        ssh_channel_request_subsystem(channel_.get(), "sftp") != SSH_OK)
        Fail();
}

size_t TSshTransport::Read(char* into, size_t count, int32_t waitMs)
{
    // Asking for much at once also lets libssh widen the window it grants the server.
    const int read = ssh_channel_read_timeout(channel_.get(), into, static_cast<uint32_t>(count), 0, waitMs);
    if (read == SSH_ERROR)
        Fail();
    if (read > 0)
        return static_cast<size_t>(read);
    // Checked only after no data came, so bytes that arrived before the server's end are handed
    // out first; a plain timeout falls through to 0.
    if (ssh_channel_is_eof(channel_.get()) || ssh_channel_is_closed(channel_.get()) || !ssh_is_connected(session_.get()))
        throw ESshError(RSText::SftpChannelClosed);
    return 0;
}

void TSshTransport::Write(const char* bytes, size_t count)
{
    while (count > 0) {
        // May take only a part of the bytes, so the loop moves on by what was taken.
        const int written = ssh_channel_write(channel_.get(), bytes, static_cast<uint32_t>(count));
        if (written == SSH_ERROR)
            Fail();
        if (written == 0)
            throw EIdWriteTimeout();
        bytes += written;
        count -= static_cast<size_t>(written);
    }
}

uint32_t TSshTransport::WindowSize() const
{
    return channel_ ? ssh_channel_window_size(channel_.get()) : 0;
}

void TSshTransport::Close()
{
    // The goodbyes go out only when the socket takes them at once: a server that stopped reading
    // must not hold the close for a whole time limit.
    if (session_)
        ssh_set_blocking(session_.get(), 0);
    if (channel_ && ssh_is_connected(session_.get()))
        ssh_channel_close(channel_.get());
    // Freed before the session, because a channel belongs to its session in libssh. With both
    // pointers empty a second Close does nothing.
    channel_.reset();
    if (session_ && ssh_is_connected(session_.get()))
        ssh_disconnect(session_.get());
    session_.reset();
}

bool TSshTransport::Open() const
{
    // The null checks come first, as the calls after them need both. A channel whose server sent
    // its end counts as not open, though the connection may still be up.
    return session_ && channel_ && ssh_is_connected(session_.get()) && ssh_channel_is_open(channel_.get()) &&
           !ssh_channel_is_eof(channel_.get());
}

std::string TSshTransport::KeyExchange() const
{
    // Null without a session or an agreed algorithm, and a std::string must not be built from
    // null.
    const char* name = session_ ? ssh_get_kex_algo(session_.get()) : nullptr;
    return name ? name : "";
}

std::string TSshTransport::Cipher() const
{
    const char* name = session_ ? ssh_get_cipher_out(session_.get()) : nullptr;
    return name ? name : "";
}

std::string TSshTransport::ServerBanner() const
{
    const char* banner = session_ ? ssh_get_serverbanner(session_.get()) : nullptr;
    return banner ? banner : "";
}
