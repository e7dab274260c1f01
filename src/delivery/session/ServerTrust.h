#pragma once

// How a delivery's client trusts the server: the TLS mode and the pinned certificate of the
// settings, the kept SSH host key, and what an operator's answer to a certificate or a host key
// that was not trusted changes. The window asks and this decides; a run without an operator (a
// tick, the service) never asks.

#include "common/IdCertificateInfo.h"
#include "common/IdTLSMode.h"
#include "socket/IdTLSContext.h"

#include <string>

enum class TCertificateAnswer {
    TrustAlways,  // "Confiar sempre": the certificate becomes the pin
    TrustOnce,    // "Só desta vez": the next connect alone trusts it
    Cancel,       // stay disconnected
};

class TServerTrust {
public:
    TServerTrust() = default;
    // `pin` as the settings hold it (any case, colons optional); empty: none.
    TServerTrust(TIdTLSMode mode, std::string pin);

    TIdTLSMode Mode() const { return mode_; }
    void SetMode(TIdTLSMode mode) { mode_ = mode; }
    const std::string& Pin() const { return pin_; }
    // Back to the system's authorities.
    void ForgetPin() { pin_.clear(); }

    // What the client trusts at its next Connect: exactly the pinned certificate when there is a
    // pin, else the system's authorities; and the certificate with `trustedOnce` (a fingerprint) for
    // that connect only, also in place of a pin that no longer matches.
    TIdTLSTrust ConnectTrust(const std::string& trustedOnce = {}) const;

    // The operator's answer to `certificate`, refused by a connect. "Confiar sempre" makes it the
    // pin (the caller stores Pin()). Returns the fingerprint the next connect trusts once, empty
    // when the answer was to cancel.
    std::string Answer(const TIdCertificateInfo& certificate, TCertificateAnswer answer);

    // The kept SSH host key ("SHA256:..."), trusted in place of ~/.ssh/known_hosts; empty: none.
    const std::string& HostKeyPin() const { return hostKeyPin_; }
    void SetHostKeyPin(std::string fingerprint) { hostKeyPin_ = std::move(fingerprint); }

    // The operator's answer to an SSH host key (its fingerprint) that no trust covered; as Answer.
    // "Confiar sempre" makes it the kept host key (the caller stores HostKeyPin()).
    std::string AnswerHostKey(const std::string& fingerprint, TCertificateAnswer answer);

    // The certificate is not the pinned one: the server changed it, or another machine answers in
    // its place. Never trusted without the operator.
    static bool CertificateChanged(const TIdCertificateInfo& certificate)
    {
        return certificate.Problem == cpPinMismatch;
    }

private:
    TIdTLSMode mode_ = tmOff;
    std::string pin_;
    std::string hostKeyPin_;
};
