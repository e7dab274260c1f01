/*
 * Turns the kept pins and the operator's answer into what the next connect trusts. Both answer
 * methods return a fingerprint that ConnectTrust or its caller can take as the one-time trust.
 * TrustAlways also replaces the kept pin, while Cancel changes nothing and returns an empty text.
 */
#include "delivery/session/ServerTrust.h"

TServerTrust::TServerTrust(TIdTLSMode mode, std::string pin) : mode_(mode), pin_(std::move(pin)) {}

TIdTLSTrust TServerTrust::ConnectTrust(const std::string& trustedOnce) const
{
    // A pin refuses every other certificate: for this connect the one allowed is the pin.
    if (!pin_.empty() && !trustedOnce.empty())
        return {"", trustedOnce, ""};
    // At most one of the two is set here; with both empty the system's authorities decide.
    return {"", pin_, trustedOnce};
}

std::string TServerTrust::Answer(const TIdCertificateInfo& certificate, TCertificateAnswer answer)
{
    switch (answer) {
    case TCertificateAnswer::TrustAlways:
        pin_ = certificate.Fingerprint;
        return certificate.Fingerprint;
    case TCertificateAnswer::TrustOnce:
        return certificate.Fingerprint;
    case TCertificateAnswer::Cancel:
        break;
    }
    return {};
}

std::string TServerTrust::AnswerHostKey(const std::string& fingerprint, TCertificateAnswer answer)
{
    switch (answer) {
    case TCertificateAnswer::TrustAlways:
        hostKeyPin_ = fingerprint;
        return fingerprint;
    case TCertificateAnswer::TrustOnce:
        return fingerprint;
    case TCertificateAnswer::Cancel:
        break;
    }
    return {};
}
