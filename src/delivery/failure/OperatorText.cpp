/*
 * Joins an action and a described failure into the sentences for boxes, log lines and
 * notifications. The four composing functions differ only in whether they add the original text
 * and in what form, and all but ReasonLine go through Sentence or leave the failure as it is.
 */
#include "delivery/failure/OperatorText.h"

#include <cctype>

namespace {

// The first letter up, for a reason that starts a sentence; bytes of UTF-8 letters are left alone.
std::string Capitalized(std::string text)
{
    if (!text.empty())
        text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

// The reason gets its capital only when it opens the sentence; after "action: " it keeps its own
// case.
std::string Sentence(const std::string& action, const std::string& text)
{
    return action.empty() ? Capitalized(text) : action + ": " + text;
}

}  // namespace

// The full stop is added here, before the detail, because reasons arrive without one.
std::string OperatorMessage(const std::string& action, const TFailureText& failure)
{
    return Sentence(action, failure.reason) + "." + OriginalDetail(failure);
}

std::string OperatorLine(const std::string& action, const TFailureText& failure)
{
    return Sentence(action, ReasonLine(failure));
}

std::string ReasonLine(const TFailureText& failure)
{
    return failure.original.empty() ? failure.reason : failure.reason + " (" + failure.original + ")";
}

std::string OperatorSummary(const std::string& action, const TFailureText& failure)
{
    return Sentence(action, failure.reason);
}

std::string OriginalDetail(const TFailureText& failure)
{
    return failure.original.empty() ? std::string() : "\n\nDetalhe: " + failure.original;
}
