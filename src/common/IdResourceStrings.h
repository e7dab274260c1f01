/*
 * Holds printf patterns and finished texts as inline constants, one copy for the whole program.
 * Patterns with conversions suit Format in IdGlobal.h, which hands over a std::string as its C
 * string and passes other types unchanged. Nothing ties a pattern to its arguments at compile
 * time, so a change to the number, order or type of its conversions must be made at the calls too.
 */
#pragma once

// Fixed texts of the protocol stack: status formats, transfer statuses and the socket layer's messages.
// The exception texts that never vary live with their classes in IdException.h.

namespace RSText {

// Status formats, in the order of TIdStatus.
inline constexpr const char* StatusResolving = "Resolving hostname %s.";
inline constexpr const char* StatusConnecting = "Connecting to %s.";
// Has no conversion: snprintf ignores an argument passed along with it.
inline constexpr const char* StatusConnected = "Connected.";
inline constexpr const char* StatusDisconnecting = "Disconnecting.";
inline constexpr const char* StatusDisconnected = "Disconnected.";
// The text goes in as an argument, so a percent sign inside it is not read as a conversion.
inline constexpr const char* StatusText = "%s";

// FTP statuses.
inline constexpr const char* FTPStartingTransfer = "Starting FTP transfer";
inline constexpr const char* FTPConnectionEstablished = "Connection established";
inline constexpr const char* FTPTransferComplete = "Transfer complete";
inline constexpr const char* FTPTransferAborted = "Transfer aborted";
inline constexpr const char* FTPUnknownSystem = "Unknown";
inline constexpr const char* CommandNotSupported = "Command not supported.";
inline constexpr const char* InvalidPassivePort = "Invalid port %d in the server's passive reply.";
// A 227 reply gives the port as two decimal bytes, high byte first: 195,80 means 195 * 256 + 80 =
// 50000.
inline constexpr const char* InvalidPassivePortByte = "Invalid port byte %d in the server's passive reply.";

// Socket layer.
inline constexpr const char* SocketErrorFormat = "Socket Error # %d\r\n%s";
inline constexpr const char* InvalidServiceName = "%s is not a valid service.";
inline constexpr const char* InvalidPortRange = "Invalid Port Range (%d - %d)";
inline constexpr const char* CanNotBindPortInRange = "Can not bind in port range (%d - %d)";
inline constexpr const char* StubCallFailed = "Error on call Winsock2 library function %s";
inline constexpr const char* StubLoadFailed = "Error on loading Winsock2 library (%s)";

// TLS.
inline constexpr const char* CertificateNotTrusted = "Certificate not trusted (%s). SHA-256 fingerprint: %s";
// The code comes before the text, as EIdTLSNotOffered passes them: 502 and "No TLS" end the
// message with "502 No TLS". Swapped, %s would take the number for a pointer.
inline constexpr const char* TLSNotOffered = "TLS is required, but the server answered AUTH TLS with %d %s";
inline constexpr const char* TLSHandshakeFailed = "TLS handshake failed: %s";
inline constexpr const char* TLSFailed = "TLS error: %s";
inline constexpr const char* TLSPeerClosedInHandshake = "the server closed the connection";
inline constexpr const char* TLSBadCAFile = "Cannot read the CA file \"%s\": %s";
// A SHA-256 digest is 32 bytes, hence 64 digits; with a colon between the pairs, as in
// TIdCertificateInfo, the text is 64 + 31 = 95 characters long.
inline constexpr const char* TLSBadFingerprint =
    "Invalid SHA-256 fingerprint \"%s\": 64 hexadecimal digits expected, colons allowed.";
inline constexpr const char* TLSEstablished = "TLS session established: %s, %s";
inline constexpr const char* TLSNotOfferedGoingOn = "The server does not offer TLS; going on without it.";
inline constexpr const char* TLSDataBeforeHandshake = "the server sent data before the handshake";
inline constexpr const char* TLSNoHandler = "the connection's I/O handler has no TLS";
// Bytes received come first, then the size announced. The first may be the larger, since
// EIdTLSDataCutOff also covers a surplus. %lld needs long long arguments; Format does not convert
// an int64_t that is a plain long.
inline constexpr const char* TLSDataCutOff =
    "Download cut off: the data connection ended without TLS close_notify after %lld of %lld bytes.";
inline constexpr const char* TLSDataCutOffNoSize =
    "Download cut off: the data connection ended without TLS close_notify after %lld bytes, and the server "
    "announced no size.";
// These reasons are lower case and without a full stop because they land inside the parentheses of
// CertificateNotTrusted: "Certificate not trusted (expired). SHA-256 fingerprint: ...".
inline constexpr const char* CertificateUnknownIssuer = "unknown issuer";
inline constexpr const char* CertificateWrongName = "wrong name";
inline constexpr const char* CertificateExpired = "expired";
inline constexpr const char* CertificateNotYetValid = "not yet valid";
inline constexpr const char* CertificatePinMismatch = "does not match the pinned fingerprint";
// Has to be formatted before it serves as a reason: put into CertificateNotTrusted as it stands,
// its %s would be printed literally.
inline constexpr const char* CertificateInvalid = "invalid: %s";

// SSH and SFTP.
inline constexpr const char* HostKeyUnknown =
    "Host key not trusted: the server is not in known_hosts. Its fingerprint is %s";
// ESshHostKeyError chooses between this and HostKeyUnknown with the same single argument, so both
// must keep exactly one %s.
inline constexpr const char* HostKeyChanged =
    "WARNING: the server's identity changed: its host key %s is not the one known for it. "
    "Someone may be answering in its place; the key was refused";
inline constexpr const char* SshEstablished = "SSH session established: %s, %s";
inline constexpr const char* SshHostKeyTrusted = "Host key trusted: %s %s";
inline constexpr const char* SftpNotAFolder = "Not a folder";
inline constexpr const char* SshFailed = "SSH error: %s";
// One %s stands for all the methods tried, so a list must be joined into one string first.
inline constexpr const char* SshAuthenticationFailed = "Authentication failed (tried: %s)";
inline constexpr const char* SshBadPrivateKey = "Cannot read the private key \"%s\" (missing, not OpenSSH format, or a wrong passphrase)";
inline constexpr const char* SftpStatus = "%s: %s";
inline constexpr const char* SftpMalformedReply = "Malformed SFTP reply";
// SFTP lengths are unsigned 32-bit numbers, while %d takes an int, so the argument must not exceed
// 2147483647.
inline constexpr const char* SftpReplyTooLarge = "SFTP reply too large (%d bytes)";
inline constexpr const char* SftpVersionUnsupported = "The server speaks SFTP version %d; version 3 is needed";
inline constexpr const char* SftpChannelClosed = "The server closed the SFTP channel";
inline constexpr const char* SftpUnexpectedReply = "Unexpected SFTP reply type %d";

// Connection layer.
inline constexpr const char* FileNotFound = "File \"%s\" not found";
inline constexpr const char* OnlyOneAntiFreeze = "Only one TIdAntiFreeze can exist per application.";

// Runtime library.
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
// A size_t index must be cast to int first, as %d reads an int.
inline constexpr const char* ListIndexError = "List index out of bounds (%d)";
// This and the two patterns below take the file name first, then the system's text: "Cannot create
// file "a.txt". Permission denied".
inline constexpr const char* CannotCreateFile = "Cannot create file \"%s\". %s";
inline constexpr const char* CannotOpenFile = "Cannot open file \"%s\". %s";
inline constexpr const char* CannotWriteFile = "Cannot write to file \"%s\". %s";

}  // namespace RSText
