#pragma once

// A server certificate that was not trusted, in the operator's words: in the window's certificate
// dialog, and as the reason of a failure wherever that shows.

#include "common/IdCertificateInfo.h"

#include <string>

// The problem in a few words: "emitido por uma autoridade desconhecida", "vencido".
std::string CertificateProblemText(const TIdCertificateInfo& certificate);

// The refusal as a reason, with the fingerprint to check with the server's administrator: "certificado
// do servidor não confiável (vencido). Impressão digital SHA-256: 74:C7:...". A certificate that is
// not the pinned one says so, with both fingerprints.
std::string CertificateRefusalText(const TIdCertificateInfo& certificate);
