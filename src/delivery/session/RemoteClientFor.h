#pragma once

// The remote client a session's profile asks for, made and set up in one place for both programs.

#include "delivery/remote/RemoteClient.h"
#include "delivery/profile/DeliveryProfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// With protocolo SFTP, an SFTP client (port 22 unless the server field names one; the TLS keys not
// used) that logs in with the key file of chave_privada, the password field its passphrase, or else
// with the password (keyboard-interactive too), and the user's SSH agent either way; it trusts the
// host key of chave_servidor, else the user's ~/.ssh/known_hosts, and for its next connect the
// host key `trustedOnce` ("SHA256:...") in their place. Time limits as below for the connect, the
// reads and the writes.
//
// Else an FTP client (over TLS as the profile's tls says) set up as every program sets one up
// (SetUpFtpClient), aimed at the profile's server as the account of its login and password, not yet
// connected. It trusts the pinned certificate of the profile, else the system's authorities, and
// for its next connect also the certificate with the fingerprint `trustedOnce` (see
// TServerTrust::ConnectTrust). `readTimeLimit`: the milliseconds a silent server gets; none: the
// set-up's. Throws Exception when the server field holds a port that is no port, or protocolo is
// neither FTP nor SFTP (CheckProtocol).
std::unique_ptr<TRemoteClient> RemoteClientFor(const TDeliveryProfile& profile, const std::string& trustedOnce,
                                               std::optional<int32_t> readTimeLimit);
