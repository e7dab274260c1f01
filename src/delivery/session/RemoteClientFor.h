#pragma once

// The remote client a session's profile asks for, made and set up in one place for both programs.

#include "delivery/remote/RemoteClient.h"
#include "delivery/profile/DeliveryProfile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// An FTP client (over TLS as the profile's tls says) set up as every program sets one up
// (SetUpFtpClient), aimed at the profile's server as the account of its login and password, not yet
// connected. It trusts the pinned certificate of the profile, else the system's authorities, and
// for its next connect also the certificate with the fingerprint `trustedOnce` (see
// TServerTrust::ConnectTrust). `readTimeLimit`: the milliseconds a silent server gets; none: the
// set-up's. Throws Exception when the server field holds a port that is no port.
std::unique_ptr<TRemoteClient> RemoteClientFor(const TDeliveryProfile& profile, const std::string& trustedOnce,
                                               std::optional<int32_t> readTimeLimit);
