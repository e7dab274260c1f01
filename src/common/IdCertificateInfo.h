#pragma once

// What a window needs to show a server certificate that was not trusted, and why it was not.

#include <string>

enum TIdCertificateProblem {
    cpUnknownIssuer,  // no trusted authority signed it (self-signed included)
    cpWrongName,      // it does not name the host or address connected to
    cpExpired,
    cpNotYetValid,
    cpPinMismatch,    // a pinned fingerprint was given and this certificate is another
    cpInvalid,        // anything else the verification found; Reason says what
};

struct TIdCertificateInfo {
    std::string Subject;      // RFC 2253 form, "CN=ftp.example.com,O=Example"
    std::string Issuer;
    std::string NotBefore;    // "2026-01-31 23:59:59 UTC"
    std::string NotAfter;
    std::string Fingerprint;  // SHA-256 of the DER form: 32 upper-case hex pairs joined by ':'
    TIdCertificateProblem Problem = cpInvalid;
    std::string Reason;       // the problem in fixed English words ("unknown issuer")
    std::string Pinned;       // with cpPinMismatch, the fingerprint that was pinned, in the same form
};
