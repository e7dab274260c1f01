#pragma once

// Failures as the operator reads them, in Portuguese: what could not be done, to which file, folder or
// server, and why; then the original text on a line of its own, for support. The exceptions below the
// window keep their texts: only what the window shows passes through here. No Qt.

#include <string>

// Why something failed, in Portuguese and without a final full stop, for a message of the protocol
// stack, the runtime library or the system: "Socket Error # 10061\r\nConnection refused." gives
// "conexão recusada". A message it does not know comes back as it is, without its final full stop.
std::string PortugueseReason(const std::string& message);

// "<action>: <reason>." and, when the original message says more than the reason, a blank line and
// "Detalhe: <message>". `action` says in Portuguese what could not be done and to what ("Não foi
// possível conectar a ftp.exemplo.com.br:21"); empty: the reason alone, with a capital letter.
std::string OperatorMessage(const std::string& action, const std::string& message);

// The same on one line, for the log and notifications: "<action>: <reason> (<message>)", the
// message in parentheses only when it says more than the reason; no final full stop.
std::string OperatorLine(const std::string& action, const std::string& message);
// "<reason> (<message>)", the same rule, starting in lower case: the end of a log line.
std::string ReasonLine(const std::string& message);

// "<action>: <reason>" alone, for a notification or the tray's tip.
std::string OperatorSummary(const std::string& action, const std::string& message);

// "\n\nDetalhe: <message>" when the message says more than its Portuguese reason; else empty.
std::string OriginalDetail(const std::string& message);
