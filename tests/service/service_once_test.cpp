// remessor-service --once, as cron runs it: the exit statuses, only-new across runs, bad usage and
// settings, and the password kept out of the log.

#include "service/ServiceTestSupport.h"
#include "support/LoopbackSockets.h"
#include "support/RandomBytes.h"
#include "support/ScriptedFtpServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Counts the lines of text that begin with start; the same words in mid-line do not count. A start
// that ends in a line break also pins the end of the line, since the comparison runs past it. An
// empty start matches every line, an empty text gives 0, and a last line without its break still
// counts.
int CountLines(const std::string& text, const std::string& start)
{
    int count = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        count += text.compare(at, start.size(), start) == 0 ? 1 : 0;
        // Without the test for npos, npos + 1 would wrap to 0 and the loop would begin again from
        // the top for ever.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

using ServiceOnceTest = ServiceTest;

// Two runs over one fixture: the first has two files to send and one the mask leaves out, the
// second finds none.
TEST_F(ServiceOnceTest, EveryQualifyingFileDeliveredThenNothingToDoBothExit0)
{
    const std::string a = RandomBytes(150000, 1);
    local.Write("a-nfe.xml", a);
    local.Write("b-nfe.xml", "<nfe>b</nfe>");
    local.Write("c.txt", "not matched by the mask");
    WriteSettings();

    const ServiceOutcome delivered = RunOnce();
    EXPECT_EQ(delivered.status, 0) << delivered.err;
    // The break put before the log lets a search for a line's start also match the very first
    // line.
    EXPECT_NE(("\n" + delivered.err).find("\nenviado a-nfe.xml (150000 bytes)\n"), std::string::npos) << delivered.err;
    EXPECT_NE(("\n" + delivered.err).find("\nenviado b-nfe.xml (12 bytes)\n"), std::string::npos) << delivered.err;
    EXPECT_NE(delivered.err.find("rodada encerrada: 2 enviado(s), 0 falha(s), 0 adiado(s)\n"), std::string::npos);
    EXPECT_EQ(delivered.out, "");
    // Compared inside EXPECT_TRUE so that a mismatch does not print 150000 random bytes into the
    // test's output.
    EXPECT_TRUE(TempDir::Read(root.File("notas/a-nfe.xml")) == a);
    EXPECT_EQ(TempDir::Read(root.File("notas/b-nfe.xml")), "<nfe>b</nfe>");
    EXPECT_FALSE(fs::exists(root.File("notas/c.txt")));
    // One row for each file sent; c.txt leaves no trace in the journal.
    EXPECT_EQ(JournalRows().size(), 2u);

    // somente_novos is not set here, so files left in the folder would be sent again and the
    // second run would not be idle.
    fs::remove(local.File("a-nfe.xml"));
    fs::remove(local.File("b-nfe.xml"));
    const ServiceOutcome nothing = RunOnce();
    EXPECT_EQ(nothing.status, 0) << nothing.err;
    // An idle round is silent, without even the closing "rodada encerrada" line.
    EXPECT_EQ(nothing.err, "");
}

// A refusal belongs to one file: the round goes on and closes with its totals, and only the exit
// status and that file's line tell of it.
TEST_F(ServiceOnceTest, OneFileRefusedByTheServerExits1WithOneLineForIt)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    local.Write("b-nfe.xml", "<nfe>b</nfe>");
    fs::create_directory(root.File("notas/b-nfe.xml"));  // the server cannot store over a folder
    WriteSettings();

    const ServiceOutcome outcome = RunOnce();
    EXPECT_EQ(outcome.status, 1);
    // "falhou " at a line's start is the line of a file; the failure of a whole round begins with
    // "rodada" and is not counted. With the next check, the single failure must be that of
    // b-nfe.xml.
    EXPECT_EQ(CountLines(outcome.err, "falhou "), 1) << outcome.err;
    EXPECT_EQ(CountLines(outcome.err, "falhou b-nfe.xml: o servidor recusou o pedido: arquivo ou pasta indisponível ("),
              1)
        << outcome.err;
    EXPECT_EQ(TempDir::Read(root.File("notas/a-nfe.xml")), "<nfe>a</nfe>");
    EXPECT_NE(outcome.err.find("rodada encerrada: 1 enviado(s), 1 falha(s), 0 adiado(s)\n"), std::string::npos);
}

