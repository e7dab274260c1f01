#pragma once

// OpenSSL handles held by std::unique_ptr, each freed by the library's own function for its type:
//
//     TOpenSslPtr<SSL_CTX, SSL_CTX_free> context(SSL_CTX_new(TLS_client_method()));

#include <memory>

template <auto Free>
struct TOpenSslFree {
    template <typename Handle>
    void operator()(Handle* handle) const
    {
        Free(handle);
    }
};

template <typename Handle, auto Free>
using TOpenSslPtr = std::unique_ptr<Handle, TOpenSslFree<Free>>;
