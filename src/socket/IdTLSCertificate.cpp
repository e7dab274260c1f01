#include "socket/IdTLSCertificate.h"

#include "common/IdGlobal.h"
#include "common/OpenSslPtr.h"
#include "common/IdResourceStrings.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cctype>
#include <ctime>
#include <memory>

namespace {

std::string NameText(const X509_NAME* name)
{
    if (!name)
        return std::string();
    const TOpenSslPtr<BIO, BIO_free> out(BIO_new(BIO_s_mem()));
    // RFC 2253 with its escapes, but UTF-8 kept readable.
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
    char* text = nullptr;
    const long length = BIO_get_mem_data(out.get(), &text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

std::string TimeText(const ASN1_TIME* time)
{
    std::tm parts {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return std::string();
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

void SetProblem(TIdCertificateInfo& info, int verifyError)
{
    switch (verifyError) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        info.Problem = cpUnknownIssuer;
        info.Reason = RSText::CertificateUnknownIssuer;
        break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        info.Problem = cpWrongName;
        info.Reason = RSText::CertificateWrongName;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        info.Problem = cpExpired;
        info.Reason = RSText::CertificateExpired;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        info.Problem = cpNotYetValid;
        info.Reason = RSText::CertificateNotYetValid;
        break;
    default:
        info.Problem = cpInvalid;
        info.Reason = Format(RSText::CertificateInvalid, X509_verify_cert_error_string(verifyError));
        break;
    }
}

TIdCertificateInfo Details(X509* certificate)
{
    TIdCertificateInfo info;
    info.Subject = NameText(X509_get_subject_name(certificate));
    info.Issuer = NameText(X509_get_issuer_name(certificate));
    info.NotBefore = TimeText(X509_get0_notBefore(certificate));
    info.NotAfter = TimeText(X509_get0_notAfter(certificate));
    info.Fingerprint = CertificateFingerprint(certificate);
    return info;
}

}  // namespace

bool NormalizeFingerprint(const std::string& text, std::string& normalized)
{
    std::string digits;
    for (const char c : text) {
        if (c == ':')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (digits.size() != 64)
        return false;
    normalized.clear();
    for (size_t i = 0; i < digits.size(); i += 2)
        normalized += (i ? ":" : "") + digits.substr(i, 2);
    return true;
}

std::string CertificateFingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
        return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        if (i)
            text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0x0F];
    }
    return text;
}

TIdCertificateInfo DescribeCertificate(X509* certificate, int verifyError)
{
    TIdCertificateInfo info = Details(certificate);
    SetProblem(info, verifyError);
    return info;
}

TIdCertificateInfo DescribePinMismatch(X509* certificate, const std::string& pin)
{
    TIdCertificateInfo info = Details(certificate);
    info.Problem = cpPinMismatch;
    info.Pinned = pin;
    info.Reason = RSText::CertificatePinMismatch;
    return info;
}
