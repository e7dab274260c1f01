#include "delivery/control/TrustDecision.h"

#include "common/IdException.h"

std::optional<TUnknownIdentity> UnknownIdentityOf(std::exception_ptr failure, const std::string& server,
                                                  const TServerTrust& trust)
{
    try {
        std::rethrow_exception(failure);
    } catch (const EIdTLSCertificateError& refusal) {
        TUnknownIdentity identity;
        identity.kind = TUnknownIdentity::TKind::Certificate;
        identity.server = server;
        identity.fingerprint = refusal.Certificate().Fingerprint;
        identity.kept = trust.Pin();
        identity.certificate = refusal.Certificate();
        return identity;
    } catch (...) {
        return std::nullopt;
    }
}

TKeptIdentityKey KeptIdentityKey(TUnknownIdentity::TKind kind)
{
    switch (kind) {
    case TUnknownIdentity::TKind::Certificate:
        break;
    }
    return {"LOGIN", "certificado"};
}

std::string DecideTrust(const TUnknownIdentity& identity, TCertificateAnswer answer, TServerTrust& trust)
{
    switch (identity.kind) {
    case TUnknownIdentity::TKind::Certificate:
        break;
    }
    return trust.Answer(identity.certificate, answer);
}
