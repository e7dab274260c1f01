#pragma once

// What the operator reads of an SSH or SFTP failure: a host key refused, with its fingerprint, and
// the SFTP status codes by their number.

#include <cstdint>
#include <string>

// The unknown key, for the operator to compare with what the server's administrator gives:
// "chave SSH do servidor desconhecida. Impressão digital: SHA256:..."; a changed one: the warning
// that the server's identity changed, and nothing was sent.
std::string HostKeyRefusalText(const std::string& fingerprint, bool changed);

// An SFTP status (2 no such file, 3 permission denied, 4 failure, ...) in the operator's words.
std::string SftpStatusText(uint32_t statusCode);
