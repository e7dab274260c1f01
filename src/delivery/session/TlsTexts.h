#pragma once

// What the operator reads about TLS and server certificates, in Portuguese: the window's log and
// certificate dialog, the service's log. A certificate refused is a failure: see
// delivery/failure/CertificateText.h.

#include "common/IdTLSMode.h"

#include <string>

// "2026-01-31 23:59:59 UTC" as "31/01/2026 23:59:59 UTC"; any other text as it is.
std::string CertificateDateText(const std::string& date);

// What the log says of a connection just made, from the client's line on its protection
// (TRemoteClient::Protection): "Conexão protegida (TLS 1.3, CIPHER)." when something protects it; in
// mode "when offered" without TLS, that it is not protected; nothing when TLS is off.
std::string ProtectionText(TIdTLSMode mode, const std::string& protection);
