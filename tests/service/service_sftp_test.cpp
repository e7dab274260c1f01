// remessor-service over SFTP against a real OpenSSH server: the window's keys (protocolo,
// chave_privada, chave_servidor), the user's known_hosts honoured, and a host key it cannot trust
// failing the round with its fingerprint in the log, never a question.

#include "service/ServiceTestSupport.h"
#include "sftp/SftpTestSupport.h"
#include "support/OpenSshServer.h"
#include "support/SshKeys.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Runs one service round per case against a local OpenSSH server and compares exit status, log and
// remote file with what the case expects. The fixture authorizes the client key and makes the
// destination folder before a test begins. Each case then clears what the one before left, sets up
// known_hosts and the pin, and only after that starts the service.
class ServiceSftpTest : public ServiceTest {
protected:
    ServiceSftpTest()
    {
        sshd.Authorize(key.publicFile);
        fs::create_directory(sshRoot.File("notas"));
    }

    void WriteSftpSettings(const std::string& hostKeyPin)
    {
        // The password is empty, so the private key is the only credential given. The remote path
        // is the absolute, symlink-free path of sshRoot.
        WriteSettings({{"LOGIN", "ftp", "127.0.0.1:" + std::to_string(sshd.Port())},
                       {"LOGIN", "login", sshd.User()},
                       {"LOGIN", "senha", ""},
                       {"LOGIN", "tls", "S"},  // FTP's: passed over
                       {"LOGIN", "protocolo", "SFTP"},
                       {"LOGIN", "chave_privada", key.privateFile},
                       {"LOGIN", "chave_servidor", hostKeyPin},
                       {"ARQUIVO", "caminhoFTP", fs::canonical(sshRoot.Path()).string() + "/notas/"}});
    }

    ScopedSshHome home;  // inherited by the service: its ~/.ssh/known_hosts
    TempDir sshFolder;
    TempDir sshRoot;
    // Takes both folders' paths, so it must stay declared after them; being destroyed in reverse
    // order, it also goes before they do.
    OpenSshServer sshd {sshFolder.Path(), sshRoot.Path()};
    SshKey key = MakeSshKey(sshFolder.Path(), "client", "ed25519");
};

TEST_F(ServiceSftpTest, RoundDeliversOverSftpOrFailsWithTheHostKeysFingerprint)
{
    const std::string fingerprint = Fingerprint(sshd.HostKey().publicFile);
    const struct {
        const char* what;
        bool known;       // the server in the user's known_hosts
        std::string pin;  // chave_servidor
        std::string logged;  // a line of the log
        bool delivered;
    } cases[] = {
        {"unknown", false, "",
         "rodada falhou: chave SSH do servidor desconhecida (não consta em ~/.ssh/known_hosts nem foi confiada). "
         "Impressão digital: " + fingerprint + "\n",
         false},
        {"pinned", false, fingerprint, "SFTP, chave do servidor " + fingerprint + ", login com a chave ", true},
        {"in known_hosts", true, "", "SFTP, chave do servidor conforme ~/.ssh/known_hosts", true},
    };
    // Written once and sent by both delivering cases, so the round must leave it in place. At
    // 300000 bytes it exceeds OpenSSH's 256 KB limit on one SFTP message and has to cross in
    // several writes.
    local.Write("a-nfe.xml", std::string(300000, 'n'));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A known_hosts left by another case would make the server trusted here too. Removing a
        // file that does not exist is no error.
        fs::remove(home.KnownHosts());
        fs::remove(sshRoot.File("notas/a-nfe.xml"));
        if (c.known)
            std::ofstream(home.KnownHosts()) << KnownHostsLine("127.0.0.1", sshd.Port(), sshd.HostKey().publicFile) << "\n";
        WriteSftpSettings(c.pin);

        const ServiceOutcome outcome = RunOnce({"-v"});

        EXPECT_EQ(outcome.status, c.delivered ? 0 : 1) << outcome.err;
        EXPECT_NE(outcome.err.find(c.logged), std::string::npos) << outcome.err;
        EXPECT_EQ(fs::exists(sshRoot.File("notas/a-nfe.xml")), c.delivered);
        if (c.delivered) {
            EXPECT_EQ(TempDir::Read(sshRoot.File("notas/a-nfe.xml")), std::string(300000, 'n'));
            const std::vector<TJournalRow> rows = JournalRows();
            // Stops here on an empty journal, since back() on an empty vector is undefined.
            ASSERT_FALSE(rows.empty());
            EXPECT_EQ(rows.back().server, "sftp://127.0.0.1:" + std::to_string(sshd.Port()));
        }
    }
}

}  // namespace