// With no server the round itself fails, so the line is "rodada falhou: " and not one for each
// file.
TEST_F(ServiceOnceTest, ServerDownExits1)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    // Nothing listens on a port that was given back.
    WriteSettings({{"LOGIN", "ftp", "127.0.0.1:" + std::to_string(LoopbackPort(false).Port())}});

    const ServiceOutcome outcome = RunOnce();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(CountLines(outcome.err, "rodada falhou: "), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("rodada falhou: conexão recusada (Socket Error # 10061 Connection refused.)\n"),
              std::string::npos)
        << outcome.err;
}

// The file is seconds old and must rest for 3600, so the round puts it off. That is said in the
// log but exits 0, as waiting is normal for a file still being written.
TEST_F(ServiceOnceTest, FileNotYetStableIsNoFailure)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");  // written just now
    WriteSettings({{"ENVIO", "estavel_segundos", "3600"}});

    const ServiceOutcome outcome = RunOnce();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.err.find("adiado a-nfe.xml: ainda em gravação\n"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(root.File("notas/a-nfe.xml")));
}

// Links are judged by where they lead. Both names fit the mask, but only the one whose target lies
// in the local folder is sent, with the target's bytes under the link's name.
TEST_F(ServiceOnceTest, ALinkOutOfTheFolderIsSaidNotSentAndNoFailure)
{
    TempDir outside;
    outside.Write("password.key", "segredo");
    local.Write("nota.xml", "<nfe>a</nfe>");
    fs::create_symlink(outside.File("password.key"), local.File("chave-nfe.xml"));
    // A relative target is resolved from the link's own folder, so this leads to the nota.xml
    // beside it.
    fs::create_symlink("nota.xml", local.File("a-nfe.xml"));  // inside: goes as that file
    WriteSettings();

    const ServiceOutcome outcome = RunOnce();
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    // The text ends in a line break, so the whole line is checked, with nothing after it.
    EXPECT_EQ(CountLines(outcome.err, "ignorado chave-nfe.xml: link simbólico para fora da pasta local (" +
                                          outside.File("password.key") + "); não é enviado\n"),
              1)
        << outcome.err;
    // The ignored link counts neither as failed nor as put off, and nota.xml is not sent under its
    // own name: the one file is a-nfe.xml.
    EXPECT_NE(outcome.err.find("rodada encerrada: 1 enviado(s), 0 falha(s), 0 adiado(s)\n"), std::string::npos);
    EXPECT_EQ(TempDir::Read(root.File("notas/a-nfe.xml")), "<nfe>a</nfe>");
    EXPECT_FALSE(fs::exists(root.File("notas/chave-nfe.xml")));
    EXPECT_EQ(JournalRows().size(), 1u);
}

// ulimit -f: the journal cannot grow past the limit. The service must end its round with a word
// about it and exit, not die of SIGXFSZ without one.
TEST_F(ServiceOnceTest, UnderAFileSizeLimitItEndsWithAMessageNotASignal)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    WriteSettings();
    // Started directly, not through RunOnce, to hand the child its file-size limit.
    ChildProcess service(Program(), {"--once", "-c", SettingsPath()}, Environment(), std::nullopt,
                         {.fileSize = 4096});
    const std::optional<int> status = service.Wait(60s);
    // An empty status has no value to read, so the test must stop here before the next line
    // dereferences it.
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, -1) << "ended by a signal:\n" << service.Error();
    const std::string log = service.Error();
    // Either ending will do, as the limit may or may not spoil the round, but exactly one of them
    // must be there.
    EXPECT_EQ(CountLines(log, "rodada falhou: ") + CountLines(log, "rodada encerrada: "), 1) << log;
}

