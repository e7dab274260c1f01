/*
 * Builds a small certificate authority in memory, signs server certificates with it and writes
 * them as PEM files, then loads such a pair into an OpenSSL server context. The constructor makes
 * the authority first, because its key and name sign the later certificates; a recipe describes
 * each certificate and Make turns it into a signed X509. The authority's private key lives only as
 * long as the constructor runs and is not written to the folder. OpenSSL failures go through Fail,
 * which throws, so unique_ptr deleters release what was already built.
 */
#include "support/TestCertificates.h"

#include "support/TlsServerEnd.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace {

constexpr long kDay = 24 * 60 * 60;

struct FreeKey {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct FreeCertificate {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, FreeKey>;
using Certificate = std::unique_ptr<X509, FreeCertificate>;

[[noreturn]] void Fail(const std::string& what)
{
    // ERR_get_error takes the oldest entry off OpenSSL's error queue, usually the first cause of
    // the failure. The text is cut to fit the buffer.
    char text[256] = "";
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    throw std::runtime_error("test certificates: " + what + ": " + text);
}

Key NewKey()
{
    Key key(EVP_EC_gen("P-256"));
    if (!key)
        Fail("EVP_EC_gen");
    return key;
}

// Adds one extension from its textual value. The context gives OpenSSL both certificates, since
// some values, such as the "hash" key identifier, are computed from a certificate and not read
// from the text.
void AddExtension(X509* certificate, X509* issuer, int id, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, id, value);
    // Position -1 appends the extension. X509_add_ext stores a copy, so the original is freed
    // below.
    if (!extension || X509_add_ext(certificate, extension, -1) != 1)
        Fail("extension");
    X509_EXTENSION_free(extension);
}

struct Recipe {
    std::string commonName;
    // Must be set unless authority is true: Make passes it straight to OpenSSL for a server
    // certificate.
    const char* names = nullptr;  // subjectAltName, none for an authority
    bool authority = false;
    // -kDay is -86400 seconds: valid since yesterday, so a small clock difference does not matter.
    long fromSeconds = -kDay;     // validity, relative to now
    long toSeconds = 365 * kDay;
};

// Signs with the issuer's key; a certificate without issuer signs itself.
Certificate Make(const Recipe& recipe, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey)
{
    // Counts across the whole process, so certificates from several TestCertificates objects also
    // get different serial numbers under the same authority name.
    static long serial = 1;
    Certificate certificate(X509_new());
    X509* c = certificate.get();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(c, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
    X509_gmtime_adj(X509_getm_notBefore(c), recipe.fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(c), recipe.toSeconds);
    X509_set_pubkey(c, key);
    // This pointer refers to the name inside the certificate, so the entries added below change
    // the certificate directly.
    X509_NAME* name = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Remessor tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(recipe.commonName.c_str()), -1, -1, 0);
    // A self-signed certificate copies its own subject as issuer, so this has to follow the name
    // entries above.
    X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : c;
    if (recipe.authority) {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
        AddExtension(c, signer, NID_subject_alt_name, recipe.names);
    }
    // The identifier is a hash of the public key, so X509_set_pubkey must have run before.
    AddExtension(c, signer, NID_subject_key_identifier, "hash");
    // Signing comes last, because the signature covers all fields set above. X509_sign returns the
    // signature's size, or 0 on failure.
    if (X509_sign(c, issuer ? issuerKey : key, EVP_sha256()) == 0)
        Fail("X509_sign");
    return certificate;
}

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

std::unique_ptr<FILE, FileCloser> Open(const std::string& path)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "w"));
    if (!file)
        throw std::runtime_error("test certificates: cannot write " + path);
    return file;
}

std::string Fingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    std::string text;
    // Room for a colon, two hex digits and the terminator. The bytes 0x0A, 0xFF give "0A:FF"; a
    // full SHA-256 digest gives 32 pairs and 31 colons, 95 characters.
    char pair[4];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
        text += pair;
    }
    return text;
}

TestCertificates::Server Write(const std::string& folder, const std::string& label, X509* certificate,
                               EVP_PKEY* key, const std::string& commonName)
{
    TestCertificates::Server server {folder + "/" + label + ".crt", folder + "/" + label + ".key",
                                     Fingerprint(certificate), commonName};
    // The temporary from Open lasts until the end of the condition, so the file is flushed and
    // closed before the next step.
    if (PEM_write_X509(Open(server.certificate).get(), certificate) != 1)
        Fail("PEM_write_X509");
    // Without a cipher the key is stored unencrypted, so loading it asks for no passphrase.
    if (PEM_write_PrivateKey(Open(server.key).get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        Fail("PEM_write_PrivateKey");
    return server;
}

}  // namespace

TestCertificates::TestCertificates(const std::string& folder)
{
    const Key authorityKey = NewKey();
    const Certificate authority =
        Make({"Remessor Test CA", nullptr, true, -kDay, 3650 * kDay}, authorityKey.get(), nullptr, nullptr);
    caFile_ = folder + "/ca.crt";
    if (PEM_write_X509(Open(caFile_).get(), authority.get()) != 1)
        Fail("PEM_write_X509");

    const char* local = "DNS:localhost,IP:127.0.0.1";
    // Gives each server a key of its own. Self-signed ones pass no issuer to Make; the others are
    // signed with the authority's key.
    const auto make = [&](const std::string& label, const Recipe& recipe, bool selfSigned) {
        const Key key = NewKey();
        const Certificate certificate = selfSigned ? Make(recipe, key.get(), nullptr, nullptr)
                                                   : Make(recipe, key.get(), authority.get(), authorityKey.get());
        return Write(folder, label, certificate.get(), key.get(), recipe.commonName);
    };
    good_ = make("good", {"localhost", local}, false);
    // Valid from 30 days ago until one day ago, so expiry is the only difference from the good
    // one.
    expired_ = make("expired", {"localhost", local, false, -30 * kDay, -kDay}, false);
    wrongName_ = make("wrong-name", {"other.example", "DNS:other.example"}, false);
    selfSigned_ = make("self-signed", {"localhost", local}, true);
}

SSL_CTX* NewServerTlsContext(const TestCertificates::Server& server, int maxVersion)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        Fail("SSL_CTX_new");
    // With a version given, minimum and maximum are equal and only that version is negotiated.
    // With 0 the minimum is TLS 1.2 and the maximum is the highest the library supports.
    SSL_CTX_set_min_proto_version(context, maxVersion ? maxVersion : TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(context, maxVersion);
    if (SSL_CTX_use_certificate_file(context, server.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, server.key.c_str(), SSL_FILETYPE_PEM) != 1) {
        // Fail does not return, so the context must be freed before it.
        SSL_CTX_free(context);
        Fail("server certificate");
    }
    static const unsigned char kSessionContext[] = "remessor-tests";
    // Sessions are resumed only under the same context id. The length leaves out the terminating
    // NUL: 14 bytes.
    SSL_CTX_set_session_id_context(context, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_SERVER);
    TlsServerEnd::TagSessions(context);
    return context;
}
