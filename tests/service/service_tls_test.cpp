// remessor-service over FTP over TLS: the same two keys as the window, the pin trusted without any
// prompt, and a certificate it cannot trust failing the round with its fingerprint in the log.

#include "service/ServiceTestSupport.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Runs single rounds of the service against an FTP server that insists on TLS and presents a
// self-signed certificate. One test pins that certificate and expects the file to arrive intact;
// the other gives no pin or a wrong one and expects status 1, a logged fingerprint and nothing on
// the server. Both also check that the password stays out of the log.
class ServiceTlsTest : public ServiceTest {
protected:
    TempDir certificates;
    // Takes the folder's path and supplies the server's certificate and key, so the three members
    // must keep this order.
    TestCertificates pki {certificates.Path()};
    // Refuses logins and transfers without TLS; its certificate is signed by nobody the system knows.
    PyFtpServer tlsServer {root.Path(), "remessor", "s3cret pass", 0, 0,
                           PyFtpTls {pki.SelfSigned().certificate, pki.SelfSigned().key, true}};
};

TEST_F(ServiceTlsTest, PinnedCertificateDeliversOverTls)
{
    std::string content(200000, '\0');
    // i * 7 alone would repeat every 256 bytes; i / 251 shifts the pattern, so byte 0 is 0 and
    // byte 256 is 1793 mod 256 = 1. Line-end bytes occur too (byte 38 is 10, byte 75 is 13), so a
    // transfer that converted line ends would show.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    local.Write("a-nfe.xml", content);
    WriteSettings({{"LOGIN", "tls", "S"}, {"LOGIN", "certificado", pki.SelfSigned().fingerprint}}, &tlsServer);

    const ServiceOutcome outcome = RunOnce({"-v"});

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print 200000 binary bytes.
    EXPECT_TRUE(TempDir::Read(root.File("notas/a-nfe.xml")) == content);
    EXPECT_NE(outcome.err.find("; TLS: obrigatório, certificado " + pki.SelfSigned().fingerprint + "\n"),
              std::string::npos)
        << outcome.err;
    // The text stops after the dot, so TLS 1.2 and 1.3 both match.
    EXPECT_NE(outcome.err.find("conexão: TLS session established: TLSv1."), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find(tlsServer.Password()), std::string::npos);
}

TEST_F(ServiceTlsTest, UntrustedCertificateFailsTheRoundWithItsFingerprint)
{
    const struct {
        const char* what;
        std::string pin;
        std::string logged;
    } cases[] = {
        {"no pin", "",
         "rodada falhou: certificado do servidor não confiável (emitido por uma autoridade desconhecida ou pelo "
         "próprio servidor). Impressão digital SHA-256: " + pki.SelfSigned().fingerprint + "\n"},
        {"another certificate pinned", pki.Good().fingerprint,
         "rodada falhou: o certificado do servidor mudou: impressão digital SHA-256 " + pki.SelfSigned().fingerprint +
             ", e a confiada era " + pki.Good().fingerprint + "."},
    };
    // Written once for both cases: neither round delivers it, so nothing needs clearing between
    // them.
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings({{"LOGIN", "tls", "S"}, {"LOGIN", "certificado", c.pin}}, &tlsServer);

        const ServiceOutcome outcome = RunOnce();

        EXPECT_EQ(outcome.status, 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.logged), std::string::npos) << outcome.err;
        EXPECT_FALSE(fs::exists(root.File("notas/a-nfe.xml")));
        EXPECT_EQ(outcome.err.find(tlsServer.Password()), std::string::npos);
    }
}

}  // namespace