// Status 2 is for a service that could not start its work, apart from the 1 of a round that ran
// and failed. Each case also checks the words, so that a case cannot pass by failing for another
// reason.
TEST_F(ServiceOnceTest, BadUsageOrUnusableSettingsExit2)
{
    const struct {
        const char* what;
        std::vector<SettingValue> settings;  // over the usual ones
        std::vector<std::string> arguments;  // after "--once -c SETTINGS"
        const char* said;
    } cases[] = {
        {"an unknown option", {}, {"--bogus"}, "usage: remessor-service"},
        {"an interval that is no number", {}, {"--interval-ms", "soon"}, "usage: remessor-service"},
        {"-c without a file", {}, {"-c"}, "usage: remessor-service"},
        {"a settings file that is not there", {}, {"-c", "/nonexistent/ConfigFTP.ini"},
         "configurações inutilizáveis: Não foi possível ler /nonexistent/ConfigFTP.ini (No such file or directory)"},
        {"no server", {{"LOGIN", "ftp", ""}}, {}, "O servidor FTP (ftp em [LOGIN]) não foi informado"},
        {"a port out of range", {{"LOGIN", "ftp", "127.0.0.1:70000"}}, {}, "Porta inválida no servidor FTP: \"70000\""},
        {"no local folder", {{"ARQUIVO", "pastapadrao", ""}}, {}, "A pasta dos arquivos (pastapadrao em [ARQUIVO])"},
        {"a pin that is no fingerprint", {{"LOGIN", "tls", "S"}, {"LOGIN", "certificado", "74C7321"}}, {},
         "O certificado confiado (certificado em [LOGIN]) não é uma impressão digital SHA-256"},
        {"a kept SSH host key that is no fingerprint", {{"LOGIN", "protocolo", "SFTP"}, {"LOGIN", "chave_servidor", "AB:CD"}},
         {}, "A chave do servidor confiada (chave_servidor em [LOGIN]) não é uma impressão digital SHA-256 do SSH"},
        {"a protocolo that is neither FTP nor SFTP", {{"LOGIN", "protocolo", "FTPS"}}, {},
         "O protocolo \"FTPS\" (protocolo em [LOGIN]) não é FTP nem SFTP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSettings(c.settings);
        // These arguments follow the usual -c, so the case of the absent file also expects a
        // second -c to win over the first.
        const ServiceOutcome outcome = RunOnce(c.arguments);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(c.said), std::string::npos) << outcome.err;
    }
    // Help that was asked for goes to standard output with status 0, while the usage shown for a
    // mistake goes to the error output.
    const ServiceOutcome help = Run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--interval-ms MS  for tests and scripts"), std::string::npos) << help.out;
}

// As Notepad saves the file: a byte order mark before the first section, which must not hide it. A
// section header without its bracket and a key file that others may read are said, and the round
// goes on.
TEST_F(ServiceOnceTest, ByteOrderMarkIsPassedOverBrokenHeaderAndLooseKeyFileAreWarnedAbout)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    WriteSettings();
    const std::string written = TempDir::Read(SettingsPath());
    etc.Write("ConfigFTP.ini", "\xEF\xBB\xBF" + written + "[NOTAS\r\nobs=de quem mexeu\r\n");
    const int brokenLine = CountLines(written, "") + 1;
    const std::string key = config.File("remessor/password.key");
    // Mode 0640 lets the group read the key, which is enough for the warning. The key file must
    // exist by now, or chmod fails and the test stops.
    ASSERT_EQ(::chmod(key.c_str(), 0640), 0);

    const ServiceOutcome outcome = RunOnce();

    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(TempDir::Read(root.File("notas/a-nfe.xml")), "<nfe>a</nfe>");
    EXPECT_NE(("\n" + outcome.err).find("\naviso: " + SettingsPath() + ", linha " + std::to_string(brokenLine) +
                               ": \"[NOTAS\" não fecha o nome da seção com \"]\""),
              std::string::npos)
        << outcome.err;
    // Searched without a break added in front, so this warning must come after some other line of
    // the log.
    EXPECT_NE(outcome.err.find("\naviso: A chave das senhas " + key +
                               " pode ser lida ou alterada por outros usuários (permissões 0640)"),
              std::string::npos)
        << outcome.err;
}

