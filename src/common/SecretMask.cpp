/*
 * Replaces a secret from left to right.
 */
#include "common/SecretMask.h"

namespace {

constexpr size_t kShortestSecret = 4;
constexpr const char* kMask = "****";

}  // namespace

std::string MaskSecret(std::string text, const std::string& secret)
{
    if (secret.size() < kShortestSecret)
        return text;
    const std::string mask = kMask;
    // The search resumes behind the inserted mask, so a secret made of asterisks cannot match it
    // again forever.
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + mask.size()))
        text.replace(at, secret.size(), mask);
    return text;
}
