#include "delivery/session/RemoteClientFor.h"

#include "delivery/remote/FtpRemote.h"
#include "delivery/remote/FtpSetup.h"
#include "delivery/session/ServerTrust.h"
#include "ftp/IdFTP.h"
#include "settings/ServerAddress.h"

std::unique_ptr<TRemoteClient> RemoteClientFor(const TDeliveryProfile& profile, const std::string& trustedOnce,
                                               std::optional<int32_t> readTimeLimit)
{
    const TServerAddress address = ParseServerAddress(profile.server);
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
