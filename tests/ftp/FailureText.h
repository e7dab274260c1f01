#pragma once

// Failures as one comparable text, so that a test states the exact class and message it expects.

#include "common/IdException.h"

#include <string>

// What a call threw as "CLASS: MESSAGE" ("CLASS(CODE): MESSAGE" for a refused reply), or "no exception".
template <typename Call>
std::string FailureOf(Call&& call)
{
    try {
        call();
    } catch (const EIdProtocolReplyError& failure) {
        return std::string(failure.ClassName()) + "(" + std::to_string(failure.ReplyCode()) + "): " + failure.Message();
    } catch (const Exception& failure) {
        return std::string(failure.ClassName()) + ": " + failure.Message();
    }
    return "no exception";
}

// The same without the message ("CLASS" or "CLASS(CODE)"), where the wording is the system's or
// the server's own.
template <typename Call>
std::string FailureClassOf(Call&& call)
{
    const std::string failure = FailureOf(call);
    return failure.substr(0, failure.find(':'));
}
