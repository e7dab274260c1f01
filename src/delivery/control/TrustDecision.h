#pragma once

// The decision on a server identity that no trust covered (a TLS certificate, an SSH host key):
// which refusals the operator may be asked about, and what each of the three answers does. "Confiar sempre" keeps the fingerprint in
// the settings, "Só desta vez" trusts it for the next connect only, "Cancelar" stays disconnected.

#include "delivery/control/ControlView.h"
#include "delivery/session/ServerTrust.h"

#include <exception>
#include <optional>
#include <string>

// The identity behind a connect's failure, when it is one the operator may decide on; else none.
// A host key that differs from the known one is no question: it stays a refusal.
std::optional<TUnknownIdentity> UnknownIdentityOf(std::exception_ptr failure, const std::string& server,
                                                  const TServerTrust& trust);

// Where "Confiar sempre" keeps an identity of this kind: section and key of the settings file.
struct TKeptIdentityKey {
    const char* section;
    const char* key;
};
TKeptIdentityKey KeptIdentityKey(TUnknownIdentity::TKind kind);
// What `trust` keeps for an identity of this kind (the value of that key); empty: nothing.
const std::string& KeptIdentity(const TServerTrust& trust, TUnknownIdentity::TKind kind);
// The log line when the operator refused an identity of this kind.
const char* NotTrustedText(TUnknownIdentity::TKind kind);

// Applies the answer to `trust`. Returns the fingerprint the next connect trusts once; empty when
// the answer was to refuse.
std::string DecideTrust(const TUnknownIdentity& identity, TCertificateAnswer answer, TServerTrust& trust);
