#pragma once

// Server certificates as the trust decision sees them: SHA-256 fingerprints, the details a window
// shows, and the verification's error turned into a problem the operator can read.

#include "common/IdCertificateInfo.h"

#include <openssl/types.h>

#include <string>

// Accepts 64 hexadecimal digits in any case, with or without colons between the pairs, and gives
// them as 32 upper-case pairs joined by ':'. False for anything else.
bool NormalizeFingerprint(const std::string& text, std::string& normalized);
// The SHA-256 fingerprint of the certificate's DER form, normalized.
std::string CertificateFingerprint(X509* certificate);
// Subject, issuer, validity and fingerprint, with the problem that a verification error number
// (X509_V_ERR_...) stands for.
TIdCertificateInfo DescribeCertificate(X509* certificate, int verifyError);
// The same with the mismatch of `pin` (normalized), the fingerprint pinned, as the problem.
TIdCertificateInfo DescribePinMismatch(X509* certificate, const std::string& pin);
