#pragma once

// The sentences a failure is shown in: what could not be done, to which file, folder or server,
// why (the Portuguese reason), and the original text for support. `action` says in Portuguese what
// could not be done ("Não foi possível conectar a ftp.exemplo.com.br:21"); empty: the reason alone,
// with a capital letter.

#include "delivery/failure/FailureText.h"

#include <string>

// For a box: "<action>: <reason>." and, when there is an original, a blank line and
// "Detalhe: <original>".
std::string OperatorMessage(const std::string& action, const TFailureText& failure);

// For a log line: "<action>: <reason> (<original>)", the original in parentheses only when there
// is one; no final full stop.
std::string OperatorLine(const std::string& action, const TFailureText& failure);

// "<reason> (<original>)" by the same rule: the end of a log line, in the window's and the
// service's logs alike.
std::string ReasonLine(const TFailureText& failure);

// "<action>: <reason>" alone, for a notification or the tray's tip.
std::string OperatorSummary(const std::string& action, const TFailureText& failure);

// "\n\nDetalhe: <original>" when there is an original; else empty.
std::string OriginalDetail(const TFailureText& failure);
