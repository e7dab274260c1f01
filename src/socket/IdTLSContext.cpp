#include "socket/IdTLSContext.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "socket/IdIOHandlerTLS.h"
#include "socket/IdTLSCertificate.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// The records that OpenSSL reads ahead in one go: a few full records per receive.
constexpr size_t kReadBufferLength = 4 * (SSL3_RT_MAX_PLAIN_LENGTH + SSL3_RT_MAX_ENCRYPTED_OVERHEAD);

std::string Normalized(const std::string& fingerprint)
{
    std::string normalized;
    if (!fingerprint.empty() && !NormalizeFingerprint(fingerprint, normalized))
        throw EIdTLSError(Format(RSText::TLSBadFingerprint, fingerprint));
    return normalized;
}

std::string LastOpenSslError()
{
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason ? reason : "unknown error";
}

}  // namespace

TIdTLSContext::TIdTLSContext(const TIdTLSTrust& trust)
    : pin_(Normalized(trust.Pin)), trustedOnce_(Normalized(trust.TrustedOnce))
{
    context_.reset(SSL_CTX_new(TLS_client_method()));
    if (!context_)
        throw EIdTLSError(Format(RSText::TLSFailed, LastOpenSslError()));
    SSL_CTX* context = context_.get();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, TLS1_3_VERSION);
    // A server may not renegotiate in the middle of a transfer.
    SSL_CTX_set_options(context, SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
    // Writes retry with the same bytes from the connection's own buffer, which may move.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_read_ahead(context, 1);
    SSL_CTX_set_default_read_buffer_len(context, kReadBufferLength);
    // Sessions are kept by each connection itself (the newest one), never in a shared cache.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_sess_set_new_cb(context, &TIdIOHandlerTLS::KeepNewSession);

    if (SSL_CTX_set_default_verify_paths(context) != 1)
        ERR_clear_error();  // no system store: only the CA file and the pins can be trusted
    if (!trust.CAFile.empty() && SSL_CTX_load_verify_locations(context, trust.CAFile.c_str(), nullptr) != 1)
        throw EIdTLSError(Format(RSText::TLSBadCAFile, trust.CAFile, LastOpenSslError()));
}

TIdTLSContext::~TIdTLSContext() = default;
