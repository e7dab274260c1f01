// The window over FTP over TLS against pyftpdlib's TLS handler: the certificate dialog and what
// each of its answers leaves behind, the pin kept in ConfigFTP.ini, ticks that never ask, and the
// log saying whether the connection is protected.

#include "ConsoleTestSupport.h"
#include "app/CertificateDialog.h"
#include "settings/Settings.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>

namespace {

using Names = std::vector<std::string>;

class WindowTls : public ConsoleTest {
protected:
    // pyftpdlib refusing anything without TLS, with a certificate that no system authority signed.
    void StartTlsServer(const TestCertificates::Server& certificate, bool required = true)
    {
        server = std::make_unique<PyFtpServer>(remote, "remessor", "s3cret pass", 0, 0,
                                               PyFtpTls {certificate.certificate, certificate.key, required});
    }
    void WriteLogin(const std::string& lines) const { dir.Write("ConfigFTP.ini", "[LOGIN]\r\n" + lines); }
    std::string Stored(const char* key) const { return ReadSetting(dir.File("ConfigFTP.ini"), "LOGIN", key); }

    // Clicks "Conectar" and waits until the operation has ended or asks about a certificate.
    TCertificateDialog* ConnectAsking()
    {
        FillAccount(*server);
        Press("btbtnConecta");
        EXPECT_TRUE(ProcessEventsUntil([&] { return OpenDialog() || !window->OperationRunning(); }));
        return OpenDialog();
    }
    // The certificate dialog on view; one answered before may wait for its deletion.
    TCertificateDialog* OpenDialog() const
    {
        for (TCertificateDialog* dialog : window->findChildren<TCertificateDialog*>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }
    // Answers the dialog with one of its buttons and waits for the operation to end.
    void Answer(TCertificateDialog* dialog, const char* button) const
    {
        FindControl<QPushButton>(*dialog, button)->click();
        WaitForOperationEnd();
    }
    static std::string Shown(const TCertificateDialog& dialog, const char* label)
    {
        return FindControl<QLabel>(dialog, label)->text().toStdString();
    }
    // The fingerprint as the dialog shows it: two rows of sixteen pairs.
    static std::string InRows(const std::string& fingerprint)
    {
        std::string rows = fingerprint;
        rows[16 * 3 - 1] = '\n';
        return rows;
    }
    bool Logged(const std::string& start) const
    {
        const Names lines = Log();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    TempDir certificates;
    TestCertificates pki {certificates.Path()};
};

TEST_F(WindowTls, OnlyThisTimeConnectsProtectedAndABatchArrivesWhole)
{
    const std::string a = BinaryContent(300000, 7);
    dir.Write("local/a.xml", a);
    dir.Write("local/b.xml", "<nfe>b</nfe>");
    WriteLogin("tls=S\r\n");
    StartTlsServer(pki.SelfSigned());
    OpenWindow();

    TCertificateDialog* dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    // While the operator decides, the window is disconnected and runs nothing else.
    EXPECT_EQ(Look(), kDisconnectedLook);
    EXPECT_TRUE(window->OperationRunning());
    EXPECT_EQ(dialog->windowTitle(), "Certificado do servidor");
    EXPECT_EQ(Shown(*dialog, "lblAviso"), "O certificado do servidor não é confiável.");
    EXPECT_NE(Shown(*dialog, "lblEmitidoPara").find(pki.SelfSigned().subject), std::string::npos);
    EXPECT_EQ(Shown(*dialog, "lblMotivo"), "emitido por uma autoridade desconhecida ou pelo próprio servidor");
    EXPECT_EQ(Shown(*dialog, "lblImpressao"), InRows(pki.SelfSigned().fingerprint));
    EXPECT_NE(Shown(*dialog, "lblValidade").find("UTC até "), std::string::npos);

    Answer(dialog, "btnSoDestaVez");
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_TRUE(Logged("Conexão protegida (TLS 1."));
    EXPECT_EQ(LastLog(), "Conectado...");

    Select(LocalList(), {"a.xml", "b.xml"});
    Click("btbtnEnvia");
    EXPECT_TRUE(TempDir::Read(RemoteFile("a.xml")) == a);
    EXPECT_EQ(TempDir::Read(RemoteFile("b.xml")), "<nfe>b</nfe>");
    EXPECT_EQ(LastLog(), "2 Arquivo(s) Enviado(s)");
    EXPECT_EQ(SortedRemote(), (Names {"a.xml", "b.xml"}));

    // Only this time: the next connect asks again, and nothing was stored.
    Click("btbtnConecta");
    dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    Answer(dialog, "btnCancelar");
    ASSERT_TRUE(window->close());
    EXPECT_EQ(Stored("certificado"), "");
    EXPECT_EQ(Stored("tls"), "S");
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(WindowTls, CancelStaysDisconnectedAndSaysSo)
{
    WriteLogin("tls=S\r\n");
    StartTlsServer(pki.Good());  // the tests' own authority is not the system's
    OpenWindow();

    TCertificateDialog* dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    // Enter and Esc both refuse: trusting takes a deliberate choice.
    QTest::keyClick(dialog, Qt::Key_Return);
    WaitForOperationEnd();
    EXPECT_EQ(Look(), kDisconnectedLook);
    EXPECT_EQ(LastLog(), "Não conectado: o certificado do servidor não foi aceito.");
    EXPECT_EQ(Remote(), Names{});

    dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    QTest::keyClick(dialog, Qt::Key_Escape);
    WaitForOperationEnd();
    EXPECT_EQ(Look(), kDisconnectedLook);

    // Closing the window while it asks refuses the certificate, then closes.
    ASSERT_NE(ConnectAsking(), nullptr);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(ProcessEventsUntil([this] { return closedSignals == 1; }));
    EXPECT_EQ(OpenDialog(), nullptr);
    EXPECT_EQ(notifier.errorReports, Names{});
    EXPECT_EQ(Stored("certificado"), "");
    EXPECT_EQ(Stored("tls"), "S");
}

TEST_F(WindowTls, TrustAlwaysStoresThePinAndLaterConnectsAskNothing)
{
    dir.Write("remote/x.xml", "x");
    WriteLogin("tls=S\r\n");
    StartTlsServer(pki.SelfSigned());
    OpenWindow();

    TCertificateDialog* dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    Answer(dialog, "btnConfiarSempre");
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(Remote(), Names {"x.xml"});
    // Stored at once, not only at close: the service reads the same file.
    EXPECT_EQ(Stored("certificado"), pki.SelfSigned().fingerprint);

    Click("btbtnConecta");
    EXPECT_EQ(ConnectAsking(), nullptr);
    EXPECT_EQ(Look(), kConnectedLook);
    ASSERT_TRUE(window->close());

    OpenWindow();
    EXPECT_EQ(ConnectAsking(), nullptr);
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_TRUE(Logged("Conexão protegida (TLS 1."));
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(WindowTls, ChangedCertificateIsAWarningNeverASilentTrust)
{
    const std::string old = pki.Good().fingerprint;
    WriteLogin("tls=S\r\ncertificado=" + old + "\r\n");
    StartTlsServer(pki.SelfSigned());
    OpenWindow();

    TCertificateDialog* dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Shown(*dialog, "lblAviso"), "O certificado do servidor mudou.");
    EXPECT_EQ(Shown(*dialog, "lblImpressao"), InRows(pki.SelfSigned().fingerprint));
    EXPECT_EQ(Shown(*dialog, "lblImpressaoAnterior"), InRows(old));
    Answer(dialog, "btnCancelar");
    EXPECT_EQ(Look(), kDisconnectedLook);
    EXPECT_EQ(Stored("certificado"), old);

    // Once, the old pin stays; always, the new one takes its place.
    dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    Answer(dialog, "btnSoDestaVez");
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(Stored("certificado"), old);
    Click("btbtnConecta");
    dialog = ConnectAsking();
    ASSERT_NE(dialog, nullptr);
    Answer(dialog, "btnConfiarSempre");
    EXPECT_EQ(Look(), kConnectedLook);
    EXPECT_EQ(Stored("certificado"), pki.SelfSigned().fingerprint);
}

TEST_F(WindowTls, TickAgainstAnUntrustedCertificateOpensNoDialogAndNotifies)
{
    WriteLogin("tls=S\r\n");
    StartTlsServer(pki.SelfSigned());
    OpenWindow();
    FillAccount(*server);
    int boxes = 0;
    QObject::connect(window.get(), &TF_FTP::OperationEnded,
                     [&boxes] { boxes += QApplication::activeModalWidget() ? 1 : 0; });

    Tick();

    EXPECT_TRUE(window->findChildren<TCertificateDialog*>().isEmpty());
    EXPECT_EQ(boxes, 0);
    EXPECT_EQ(Look(), kDisconnectedLook);
    const std::string refusal = "certificado do servidor não confiável (emitido por uma autoridade desconhecida ou "
                                "pelo próprio servidor). Impressão digital SHA-256: " +
                                pki.SelfSigned().fingerprint;
    const std::string failure = "Não foi possível conectar a 127.0.0.1:" + std::to_string(server->Port()) + ": " + refusal;
    EXPECT_EQ(notifier.notifications, Names {"Envio automático falhou: " + failure});
    ASSERT_TRUE(IsBatchTime(LastLog())) << LastLog();
    EXPECT_EQ(LastLog().substr(9), "Falha no envio automático: " + failure);
    EXPECT_EQ(notifier.errorReports, Names{});
}

TEST_F(WindowTls, LogSaysWhetherTheConnectionIsProtected)
{
    const struct {
        const char* login;
        bool serverTls;
        const char* line;  // before "Conectado..."; none: the greeting's
    } cases[] = {
        // Settings of an older version: plain FTP, as before, even where the server offers TLS.
        {"", true, nullptr},
        {"tls=A\r\n", false, "Conexão sem proteção: o servidor não oferece TLS."},
        {"tls=A\r\n", true, "Conexão protegida (TLS 1."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.login) + (c.serverTls ? " against TLS" : " against plain FTP"));
        const std::string pin = "certificado=" + pki.Good().fingerprint + "\r\n";
        WriteLogin(c.login + pin);
        if (c.serverTls)
            StartTlsServer(pki.Good(), false);
        else
            StartServer();
        OpenWindow();
        EXPECT_EQ(ConnectAsking(), nullptr);
        EXPECT_EQ(Look(), kConnectedLook);
        const Names lines = Log();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), "Conectado...");
        if (c.line)
            EXPECT_EQ(lines[lines.size() - 2].rfind(c.line, 0), 0u) << lines[lines.size() - 2];
        else
            EXPECT_FALSE(Logged("Conexão"));
        window.reset();
        server.reset();
    }
}

}  // namespace
