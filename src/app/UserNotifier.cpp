/*
 * Ends an error report's text with a full stop where it needs one.
 */
#include "app/UserNotifier.h"

std::string ErrorReportText(const std::string& message)
{
    // The cast keeps the bytes of accented letters above '.', where a signed char would make them
    // negative. An empty message stays empty.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}
