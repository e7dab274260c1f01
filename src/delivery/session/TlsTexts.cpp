/*
 * Builds two texts for the operator: a certificate date put day first, and a line on the
 * connection's protection.
 */
#include "delivery/session/TlsTexts.h"

#include "common/IdGlobal.h"

#include <regex>

namespace {

constexpr const char* kProtected = "Conexão protegida (%s).";
constexpr const char* kNotProtected = "Conexão sem proteção: o servidor não oferece TLS.";

}  // namespace

std::string CertificateDateText(const std::string& date)
{
    // Built once, at the first call. The whole text must fit, so "2026-01-31" without a time comes
    // back unchanged.
    static const std::regex form(R"((\d{4})-(\d{2})-(\d{2}) (.*))");
    std::smatch parts;
    if (!std::regex_match(date, parts, form))
        return date;
    return parts[3].str() + "/" + parts[2].str() + "/" + parts[1].str() + " " + parts[4].str();
}

std::string ProtectionText(TIdTLSMode mode, const std::string& protection)
{
    if (!protection.empty())
        return Format(kProtected, protection);
    return mode == tmWhenOffered ? kNotProtected : std::string();
}