// What is new is decided by the journal, not by what the server's folder holds: files taken away
// there stay unsent until their local copy changes.
TEST_F(ServiceOnceTest, OnlyNewSendsNothingAgainUntilAFileChanges)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    local.Write("b-nfe.xml", "<nfe>b</nfe>");
    WriteSettings({{"ENVIO", "somente_novos", "S"}});

    ASSERT_EQ(RunOnce().status, 0);
    // The receiver takes its files away; the next runs must not send them again.
    fs::remove(root.File("notas/a-nfe.xml"));
    fs::remove(root.File("notas/b-nfe.xml"));
    for (int run = 0; run < 2; ++run) {
        const ServiceOutcome again = RunOnce();
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.err, "");
    }
    EXPECT_TRUE(fs::is_empty(root.File("notas")));

    // The content grows from 12 to 23 bytes, the size the log line below must show.
    local.Write("b-nfe.xml", "<nfe>b, corrigida</nfe>");
    const ServiceOutcome changed = RunOnce();
    EXPECT_EQ(changed.status, 0);
    EXPECT_NE(("\n" + changed.err).find("\nenviado b-nfe.xml (23 bytes)\n"), std::string::npos) << changed.err;
    EXPECT_EQ(changed.err.find("enviado a-nfe.xml"), std::string::npos);
    EXPECT_EQ(TempDir::Read(root.File("notas/b-nfe.xml")), "<nfe>b, corrigida</nfe>");
    EXPECT_FALSE(fs::exists(root.File("notas/a-nfe.xml")));

    int delivered = 0;
    for (const TJournalRow& row : JournalRows())
        delivered += row.outcome == TAttemptOutcome::Delivered ? 1 : 0;
    // Two from the first run and one for the corrected b-nfe.xml; the idle runs add none, and the
    // earlier delivery of b-nfe.xml keeps its row.
    EXPECT_EQ(delivered, 3);
}

TEST_F(ServiceOnceTest, PasswordNeverInTheLogEvenVerboseOrEchoedByTheServer)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    WriteSettings();
    const ServiceOutcome verbose = RunOnce({"-v"});
    EXPECT_EQ(verbose.status, 0);
    // Shows that -v took effect; otherwise the search for the password would only cover the
    // ordinary log.
    EXPECT_NE(verbose.err.find("conexão: "), std::string::npos) << verbose.err;  // -v adds the statuses
    EXPECT_EQ(verbose.err.find(server.Password()), std::string::npos) << verbose.err;

    // A server that repeats the password in its refusal.
    ScriptedFtpServer echoing;
    echoing.Greet().Expect("USER " + server.User(), "331 Password required.");
    echoing.Expect("PASS " + server.Password(), "530 Login incorrect with password " + server.Password() + ".");
    WriteSettings({{"LOGIN", "ftp", "127.0.0.1:" + std::to_string(echoing.Port())}});
    const ServiceOutcome refused = RunOnce({"-v"});
    EXPECT_EQ(refused.status, 1);
    // Only the password is masked in the server's reply; the words around it stay, so the reason
    // can still be read.
    EXPECT_NE(refused.err.find("rodada falhou: o servidor recusou o usuário ou a senha (Login incorrect with password "
                               "****.)"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find(server.Password()), std::string::npos) << refused.err;
    // The script was played to its end, so the password was really sent and echoed. Without this,
    // its absence from the log would prove nothing.
    EXPECT_TRUE(echoing.Finished());
}

}  // namespace
