/*
 * Builds the exception messages that depend on the failure's details, from RSText patterns or, for
 * the socket layer's stub, by joining title and system text, and stores the separate parts for
 * handlers to read.
 */
#include "common/IdException.h"

#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"

namespace {

std::string StubMessage(const std::string& title, uint32_t number, const std::string& text)
{
    return number == 0 ? title : title + ": " + text;
}

}  // namespace

// The base class is built before the members, so StubMessage reads the strings before they are
// moved from.
EIdWS2StubError::EIdWS2StubError(std::string title, uint32_t systemErrorNumber, std::string systemErrorText)
    : EIdException(StubMessage(title, systemErrorNumber, systemErrorText)),
      title_(std::move(title)),
      systemErrorNumber_(systemErrorNumber),
      systemErrorText_(std::move(systemErrorText))
{
}

EIdTLSCertificateError::EIdTLSCertificateError(TIdCertificateInfo certificate)
    : EIdTLSError(Format(RSText::CertificateNotTrusted, certificate.Reason, certificate.Fingerprint)),
      certificate_(std::move(certificate))
{
}

EIdTLSNotOffered::EIdTLSNotOffered(int32_t replyCode, const std::string& replyText)
    : EIdProtocolReplyError(replyCode, Format(RSText::TLSNotOffered, static_cast<int>(replyCode), replyText))
{
}

// Either pattern takes the fingerprint as its one %s; the base copies it into the message before
// the member takes it over.
ESshHostKeyError::ESshHostKeyError(std::string fingerprint, bool changed, std::string keyType)
    : ESshError(Format(changed ? RSText::HostKeyChanged : RSText::HostKeyUnknown, fingerprint)),
      fingerprint_(std::move(fingerprint)),
      changed_(changed),
      keyType_(std::move(keyType))
{
}
