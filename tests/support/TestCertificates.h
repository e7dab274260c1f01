#pragma once

// A certificate authority of the tests' own, made fresh in a folder, with the server certificates
// that trust decisions are tested on. Keys are P-256, quick to make. The files are PEM:
//
//     TempDir folder;
//     TestCertificates pki(folder.Path());
//     client trust: pki.CAFile(); server: pki.Good().certificate and pki.Good().key

#include <openssl/types.h>

#include <string>

class TestCertificates {
public:
    struct Server {
        std::string certificate;  // PEM file of the certificate
        std::string key;          // PEM file of its private key
        std::string fingerprint;  // SHA-256, upper-case pairs joined by ':'
        std::string subject;      // its common name
    };

    // Throws std::runtime_error when a certificate cannot be made or written.
    explicit TestCertificates(const std::string& folder);

    const std::string& CAFile() const { return caFile_; }
    // Names localhost and 127.0.0.1, signed by the authority, valid from yesterday for a year.
    const Server& Good() const { return good_; }
    // The same names and authority, but it ended yesterday.
    const Server& Expired() const { return expired_; }
    // Signed by the authority, valid, but it names only other.example.
    const Server& WrongName() const { return wrongName_; }
    // Names localhost and 127.0.0.1, valid, signed by itself: no authority vouches for it.
    const Server& SelfSigned() const { return selfSigned_; }

private:
    std::string caFile_;
    Server good_;
    Server expired_;
    Server wrongName_;
    Server selfSigned_;
};

// A server-side OpenSSL context with the certificate, limited to TLS 1.2 or 1.3 when maxVersion is
// TLS1_2_VERSION or TLS1_3_VERSION (0: both). It keeps sessions so that clients can resume them,
// and its tickets tell which connection issued them (TlsServerEnd::TagSessions).
// The caller frees it with SSL_CTX_free.
SSL_CTX* NewServerTlsContext(const TestCertificates::Server& server, int maxVersion = 0);
