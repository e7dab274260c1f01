/*
 * Words a refused certificate at two lengths: CertificateProblemText names the cause, and
 * CertificateRefusalText builds the full reason around it, except for a pin mismatch, which has
 * its own sentence with both fingerprints.
 */
#include "delivery/failure/CertificateText.h"

#include "common/IdGlobal.h"

namespace {

// Format fills these in order: the problem, then the fingerprint. Keep that order when rewording.
constexpr const char* kNotTrusted = "certificado do servidor não confiável (%s). Impressão digital SHA-256: %s";
// The new fingerprint comes first, the pinned one second.
constexpr const char* kChanged =
    "o certificado do servidor mudou: impressão digital SHA-256 %s, e a confiada era %s. Confirme a troca com o "
    "administrador do servidor antes de confiar no novo";

}  // namespace

std::string CertificateProblemText(const TIdCertificateInfo& certificate)
{
    switch (certificate.Problem) {
    case cpUnknownIssuer:
        return "emitido por uma autoridade desconhecida ou pelo próprio servidor";
    case cpWrongName:
        return "emitido para outro nome de servidor";
    case cpExpired:
        return "vencido";
    case cpNotYetValid:
        return "ainda não válido";
    case cpPinMismatch:
        return "diferente do certificado confiado";
    case cpInvalid:
        break;
    }
    // The one case without fixed words: the certificate's own Reason supplies the detail.
    return "inválido: " + certificate.Reason;
}

std::string CertificateRefusalText(const TIdCertificateInfo& certificate)
{
    if (certificate.Problem == cpPinMismatch)
        return Format(kChanged, certificate.Fingerprint, certificate.Pinned);
    return Format(kNotTrusted, CertificateProblemText(certificate), certificate.Fingerprint);
}
