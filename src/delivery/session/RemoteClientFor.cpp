#include "delivery/session/RemoteClientFor.h"

#include "delivery/remote/FtpRemote.h"
#include "delivery/remote/FtpSetup.h"
#include "delivery/remote/SftpRemote.h"
#include "delivery/session/ServerTrust.h"
#include "ftp/IdFTP.h"
#include "sftp/SftpClient.h"
#include "sftp/SshFingerprint.h"

namespace {

std::unique_ptr<TRemoteClient> FtpClientFor(const TDeliveryProfile& profile, const TServerAddress& address,
                                            const std::string& trustedOnce, std::optional<int32_t> readTimeLimit)
{
    auto ftp = std::make_unique<TIdFTP>();
    ftp->SetHost(address.host);
    ftp->SetPort(address.port);
    ftp->SetUsername(profile.login);
    ftp->SetPassword(profile.password);
    TFtpSetup setup;
    if (readTimeLimit)
        setup.readTimeout = *readTimeLimit;
    setup.tlsMode = profile.tlsMode;
    setup.trust = TServerTrust(profile.tlsMode, profile.certificatePin).ConnectTrust(trustedOnce);
    SetUpFtpClient(*ftp, setup);
    return std::make_unique<TFtpRemote>(std::move(ftp));
}

std::unique_ptr<TRemoteClient> SftpClientFor(const TDeliveryProfile& profile, const TServerAddress& address,
                                             const std::string& trustedOnce, std::optional<int32_t> readTimeLimit)
{
    auto sftp = std::make_unique<TSftpClient>();
    sftp->SetHost(address.host);
    sftp->SetPort(address.port);
    sftp->SetUsername(profile.login);
    if (profile.privateKeyFile.empty()) {
        sftp->SetPassword(profile.password);
    } else {
        // The password field opens the key: it never goes to the server as a password.
        sftp->SetPrivateKeyFile(profile.privateKeyFile);
        sftp->SetPassphrase(profile.password);
    }
    // The user's known_hosts; a kept key, or the one the operator trusts this time, in its place. A
    // kept key that is no fingerprint matches no key, and every connect says the identity changed.
    std::string pin = trustedOnce.empty() ? profile.hostKeyPin : trustedOnce;
    NormalizeSshFingerprint(pin, pin);
    sftp->SetHostTrust({std::string(), pin});
    const int32_t limit = readTimeLimit.value_or(TFtpSetup().readTimeout);
    sftp->SetReadTimeout(limit);
    sftp->SetWriteTimeout(limit);
    sftp->SetConnectTimeout(limit);
    return std::make_unique<TSftpRemote>(std::move(sftp));
}

}  // namespace

std::unique_ptr<TRemoteClient> RemoteClientFor(const TDeliveryProfile& profile, const std::string& trustedOnce,
                                               std::optional<int32_t> readTimeLimit)
{
    CheckProtocol(profile);
    const TServerAddress address = profile.Address();
    if (profile.Sftp())
        return SftpClientFor(profile, address, trustedOnce, readTimeLimit);
    return FtpClientFor(profile, address, trustedOnce, readTimeLimit);
}
