#include "common/IdException.h"

namespace {

std::string StubMessage(const std::string& title, uint32_t number, const std::string& text)
{
    return number == 0 ? title : title + ": " + text;
}

}  // namespace

EIdWS2StubError::EIdWS2StubError(std::string title, uint32_t systemErrorNumber, std::string systemErrorText)
    : EIdException(StubMessage(title, systemErrorNumber, systemErrorText)),
      title_(std::move(title)),
      systemErrorNumber_(systemErrorNumber),
      systemErrorText_(std::move(systemErrorText))
{
}
