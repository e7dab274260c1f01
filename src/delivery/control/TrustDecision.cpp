/*
 * Turns a failed connect into a question about the server's identity, and the operator's answer
 * into a change of trust. UnknownIdentityOf sorts the failure by its exception type and records a
 * kind; that kind then steers the other functions to the certificate's or the host key's settings,
 * text and answer. In each switch the certificate case leaves for the return at the end, so a
 * function has a result for whatever value it gets.
 */
#include "delivery/control/TrustDecision.h"

#include "common/IdException.h"

std::optional<TUnknownIdentity> UnknownIdentityOf(std::exception_ptr failure, const std::string& server,
                                                  const TServerTrust& trust)
{
    try {
        // An exception_ptr shows its type only when thrown again and caught. `failure` must not be
        // null, which rethrow_exception does not allow.
        std::rethrow_exception(failure);
    } catch (const EIdTLSCertificateError& refusal) {
        TUnknownIdentity identity;
        identity.kind = TUnknownIdentity::TKind::Certificate;
        identity.server = server;
        identity.fingerprint = refusal.Certificate().Fingerprint;
        identity.kept = trust.Pin();
        // The whole certificate goes along because DecideTrust hands it to `trust`; for a host key
        // the fingerprint is enough.
        identity.certificate = refusal.Certificate();
        return identity;
    } catch (const ESshHostKeyError& refusal) {
        // A key other than the known one may be someone else answering: never a question, the
        // refusal with its warning stands.
        if (refusal.Changed())
            return std::nullopt;
        TUnknownIdentity identity;
        identity.kind = TUnknownIdentity::TKind::HostKey;
        identity.server = server;
        identity.fingerprint = refusal.Fingerprint();
        identity.kept = trust.HostKeyPin();
        identity.keyType = refusal.KeyType();
        return identity;
    } catch (...) {
        // Other failures, such as a refused login, carry no identity to decide on and stay plain
        // failures.
        return std::nullopt;
    }
}

// The pair must name the setting whose value KeptIdentity returns for the same kind; change both
// together.
TKeptIdentityKey KeptIdentityKey(TUnknownIdentity::TKind kind)
{
    switch (kind) {
    case TUnknownIdentity::TKind::Certificate:
        break;
    case TUnknownIdentity::TKind::HostKey:
        return {"LOGIN", "chave_servidor"};
    }
    return {"LOGIN", "certificado"};
}

// The result is a reference: copy it if it must outlast `trust` or a change to it.
const std::string& KeptIdentity(const TServerTrust& trust, TUnknownIdentity::TKind kind)
{
    switch (kind) {
    case TUnknownIdentity::TKind::Certificate:
        break;
    case TUnknownIdentity::TKind::HostKey:
        return trust.HostKeyPin();
    }
    return trust.Pin();
}

std::string DecideTrust(const TUnknownIdentity& identity, TCertificateAnswer answer, TServerTrust& trust)
{
    switch (identity.kind) {
    case TUnknownIdentity::TKind::Certificate:
        break;
    case TUnknownIdentity::TKind::HostKey:
        return trust.AnswerHostKey(identity.fingerprint, answer);
    }
    return trust.Answer(identity.certificate, answer);
}

const char* NotTrustedText(TUnknownIdentity::TKind kind)
{
    switch (kind) {
    case TUnknownIdentity::TKind::Certificate:
        break;
    case TUnknownIdentity::TKind::HostKey:
        return "Não conectado: a chave do servidor não foi aceita.";
    }
    return "Não conectado: o certificado do servidor não foi aceito.";
}
