#include "delivery/session/ServerTrust.h"

#include "ftp/IdFTP.h"

TServerTrust::TServerTrust(TIdTLSMode mode, std::string pin) : mode_(mode), pin_(std::move(pin)) {}

void TServerTrust::PrepareConnect(TIdFTP& ftp, const std::string& trustedOnce) const
{
    ftp.SetTLSMode(mode_);
    if (!pin_.empty() && !trustedOnce.empty()) {
        // A pin refuses every other certificate: for this connect the one allowed is the pin.
        ftp.SetTLSTrust({"", trustedOnce, ""});
        return;
    }
    ftp.SetTLSTrust({"", pin_, ""});
    if (!trustedOnce.empty())
        ftp.TrustCertificateOnce(trustedOnce);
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
