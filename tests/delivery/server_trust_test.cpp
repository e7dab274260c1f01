// What the operator's answer to an untrusted certificate changes, what the client is then told to
// trust, and the Portuguese texts about TLS connections that the window and the service show.

#include "delivery/session/ServerTrust.h"
#include "delivery/session/TlsTexts.h"

#include <gtest/gtest.h>

namespace {

const std::string kOld = "AA:BB";
const std::string kNew = "BB:CC";

TIdCertificateInfo Refused(TIdCertificateProblem problem)
{
    TIdCertificateInfo certificate;
    certificate.Fingerprint = kNew;
    certificate.Problem = problem;
    certificate.Reason = "unable to get local issuer certificate";
    return certificate;
}

TEST(ServerTrust, AnswersDecideThePinAndTheNextConnect)
{
    const struct {
        const char* what;
        std::string pin;
        TIdCertificateProblem problem;
        TCertificateAnswer answer;
        std::string trustedOnce;  // what the next connect trusts besides the pin; empty: no connect
        std::string pinAfter;
        std::string clientPin;    // what the client is then told to pin
    } cases[] = {
        {"always", "", cpUnknownIssuer, TCertificateAnswer::TrustAlways, kNew, kNew, kNew},
        {"once", "", cpUnknownIssuer, TCertificateAnswer::TrustOnce, kNew, "", ""},
        {"cancel", "", cpUnknownIssuer, TCertificateAnswer::Cancel, "", "", ""},
        // A pin refuses anything else, so a changed certificate trusted once is this connect's pin.
        {"changed, always", kOld, cpPinMismatch, TCertificateAnswer::TrustAlways, kNew, kNew, kNew},
        {"changed, once", kOld, cpPinMismatch, TCertificateAnswer::TrustOnce, kNew, kOld, kNew},
        {"changed, cancel", kOld, cpPinMismatch, TCertificateAnswer::Cancel, "", kOld, kOld},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TServerTrust trust(tmRequired, c.pin);
        EXPECT_EQ(TServerTrust::CertificateChanged(Refused(c.problem)), c.problem == cpPinMismatch);
        const std::string once = trust.Answer(Refused(c.problem), c.answer);
        EXPECT_EQ(once, c.trustedOnce);
        EXPECT_EQ(trust.Pin(), c.pinAfter);

        const TIdTLSTrust client = trust.ConnectTrust(once);
        EXPECT_EQ(client.Pin, c.clientPin);
        // Without a pin, "only this time" is the client's own; with one, it is not needed.
        EXPECT_EQ(client.TrustedOnce, c.clientPin.empty() ? once : "");
        EXPECT_EQ(client.CAFile, "");
    }
}

TEST(TlsTexts, DatesAndProtection)
{
    EXPECT_EQ(CertificateDateText("2026-01-31 23:59:59 UTC"), "31/01/2026 23:59:59 UTC");
    EXPECT_EQ(CertificateDateText("Jan 31 2026"), "Jan 31 2026");

    const struct {
        TIdTLSMode mode;
        const char* protection;  // the client's line
        const char* text;
    } protection[] = {
        {tmOff, "", ""},
        {tmWhenOffered, "", "Conexão sem proteção: o servidor não oferece TLS."},
        {tmWhenOffered, "TLS 1.2, CIPHER", "Conexão protegida (TLS 1.2, CIPHER)."},
        {tmRequired, "TLS 1.3, CIPHER", "Conexão protegida (TLS 1.3, CIPHER)."},
    };
    for (const auto& c : protection) {
        SCOPED_TRACE(c.protection);
        EXPECT_EQ(ProtectionText(c.mode, c.protection), c.text);
    }
}

}  // namespace
