// remessor-service as an operator without a window uses it: quiet rounds for cron, the password
// stored from standard input, usage errors that name the fault, and the history of the journal.

#include "service/ServiceTestSupport.h"
#include "common/DateTime.h"
#include "delivery/journal/JournalCsv.h"
#include "delivery/journal/JournalHistory.h"
#include "delivery/journal/SqliteDatabase.h"
#include "support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <csignal>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Splits at '\n' only: a closing line end adds no empty last line, and empty text gives no lines.
// A '\r' stays at the end of its line, which lets the password test compare the file's line ends
// too.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// "AAAA-MM-DD" of the day `fromToday` days from today, local time.
std::string IsoDay(int fromToday)
{
    // Moves the clock by 86400 seconds a day, so -1 gives yesterday and 1 tomorrow, then breaks
    // the result down in local time.
    const std::time_t when = std::time(nullptr) + static_cast<std::time_t>(fromToday) * 86400;
    std::tm local {};
    localtime_r(&when, &local);
    // Ten characters and the closing zero fit with room to spare.
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// Adds the two operator commands, the history and the storing of a password, to the base fixture's
// rounds. Each run is a process of its own, so state passes between runs only through the settings
// file, the password key, the journal and the folders. The constructor writes no settings: a test
// calls WriteSettings before any run that reads them.
class ServiceCliTest : public ServiceTest {
protected:
    std::string JournalPath() const { return data.File("remessor/entregas.sqlite"); }

    // Passes the settings path and --historico first, then the arguments, and waits for the end as
    // Run does. It asks for no delivery, so it can run beside a service from Start.
    ServiceOutcome History(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> all {"-c", SettingsPath(), "--historico"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        return Run(all);
    }

    // Like Run, but with `input` handed to the process. The streams are read after Wait; a process
    // that outlasts the minute leaves `status` empty, which equals no expected exit code.
    ServiceOutcome SetPassword(const std::string& input)
    {
        ChildProcess service(Program(), {"-c", SettingsPath(), "--definir-senha"}, Environment(), input);
        ServiceOutcome outcome;
        outcome.status = service.Wait(60s);
        outcome.err = service.Error();
        outcome.out = service.Output();
        return outcome;
    }
};

TEST_F(ServiceCliTest, OnceSaysNothingWhenNothingIsToBeDoneAndStillSaysWhatFailed)
{
    // Five bytes of opening tag, one of text and six of closing tag: the 12 bytes reported below.
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    // With only new files sent, the second run has nothing to do although the file is still in the
    // folder.
    WriteSettings({{"ENVIO", "somente_novos", "S"}});
    const ServiceOutcome delivered = RunOnce();
    EXPECT_EQ(delivered.status, 0) << delivered.err;
    EXPECT_EQ(delivered.err, "enviado a-nfe.xml (12 bytes)\nrodada encerrada: 1 enviado(s), 0 falha(s), 0 adiado(s)\n");

    // Delivered unchanged already, and an empty folder: nothing for cron to mail.
    const ServiceOutcome unchanged = RunOnce();
    EXPECT_EQ(unchanged.status, 0);
    EXPECT_EQ(unchanged.err, "");
    EXPECT_EQ(unchanged.out, "");
    // The unchanged file was one way to have nothing to do; without it the folder itself is empty.
    fs::remove(local.File("a-nfe.xml"));
    const ServiceOutcome empty = RunOnce();
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err + empty.out, "");

    // -v: the round's own lines.
    const ServiceOutcome verbose = RunOnce({"-v"});
    EXPECT_EQ(verbose.status, 0);
    // rfind with position 0 compares at the start only, so this asks for a prefix; what follows
    // the colon is left open.
    EXPECT_EQ(verbose.err.rfind("configurações lidas de " + SettingsPath() + ": ", 0), 0u) << verbose.err;
    EXPECT_NE(verbose.err.find("\nrodada iniciada\n"), std::string::npos) << verbose.err;
    EXPECT_NE(verbose.err.find("\nrodada encerrada: 0 enviado(s), 0 falha(s), 0 adiado(s)\n"), std::string::npos);

    // A round that fails is said, with nothing to deliver too.
    WriteSettings({{"LOGIN", "ftp", "127.0.0.1:" + std::to_string(LoopbackPort(false).Port())}});
    // The folder is still empty here, so the status 1 shows that the round tries the server even
    // with no file to send.
    const ServiceOutcome down = RunOnce();
    EXPECT_EQ(down.status, 1);
    // The prefix stops at the parenthesis, leaving the detail of the refusal open.
    EXPECT_EQ(down.err.rfind("rodada falhou: conexão recusada (", 0), 0u) << down.err;
    EXPECT_EQ(Lines(down.err).size(), 1u) << down.err;
}

TEST_F(ServiceCliTest, AWrongOptionIsNamedBeforeTheUsage)
{
    WriteSettings();
    // Each case pairs the arguments with the message expected for them. The days cover a date that
    // is well formed but not in the calendar, another order of the parts, and a month without its
    // leading zero.
    const struct {
        std::vector<std::string> arguments;
        std::string said;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--once", "--interval-ms", "soon"}, "option --interval-ms: 'soon' is not a number of milliseconds above 0"},
        {{"-c"}, "option -c needs a value"},
        {{"--historico", "--dia", "2026-02-30"}, "option --dia: '2026-02-30' is not a day AAAA-MM-DD"},
        {{"--historico", "--dia", "31/12/2026"}, "option --dia: '31/12/2026' is not a day AAAA-MM-DD"},
        {{"--historico", "--dia", "2026-1-05"}, "option --dia: '2026-1-05' is not a day AAAA-MM-DD"},
        {{"--historico", "--dia"}, "option --dia needs a value"},
        {{"--dia", "2026-12-01"}, "--dia, --filtro and --csv need --historico"},
        {{"--csv"}, "--dia, --filtro and --csv need --historico"},
        {{"--historico", "--once"}, "--once, --interval-ms and -v are for delivering, not with --historico"},
        {{"--definir-senha", "--historico"}, "--definir-senha and --historico go one at a time"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        // Run passes the arguments as they stand; RunOnce would add --once and -c and so change
        // the very combinations under test.
        const ServiceOutcome outcome = Run(c.arguments);
        // A usage error ends with 2, apart from the 1 of a round that failed.
        EXPECT_EQ(outcome.status, 2);
        // The fault has to come first, then a blank line, then the usage; the rest of the usage
        // text is free to change.
        EXPECT_EQ(outcome.err.rfind("remessor-service: " + c.said + "\n\nusage: remessor-service ", 0), 0u)
            << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(ServiceCliTest, PasswordFromStandardInputIsStoredProtectedAndTheNextRoundLogsInWithIt)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    // A wrong password, written unprotected, and a section of no concern to the service, which has
    // to survive the rewrite.
    WriteSettings({{"LOGIN", "senha", "errada"}, {"OUTRA", "chave", "valor"}});
    const std::string before = TempDir::Read(SettingsPath());
    // Without this failure, the successful round at the end would not show that the new password
    // made the difference.
    ASSERT_EQ(RunOnce().status, 1);  // the password in the file is not the account's

    // From a pipe, with Windows' line end: the first line only.
    const ServiceOutcome stored = SetPassword(server.Password() + "\r\noutra linha\n");
    EXPECT_EQ(stored.status, 0) << stored.err;
    EXPECT_EQ(stored.err, "Senha gravada em " + SettingsPath() + ", protegida pela chave em " +
                              config.File("remessor/password.key") + ".\n");
    EXPECT_EQ(stored.out, "");

    const std::string after = TempDir::Read(SettingsPath());
    // The password must not be readable anywhere in the file, not just in its own key.
    EXPECT_EQ(after.find(server.Password()), std::string::npos) << after;
    const std::string sealed = ReadSetting(SettingsPath(), "LOGIN", "senha");
    EXPECT_EQ(sealed.rfind("enc1:", 0), 0u) << sealed;
    // The test process can open the value because the fixture points its own configuration folder
    // at the one the service used, so both find the same key.
    EXPECT_EQ(OpenPassword(sealed), server.Password());
    // Every other line as it was, in its place, with the file's line ends.
    std::vector<std::string> expected = Lines(before);
    // Builds the expected file from the old one by replacing the password line alone, with a '\r'
    // put back where the line had one. Comparing whole lists then catches a line lost, added or
    // moved.
    for (std::string& line : expected)
        if (line.rfind("senha=", 0) == 0)
            line = "senha=" + sealed + (line.back() == '\r' ? "\r" : "");
    EXPECT_EQ(Lines(after), expected);

    const ServiceOutcome round = RunOnce();
    EXPECT_EQ(round.status, 0) << round.err;
    EXPECT_EQ(TempDir::Read(root.File("notas/a-nfe.xml")), "<nfe>a</nfe>");
}

TEST_F(ServiceCliTest, PasswordNotReadOrNoSettingsFileChangesNothing)
{
    WriteSettings();
    const std::string before = TempDir::Read(SettingsPath());
    // Input that ends at once, and a first line that is empty: neither counts as a password.
    for (const std::string input : {"", "\n"}) {
        const ServiceOutcome outcome = SetPassword(input);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.err, "Nenhuma senha lida: nada foi gravado.\n");
    }
    EXPECT_EQ(TempDir::Read(SettingsPath()), before);

    // A mistyped path makes no file that holds only the password.
    const std::string missing = etc.File("ConfigFPT.ini");
    // Started directly, since SetPassword names the fixture's own settings file. The password
    // given is usable, so the missing file is the only reason to refuse.
    ChildProcess service(Program(), {"-c", missing, "--definir-senha"}, Environment(), std::string("segredo\n"));
    EXPECT_EQ(service.Wait(60s), 2);
    EXPECT_EQ(service.Error(), "Não foi possível ler " + missing +
                                   " (No such file or directory). Nenhuma senha foi gravada.\n");
    EXPECT_FALSE(fs::exists(missing));
}

// Typed on a terminal: a prompt, and the password not echoed back.
TEST_F(ServiceCliTest, PasswordTypedOnATerminalIsNotEchoed)
{
    WriteSettings();
    // Made before the fork: the child only sets and starts.
    std::vector<std::string> environment = Environment();
    const std::string program = Program();
    const std::string settings = SettingsPath();
    int terminal = -1;
    // The child gets the terminal as its standard input, output and error; the parent reads and
    // types at the other end. Prompt, messages and any echo therefore arrive in one stream.
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        // putenv keeps the pointer, not a copy, so the strings have to live until execl; that is
        // why `environment` is a named vector that is not const.
        for (std::string& setting : environment)
            ::putenv(setting.data());
        ::execl(program.c_str(), program.c_str(), "-c", settings.c_str(), "--definir-senha", nullptr);
        ::_exit(127);
    }
    bool reaped = false;
    // A shared_ptr runs its deleter even for a null pointer, so this cleans up when a failed
    // ASSERT leaves the test early. Once the child has been waited for, `reaped` turns it off, so
    // that neither the process number nor the descriptor is used again.
    const std::shared_ptr<void> reap(nullptr, [&](void*) {
        if (!reaped) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            ::close(terminal);
        }
    });
    std::string seen;
    // Gathers output until `text` has appeared, at most a minute. All of it stays in `seen`, so
    // the check for an echo covers everything read from the prompt on.
    const auto readUntil = [&](const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        char block[256];
        while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd wait {terminal, POLLIN, 0};
            // Waits in steps of 100 ms, so the deadline is looked at even when the child prints
            // nothing.
            if (::poll(&wait, 1, 100) <= 0)
                continue;
            const ssize_t got = ::read(terminal, block, sizeof block);
            // The child's end is closed and nothing is left to read, so the text can no longer
            // come.
            if (got <= 0)
                return false;
            seen.append(block, static_cast<size_t>(got));
        }
        return seen.find(text) != std::string::npos;
    };
    // Typing has to wait for the prompt: what is sent while the terminal still echoes would come
    // back in `seen`.
    ASSERT_TRUE(readUntil("Senha para " + SettingsPath() + ": ")) << seen;
    // The prefix is a mark that appears in no expected message, so finding it in the output can
    // only mean an echo.
    const std::string typed = "digitada-" + server.Password() + "\n";
    ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    EXPECT_TRUE(readUntil("Senha gravada em")) << seen;
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reaped = true;
    ::close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(seen.find("digitada"), std::string::npos) << seen;
    // The line end that finished the typing is not part of the password.
    EXPECT_EQ(OpenPassword(ReadSetting(SettingsPath(), "LOGIN", "senha")), "digitada-" + server.Password());
}

