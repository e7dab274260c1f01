#pragma once

// What the operator reads about TLS and server certificates, in Portuguese, wherever it shows: the
// window's log and certificate dialog, a tick's notification, the service's log.

#include "common/IdCertificateInfo.h"
#include "common/IdTLSMode.h"

#include <string>

// The problem in a few words: "emitido por uma autoridade desconhecida", "vencido".
std::string CertificateProblemText(const TIdCertificateInfo& certificate);

// A refusal on one line, with the fingerprint to check with the server's administrator. A
// certificate that is not the pinned one (`pin`, as stored) says so, with both fingerprints.
std::string CertificateRefusalText(const TIdCertificateInfo& certificate, const std::string& pin);

// "2026-01-31 23:59:59 UTC" as "31/01/2026 23:59:59 UTC"; any other text as it is.
std::string CertificateDateText(const std::string& date);

// What the log says of a connection just made: "Conexão protegida (TLS 1.3, CIPHER)." under TLS; in
// mode "when offered" without TLS, that it is not protected; nothing when TLS is off.
std::string ProtectionText(TIdTLSMode mode, const std::string& version, const std::string& cipher);