TEST_F(ServiceCliTest, HistoryWithoutAJournalSaysSoAndMakesNone)
{
    WriteSettings();
    const ServiceOutcome outcome = History({});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Ainda não há registro de entregas em " + JournalPath() +
                               ": nenhuma entrega foi tentada por este usuário.\n");
    EXPECT_EQ(outcome.out, "");
    // Not even the folder may appear: asking for the history must leave the data directory as it
    // was.
    EXPECT_FALSE(fs::exists(data.File("remessor")));
}

// The history while a service delivers into the same journal: the filter, the day, the CSV, and
// the password masked in an old row that repeats it.
TEST_F(ServiceCliTest, HistoryFiltersByTextAndDayAndExportsCsvWhileAServiceDelivers)
{
    local.Write("a-nfe.xml", "<nfe>a</nfe>");
    local.Write("b-nfe.xml", "<nfe>bb</nfe>");
    WriteSettings({{"ENVIO", "somente_novos", "S"}});
    ASSERT_EQ(RunOnce().status, 0);
    {
        // a went yesterday; a refusal that quotes the password was stored before replies were masked.
        TSqliteDatabase db(JournalPath(), 10000);
        // 86400000000000 nanoseconds are 86400 seconds, one day. Start and end move together, so
        // the attempt keeps its duration. The block closes both journal connections before the
        // service starts.
        db.Execute("UPDATE attempts SET started_ns = started_ns - 86400000000000, ended_ns = ended_ns - "
                   "86400000000000 WHERE remote_name = '/notas/a-nfe.xml'");
        TDeliveryJournal journal(JournalPath());
        int64_t id = 0;
        // Begin fills in `id`, and Finish closes that same row as failed, with the reply as given.
        journal.Begin({server.Host() + ":" + std::to_string(server.Port()), server.User(), "/notas/c-nfe.xml"},
                      local.File("c-nfe.xml"), {3, 1}, false, id);
        journal.Finish(id, false, "530 Senha " + server.Password() + " recusada.\r\n", "");
    }

    // Start does not wait, so from here rounds every 50 ms write to the journal while the test
    // reads it.
    auto service = Start({"--interval-ms", "50"});
    int arrived = 0;
    // Numbered names make each arrival a new file that fits the mask; `arrived` tells the end of
    // the test how many to look for.
    const auto arrive = [&] { Arrive("n" + std::to_string(++arrived) + "-nfe.xml", "<nfe>n</nfe>"); };

    arrive();
    const ServiceOutcome all = History({});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.err, "");
    const std::vector<std::string> lines = Lines(all.out);
    // The heading and three known rows; the file that just arrived may or may not be in the
    // journal yet, so the count is only a lower bound.
    ASSERT_GE(lines.size(), 4u) << all.out;
    std::string squeezed;  // the heading with its padding squeezed to one blank
    for (const char c : lines[0])
        if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
            squeezed += c;
    // Comparing without the padding keeps the check free of column widths, which may vary with the
    // rows.
    EXPECT_EQ(squeezed, "Início Resultado Arquivo remoto Tamanho Resposta do servidor Fim Servidor Usuário "
                        "Arquivo local SHA-256");
    // Newest first: c's refusal, then b and a of the first run.
    const size_t c = all.out.find("/notas/c-nfe.xml");
    const size_t b = all.out.find("/notas/b-nfe.xml");
    const size_t a = all.out.find("/notas/a-nfe.xml");
    EXPECT_TRUE(c < b && b < a) << all.out;
    // Gives an empty string when no line has the name, so a search in the result fails instead of
    // the test stopping.
    const auto lineOf = [](const std::vector<std::string>& in, const std::string& name) {
        for (const std::string& line : in)
            if (line.find(name) != std::string::npos)
                return line;
        return std::string();
    };
    EXPECT_NE(lineOf(lines, "/notas/c-nfe.xml").find(" falhou "), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("530 Senha **** recusada."), std::string::npos) << all.out;
    EXPECT_EQ(all.out.find(server.Password()), std::string::npos) << all.out;

    arrive();
    // Blanks around the filter and the case of its letters must not matter: this has to find
    // b-nfe.xml and nothing else.
    const ServiceOutcome filtered = History({"--filtro", "  B-NFE "});
    EXPECT_EQ(filtered.status, 0) << filtered.err;
    const std::vector<std::string> bOnly = Lines(filtered.out);
    ASSERT_EQ(bOnly.size(), 2u) << filtered.out;
    EXPECT_NE(bOnly[1].find(" entregue "), std::string::npos) << filtered.out;
    EXPECT_NE(bOnly[1].find("/notas/b-nfe.xml"), std::string::npos) << filtered.out;
    // The file has one letter more than the 12-byte one, so 13; the blanks around it keep the
    // number from matching inside a date or a hash.
    EXPECT_NE(bOnly[1].find("  13  "), std::string::npos) << filtered.out;

    arrive();
    // Only the row moved back above lies on this day; everything else was attempted today.
    const ServiceOutcome yesterday = History({"--dia", IsoDay(-1)});
    EXPECT_EQ(yesterday.status, 0) << yesterday.err;
    const std::vector<std::string> aOnly = Lines(yesterday.out);
    ASSERT_EQ(aOnly.size(), 2u) << yesterday.out;
    EXPECT_NE(aOnly[1].find("/notas/a-nfe.xml"), std::string::npos);
    // The filter fits every file name used here, so it is the day that leaves no rows.
    const ServiceOutcome tomorrow = History({"--dia", IsoDay(1), "--filtro", "nfe"});
    EXPECT_EQ(Lines(tomorrow.out).size(), 1u) << tomorrow.out;  // the heading only

    // The CSV is the window's export of the same rows, the password masked there too.
    arrive();
    const ServiceOutcome csv = History({"--csv", "--filtro", "notas/a-", "--dia", IsoDay(-1)});
    EXPECT_EQ(csv.status, 0) << csv.err;
    TJournalFilter aFilter;
    // Narrow enough to pick the one finished row that both readings share; files delivered between
    // the two readings cannot make them differ.
    aFilter.text = "/notas/a-";
    std::ostringstream aCsv;
    WriteJournalCsvFile(aCsv, TDeliveryJournal(JournalPath()).Rows(aFilter));
    EXPECT_EQ(csv.out, aCsv.str());
    const ServiceOutcome refusedCsv = History({"--csv", "--filtro", "recusada"});
    // The reply's own line end is kept inside the quotes, so this one field spans two lines of the
    // CSV.
    EXPECT_NE(refusedCsv.out.find(";falhou;\"530 Senha **** recusada.\r\n\";"), std::string::npos) << refusedCsv.out;
    EXPECT_EQ(refusedCsv.out.find(server.Password()), std::string::npos);

    // The service went on delivering beside every reading.
    for (int n = 1; n <= arrived; ++n)
        EXPECT_TRUE(service->WaitForError("enviado n" + std::to_string(n) + "-nfe.xml", 60s)) << service->Error();
    // A request to end is a normal end: status 0, within 20 seconds.
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(20s), 0);
    // The summary of a good round says "falha(s)", which does not contain this word, so a match
    // means a real failure.
    EXPECT_EQ(service->Error().find("falhou"), std::string::npos) << service->Error();
    EXPECT_EQ(service->Error().find("Registro de entregas"), std::string::npos) << service->Error();
}

}  // namespace
