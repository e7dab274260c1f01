// The window's rules without a window: the controller driven through a recording view and a runner
// that runs each job at once (or holds it, to act while it runs), with a real delivery session
// against scripted servers.

#include "common/IdException.h"
#include "common/Streams.h"
#include "delivery/control/DeliveryController.h"
#include "delivery/control/LeftOut.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/rules/DeliveryReport.h"
#include "delivery/session/DeliverySession.h"
#include "ftp/ScriptedFtpTest.h"
#include "sftp/SftpTestSupport.h"
#include "support/LoopbackSockets.h"
#include "support/ScriptedSftpServer.h"
#include "support/TempDir.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

const char* StateName(TControlState state)
{
    static const char* const kNames[] = {"idle", "connected", "running", "automatic", "closing"};
    return kNames[static_cast<int>(state)];
}

// Every call as one line: "state running", "log X", "timed X", "error X", "entry X", "notify X",
// "ask FINGERPRINT (kept K)" ("ask host key TYPE FINGERPRINT (kept K)"), "store LOGIN certificado X", "names a,b", "ended", "close now".
// Only state changes are recorded for ShowState, and only the tray calls that tell something.
class RecordingView : public TControlView {
public:
    void ShowState(TControlState state, bool connected) override
    {
        const std::string line = std::string("state ") + StateName(state) + (connected ? " (connected)" : "");
        if (line != lastState_)
            lines.push_back(lastState_ = line);
    }
    void ReplaceLog(const std::vector<std::string>& log) override { lines.push_back("log replaced, " + std::to_string(log.size()) + " line(s)"); }
    void AppendLog(const std::string& line) override { lines.push_back("log " + line); }
    void AppendTimedLog(const std::string& line) override { lines.push_back("timed " + line); }
    // A folder's name ends in "/".
    void ShowRemoteEntries(const std::vector<TRemoteEntry>& entries) override
    {
        std::string joined;
        for (const TRemoteEntry& entry : entries)
            joined += (joined.empty() ? "" : ",") + entry.name + (entry.folder ? "/" : "");
        lines.push_back("names " + joined);
    }
    void ShowRemoteFolder(const std::string& folder) override { lines.push_back("folder " + folder); }
    void ResetProgress() override { lines.push_back("progress reset"); }
    void ClearFileCounter() override {}
    void ShowError(const std::string& text) override { lines.push_back("error " + text); }
    void ShowEntryMessage(const std::string& text) override { lines.push_back("entry " + text); }
    void Notify(const std::string& text) override { lines.push_back("notify " + text); }
    bool ConfirmDelete(const std::vector<std::string>&) override { return true; }
    bool ConfirmCancelOnClose(TTransferKind kind) override
    {
        lines.push_back(kind == TTransferKind::Download ? "ask cancel download on close" : "ask cancel on close");
        return cancelOnClose;
    }
    void ShowServer(const std::string&) override {}
    void RememberDelivery(int) override {}
    void RememberFailure(const std::string&) override {}
    void ShowTickFailing(bool failing) override { lines.push_back(failing ? "tray failing" : "tray fine"); }
    void AskTrust(const TUnknownIdentity& identity, std::function<void(TCertificateAnswer)> answer) override
    {
        const bool hostKey = identity.kind == TUnknownIdentity::TKind::HostKey;
        lines.push_back("ask " + (hostKey ? "host key " + identity.keyType + " " : std::string()) +
                        identity.fingerprint + " (kept " + identity.kept + ")");
        answered = std::move(answer);
    }
    void DropTrustQuestion() override
    {
        lines.push_back("question dropped");
        std::exchange(answered, nullptr)(TCertificateAnswer::Cancel);
    }
    void StoreSetting(const std::string& section, const std::string& key, const std::string& value) override
    {
        lines.push_back("store " + section + " " + key + " " + value);
    }
    void ShowOperationEnded() override { lines.push_back("ended"); }
    void CloseNow() override { lines.push_back("close now"); }

    // Takes the lines so far.
    Lines Take() { return std::exchange(lines, {}); }

    Lines lines;
    std::function<void(TCertificateAnswer)> answered;
    // The operator's answer when asked whether closing cancels the transfer.
    bool cancelOnClose = false;

private:
    std::string lastState_;
};

// Runs each job at once on the caller's thread with a real session; while `hold` is set, keeps
// them until RunHeld. `onFileStarted` runs inside a batch as a file starts (to act mid-batch).
class ImmediateRunner : public TJobRunner {
public:
    explicit ImmediateRunner(const std::string& journalPath)
        : session(TDeliveryProfile {}, TSessionSetup {journalPath, kReadTimeout, 0})
    {
    }

    void Start(Job job, Failed failed) override
    {
        ++started;
        held_.push_back({std::move(job), std::move(failed)});
        if (!hold)
            RunHeld();
    }
    void RunHeld()
    {
        while (!held_.empty()) {
            HeldJob next = std::move(held_.front());
            held_.pop_front();
            Ending ending;
            try {
                ending = next.job(session);
            } catch (...) {
                next.failed(std::current_exception());
                continue;
            }
            ending();
        }
    }
    size_t Held() const { return held_.size(); }
    void RunAndWait(const std::function<void(TDeliverySession&)>& job) override { job(session); }
    void SetStopRequested(bool value) override { stop = value; }
    bool StopRequested() const override { return stop; }
    void SetAbandonRequested(bool value) override { abandon = value; }
    bool AbandonRequested() const override { return abandon; }
    void Post(std::function<void()> call) override { call(); }
    void Ask(std::function<void()> call) override { call(); }
    std::unique_ptr<TDeliveryReport> Progress(TBatchKind) override
    {
        struct Report : TDeliveryReport {
            std::function<void(int)> started;
            void FileStarted(int index, int, const std::string&, int64_t) override
            {
                if (started)
                    started(index);
            }
        };
        auto report = std::make_unique<Report>();
        report->started = onFileStarted;
        return report;
    }

    TDeliverySession session;
    bool hold = false;
    bool stop = false;
    bool abandon = false;
    int started = 0;
    std::function<void(int index)> onFileStarted;

private:
    struct HeldJob {
        Job job;
        Failed failed;
    };
    std::deque<HeldJob> held_;
};

// A controller over the recording view and the runner, with a temporary journal and local folder.
class Controller : public ::testing::Test {
protected:
    Controller() : runner(data.File("entregas.sqlite")), controller(view, runner) {}

    TDeliveryProfile ProfileFor(int port) const
    {
        TDeliveryProfile profile;
        profile.server = "127.0.0.1:" + std::to_string(port);
        profile.login = "user";
        profile.password = "secret";
        profile.onlyNew = false;
        profile.temporaryName = false;
        return profile;
    }
    TSendRequest Selection(const std::vector<std::string>& names)
    {
        TSendRequest request;
        request.folder = local.Path();
        for (const std::string& name : names) {
            local.Write(name, "<nfe/>");
            request.entries.push_back({name, true});
        }
        return request;
    }
    // What a connect's View asks of the server: the folder and its names.
    static void ScriptView(ScriptedFtpServer& server, const std::string& names = "")
    {
        server.Expect("PWD", "257 \"/\" is the current directory.")
            .Passive()
            .Expect("NLST", "150 Here comes the list.")
            .SendData(names)
            .Reply("226 Done.");
    }
    // The relisting after a batch.
    static void ScriptListing(ScriptedFtpServer& server, const std::string& names = "")
    {
        server.Passive().Expect("NLST", "150 Here comes the list.").SendData(names).Reply("226 Done.");
    }
    void ConnectTo(ScriptedFtpServer& server)
    {
        server.GreetAndLogin().Features();
        ScriptView(server);
        controller.Connect(ProfileFor(server.Port()));
        ASSERT_EQ(controller.State(), TControlState::Connected) << ::testing::PrintToString(view.lines);
        view.Take();
    }

    TempDir data;
    TempDir local;
    RecordingView view;
    ImmediateRunner runner;
    TDeliveryController controller;
};

// While an operation runs, neither a click (a step, an Operation) nor a tick starts anything, and
// the operation ends once, when its last job's result is shown.
TEST_F(Controller, OneOperationAtATimeAndAClickOrATickWhileBusyDoesNothing)
{
    LoopbackPort refusing(false);
    const TDeliveryProfile profile = ProfileFor(refusing.Port());
    const struct {
        const char* what;
        std::function<void(TDeliveryController&)> act;
    } whileBusy[] = {
        {"a click on Conectar", [&](TDeliveryController& c) { c.ConnectOrDisconnect(profile); }},
        {"a click on Enviar", [&](TDeliveryController& c) { c.Send(Selection({"a.xml"}), profile); }},
        {"a handler", [&](TDeliveryController& c) { c.Operation([&] { c.Connect(profile); }); }},
        {"a tick", [&](TDeliveryController& c) {
             c.Tick([&] { return profile; }, [&] { return Selection({"a.xml"}); });
         }},
    };
    for (const auto& c : whileBusy) {
        SCOPED_TRACE(c.what);
        runner.hold = true;
        runner.started = 0;
        controller.Connect(profile);
        ASSERT_EQ(runner.Held(), 1u);
        EXPECT_EQ(controller.State(), TControlState::Running);
        EXPECT_TRUE(controller.Busy());
        view.Take();

        c.act(controller);
        EXPECT_EQ(runner.started, 1);
        EXPECT_EQ(view.Take(), Lines {});

        runner.RunHeld();
        const Lines lines = view.Take();
        ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0].rfind("error Não foi possível conectar a " + profile.server + ": conexão recusada.", 0), 0u)
            << lines[0];
        EXPECT_EQ(lines[1], "state idle");
        EXPECT_EQ(lines[2], "ended");
        EXPECT_FALSE(controller.Busy());
    }
}

// What the server sees of an upload that a cancel gives up: the abort, a NOOP to get back in
// step, and the part it kept deleted.
void ScriptAbandonedStore(ScriptedFtpServer& server, const std::string& name)
{
    server.Passive().Expect("STOR " + name, "150 Ok to send data.").ReceiveData();
    server.Expect("ABOR", "426 Transfer aborted.\r\n226 ABOR successful.").Expect("NOOP", "200 NOOP ok.");
    server.Expect("DELE " + name, "250 Deleted.");
}

bool Told(const Lines& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

// Cancel in each state: nothing while idle; a send batch (the operator's or a tick's) gives up the
// file under way and sends no further one, says so in the log and in no box or notification, and
// the journal holds the attempt as interrupted; a delete batch deletes no further entry.
TEST_F(Controller, CancelStopsTheBatchAndGivesUpTheFileUnderWay)
{
    ScriptedFtpServer server;
    ConnectTo(server);
    const TDeliveryProfile profile = ProfileFor(server.Port());

    controller.Cancel();
    EXPECT_EQ(view.Take(), Lines {});
    EXPECT_FALSE(runner.stop || runner.abandon) << "nothing runs: nothing to stop";

    runner.onFileStarted = [this](int index) {
        if (index == 1)
            controller.Cancel();
    };
    for (const bool tick : {false, true}) {
        SCOPED_TRACE(tick ? "a tick's batch" : "the operator's batch");
        ScriptAbandonedStore(server, "a.xml");
        ScriptListing(server);
        const TSendRequest request = Selection({"a.xml", "b.xml", "c.xml"});
        if (tick) {
            controller.Tick([&] { return profile; }, [&] { return request; });
        } else {
            controller.Send(request, profile);
        }

        const Lines lines = view.Take();
        EXPECT_TRUE(Told(lines, "timed Envio cancelado: 3 arquivo(s) não enviado(s).")) << ::testing::PrintToString(lines);
        EXPECT_FALSE(Told(lines, "error ") || Told(lines, "entry ") || Told(lines, "notify ") || Told(lines, "tray failing"))
            << ::testing::PrintToString(lines);
        EXPECT_EQ(lines.back(), "ended");
        EXPECT_EQ(controller.State(), TControlState::Connected);
        EXPECT_FALSE(controller.Cancelling());
        EXPECT_FALSE(runner.stop || runner.abandon) << "the next operation is not asked to stop";
        const std::vector<TJournalRow> rows = TDeliveryJournal(data.File("entregas.sqlite")).Rows();
        ASSERT_EQ(rows.size(), tick ? 2u : 1u) << "b.xml and c.xml were never begun";
        EXPECT_EQ(rows.front().remoteName, "a.xml");
        EXPECT_EQ(rows.front().outcome, TAttemptOutcome::Interrupted);
        EXPECT_EQ(rows.front().reply, "Envio cancelado pelo operador.");
    }

    // A delete cannot be taken back halfway: the entry under way goes, the next ones stay.
    server.Expect("DELE a.xml", "250 Deleted.");
    ScriptListing(server, "b.xml\r\n");
    controller.Delete({{"a.xml", true}, {"b.xml", true}}, local.Path());
    EXPECT_EQ(view.Take(), (Lines {"state running (connected)", "names b.xml", "state connected (connected)", "ended"}));

    controller.Disconnect();
    EXPECT_TRUE(server.Finished());
}

// Closing while files go out asks: no leaves the batch going and the window open; yes cancels
// it, and the window closes once the batch has shown its end. Closing during another operation
// asks nothing: no further entry starts, and the window closes after it. Once closed nothing starts.
TEST_F(Controller, CloseDuringATransferAsksWhetherToCancelIt)
{
    ScriptedFtpServer server;
    ConnectTo(server);
    const TDeliveryProfile profile = ProfileFor(server.Port());
    runner.onFileStarted = [this](int index) {
        if (index == 1) {
            EXPECT_FALSE(controller.RequestClose());
        }
    };

    view.cancelOnClose = false;
    for (const char* name : {"a.xml", "b.xml"})
        server.Passive().Expect(std::string("STOR ") + name, "150 Ok to send data.").ReceiveData().Reply("226 Done.");
    ScriptListing(server, "a.xml\r\nb.xml\r\n");
    controller.Send(Selection({"a.xml", "b.xml"}), profile);
    EXPECT_EQ(view.Take(), (Lines {"state running (connected)", "ask cancel on close", "names a.xml,b.xml",
                                   "state connected (connected)", "ended"}));

    view.cancelOnClose = true;
    ScriptAbandonedStore(server, "a.xml");
    ScriptListing(server);
    controller.Send(Selection({"a.xml", "b.xml"}), profile);
    EXPECT_EQ(view.Take(), (Lines {"state running (connected)", "ask cancel on close", "state closing (connected)",
                                   "names ", "timed Envio cancelado: 2 arquivo(s) não enviado(s).",
                                   "state connected (connected)", "close now", "ended"}));

    runner.hold = true;
    controller.ReadRemoteAgain();
    EXPECT_FALSE(controller.RequestClose());
    ScriptListing(server, "a.xml\r\n");
    runner.hold = false;
    runner.RunHeld();
    EXPECT_EQ(view.Take(), (Lines {"state running (connected)", "state closing (connected)", "names a.xml",
                                   "state connected (connected)", "close now", "ended"}));

    EXPECT_TRUE(controller.RequestClose());
    controller.CloseConnection();
    controller.Closed();
    runner.started = 0;
    controller.Connect(profile);
    EXPECT_EQ(runner.started, 0) << "nothing starts once closed";
    EXPECT_TRUE(server.Finished());
}

// Cancelar during a download from a slow server: ABOR, nothing left in the local folder, one log
// line and no box, and the session goes on. Closing during a download asks in a download's words,
// and yes cancels it as Cancelar does.
TEST_F(Controller, CancelGivesUpADownloadAndTheSessionGoesOn)
{
    ScriptedFtpServer server;
    ConnectTo(server);
    std::function<void()> onWork;
    TRemoteEvents events;
    events.work = [&](int64_t) { onWork(); };
    runner.session.SetEvents(events);
    const auto scriptAbandonedRetrieve = [&] {
        server.Passive().Expect("RETR grande.xml", "150 Opening.").SendDataAndStall(std::string(64 * 1024, 'n'));
        server.Expect("ABOR", "426 Transfer aborted.\r\n226 ABOR successful.").Expect("NOOP", "200 NOOP ok.");
    };
    const std::string told = "timed Download cancelado: \"grande.xml\" não foi baixado.";

    scriptAbandonedRetrieve();
    onWork = [&] { controller.Cancel(); };
    controller.Download("grande.xml", local.Path());
    EXPECT_EQ(view.Take(), (Lines {"state running (connected)", "progress reset", told, "state connected (connected)",
                                   "ended"}));
    EXPECT_FALSE(FileExists(local.File("grande.xml")));
    EXPECT_FALSE(runner.stop || runner.abandon) << "the next operation is not asked to stop";

    ScriptListing(server, "grande.xml\r\n");
    controller.ReadRemoteAgain();
    EXPECT_EQ(view.Take(), (Lines {"state running (connected)", "names grande.xml", "state connected (connected)", "ended"}));

    scriptAbandonedRetrieve();
    view.cancelOnClose = true;
    onWork = [&] { EXPECT_FALSE(controller.RequestClose()); };
    controller.Download("grande.xml", local.Path());
    EXPECT_EQ(view.Take(), (Lines {"state running (connected)", "ask cancel download on close", "state closing (connected)",
                                   "progress reset", told, "state connected (connected)", "close now", "ended"}));
    EXPECT_FALSE(FileExists(local.File("grande.xml")));

    controller.Disconnect();
    EXPECT_TRUE(server.Finished());
}

// A server certificate no trust covers: the operator's three answers, and a tick that asks no one.
TEST_F(Controller, TheTrustDecisionsThreeAnswers)
{
    TempDir certificates;
    TestCertificates pki(certificates.Path());
    const std::string fingerprint = pki.SelfSigned().fingerprint;
    const struct {
        const char* what;
        TCertificateAnswer answer;
        bool connects;
        std::string pin;  // kept afterwards
        Lines after;      // what the view heard after the question
    } cases[] = {
        {"Confiar sempre keeps the fingerprint", TCertificateAnswer::TrustAlways, true, fingerprint,
         {"store LOGIN certificado " + fingerprint, "state running (connected)", "log replaced, 1 line(s)",
          "log Conexão protegida (...).", "log Conectado...", "names ", "folder /", "state connected (connected)",
          "ended"}},
        {"Só desta vez keeps nothing", TCertificateAnswer::TrustOnce, true, "",
         {"state running (connected)", "log replaced, 1 line(s)", "log Conexão protegida (...).",
          "log Conectado...", "names ", "folder /", "state connected (connected)", "ended"}},
        {"Cancelar stays disconnected", TCertificateAnswer::Cancel, false, "",
         {"log Não conectado: o certificado do servidor não foi aceito.", "state idle", "ended"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SSL_CTX* context = NewServerTlsContext(pki.SelfSigned());
        {
            ScriptedFtpServer server;
            server.Greet().StartTlsRefused(context);
            if (c.connects) {
                server.GreetAndLoginTls(context).Features();
                ScriptView(server);
            }
            controller.Trust() = TServerTrust(tmRequired, "");
            controller.Connect(ProfileFor(server.Port()));
            const Lines asked {"state running", "ask " + fingerprint + " (kept )"};
            EXPECT_EQ(view.Take(), asked);
            EXPECT_TRUE(controller.Busy()) << "the operation waits for the answer";

            std::exchange(view.answered, nullptr)(c.answer);
            Lines after = view.Take();
            // The protection line names the protocol's version: only its start is compared.
            for (std::string& line : after)
                if (line.rfind("log Conexão protegida (", 0) == 0)
                    line = "log Conexão protegida (...).";
            EXPECT_EQ(after, c.after);
            EXPECT_EQ(controller.Trust().Pin(), c.pin);
            controller.Disconnect();
            view.Take();
            EXPECT_TRUE(server.Finished());
        }
        SSL_CTX_free(context);
    }

    // A tick never asks: the refusal is its failure, told in the log and one notification.
    SSL_CTX* context = NewServerTlsContext(pki.SelfSigned());
    {
        ScriptedFtpServer server;
        server.Greet().StartTlsRefused(context);
        controller.Trust() = TServerTrust(tmRequired, "");
        const TDeliveryProfile profile = ProfileFor(server.Port());
        controller.Tick([&] { return profile; }, [&] { return TSendRequest {}; });
        const Lines lines = view.Take();
        ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], "state automatic");
        EXPECT_EQ(lines[1].rfind("timed Falha no envio automático: Não foi possível conectar a " + profile.server +
                                     ": certificado do servidor não confiável",
                                 0),
                  0u)
            << lines[1];
        EXPECT_EQ(lines[2], "tray failing");
        EXPECT_EQ(lines[3].rfind("notify Envio automático falhou: Não foi possível conectar a ", 0), 0u) << lines[3];
        EXPECT_EQ(lines[4], "state idle");
        EXPECT_EQ(lines[5], "ended");
        EXPECT_EQ(controller.Trust().Pin(), "") << "a tick trusts nothing by itself";
        EXPECT_TRUE(server.Finished());
    }
    SSL_CTX_free(context);
}

// An SSH host key never seen: the operator's three answers, the kept key trusted from then on, a
// tick that asks no one, and a key other than the kept one that is refused without a question.
TEST_F(Controller, AnUnknownHostKeysThreeAnswersAndAChangedKeyIsNeverAsked)
{
    ScopedSshHome home;
    TempDir serverFolder;
    TempDir root;
    ScriptedSftpServer server(serverFolder.Path(), root.Path());
    const std::string fingerprint = server.Fingerprint();
    TDeliveryProfile profile = ProfileFor(server.Port());
    profile.protocol = TDeliveryProtocol::Sftp;
    profile.login = server.User();
    profile.password = server.Password();
    const std::string asked = "ask host key ssh-ed25519 " + fingerprint + " (kept )";
    // After the answer, the connect's result: its last lines; the log in between is the server's.
    const Lines connected {"folder /", "state connected (connected)", "ended"};

    const struct {
        const char* what;
        TCertificateAnswer answer;
        std::string store;  // the setting stored first; empty: none
        std::string pin;    // kept afterwards
    } cases[] = {
        {"Confiar sempre keeps the key", TCertificateAnswer::TrustAlways,
         "store LOGIN chave_servidor " + fingerprint, fingerprint},
        {"Só desta vez keeps nothing", TCertificateAnswer::TrustOnce, "", ""},
        {"Cancelar stays disconnected", TCertificateAnswer::Cancel, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller.Trust() = TServerTrust();
        controller.Connect(profile);
        EXPECT_EQ(view.Take(), (Lines {"state running", asked}));
        EXPECT_TRUE(controller.Busy()) << "the operation waits for the answer";

        std::exchange(view.answered, nullptr)(c.answer);
        const Lines after = view.Take();
        EXPECT_EQ(controller.Trust().HostKeyPin(), c.pin);
        if (c.answer == TCertificateAnswer::Cancel) {
            EXPECT_EQ(after, (Lines {"log Não conectado: a chave do servidor não foi aceita.", "state idle", "ended"}));
            EXPECT_EQ(controller.State(), TControlState::Idle);
            continue;
        }
        ASSERT_GE(after.size(), connected.size() + 1) << ::testing::PrintToString(after);
        EXPECT_EQ(after.front(), c.store.empty() ? "state running (connected)" : c.store);
        EXPECT_EQ(Lines(after.end() - 3, after.end()), connected) << ::testing::PrintToString(after);
        controller.Disconnect();
        view.Take();
    }

    // The kept key is the one the next connect trusts: no question.
    controller.Trust().SetHostKeyPin(fingerprint);
    controller.Connect(profile);
    const Lines again = view.Take();
    EXPECT_TRUE(std::none_of(again.begin(), again.end(), [](const std::string& line) { return line.rfind("ask", 0) == 0; }))
        << ::testing::PrintToString(again);
    EXPECT_EQ(controller.State(), TControlState::Connected);
    controller.Disconnect();
    view.Take();

    // A tick never asks: the unknown key is its failure, with the fingerprint in the log.
    controller.Trust() = TServerTrust();
    controller.Tick([&] { return profile; }, [&] { return TSendRequest {}; });
    Lines lines = view.Take();
    ASSERT_EQ(lines.size(), 6u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "state automatic");
    EXPECT_EQ(lines[1].rfind("timed Falha no envio automático: Não foi possível conectar a " + profile.server, 0), 0u)
        << lines[1];
    EXPECT_NE(lines[1].find(fingerprint), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "tray failing");
    EXPECT_EQ(lines[5], "ended");
    EXPECT_EQ(controller.Trust().HostKeyPin(), "") << "a tick trusts nothing by itself";

    // Another key than the kept one: the plain warning, never a question, and the kept key stays.
    const std::string other = "SHA256:" + std::string(43, 'A');
    controller.Trust().SetHostKeyPin(other);
    controller.Connect(profile);
    lines = view.Take();
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "state running");
    EXPECT_EQ(lines[1].rfind("error Não foi possível conectar a " + profile.server +
                                 ": ATENÇÃO: a identidade do servidor mudou: a chave SSH dele (" + fingerprint + ")",
                             0),
              0u)
        << lines[1];
    EXPECT_EQ(lines[2], "state idle");
    EXPECT_EQ(lines[3], "ended");
    EXPECT_EQ(controller.Trust().HostKeyPin(), other);
}

// A tick against a failing server: every file's failure goes to the log, and the tick ends in one
// notification, never a box; a batch the server takes again clears the tray's failure.
TEST_F(Controller, ATickAgainstAFailingServerNotifiesOnceAndOpensNoBox)
{
    ScriptedFtpServer server;
    ConnectTo(server);
    for (const char* name : {"a.xml", "b.xml"})
        server.Passive().Expect(std::string("STOR ") + name, "553 Could not create file.");
    ScriptListing(server);
    const TDeliveryProfile profile = ProfileFor(server.Port());
    const TSendRequest request = Selection({"a.xml", "b.xml"});

    controller.Tick([&] { return profile; }, [&] { return request; });

    const Lines lines = view.Take();
    Lines boxes;
    Lines notifications;
    for (const std::string& line : lines) {
        if (line.rfind("error ", 0) == 0 || line.rfind("entry ", 0) == 0)
            boxes.push_back(line);
        if (line.rfind("notify ", 0) == 0)
            notifications.push_back(line);
    }
    EXPECT_EQ(boxes, Lines {});
    ASSERT_EQ(notifications.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(notifications[0].rfind("notify Envio automático: 2 arquivo(s) não enviado(s). Primeiro motivo: "
                                     "Não foi possível enviar \"a.xml\": ",
                                     0),
              0u)
        << notifications[0];
    EXPECT_EQ(lines.back(), "ended");
    EXPECT_EQ(controller.State(), TControlState::Connected);

    server.Passive().Expect("STOR a.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
    ScriptListing(server, "a.xml\r\n");
    controller.Tick([&] { return profile; }, [&] { return Selection({"a.xml"}); });
    const Lines recovered = view.Take();
    EXPECT_NE(std::find(recovered.begin(), recovered.end(), "tray fine"), recovered.end())
        << ::testing::PrintToString(recovered);
    controller.Disconnect();
    EXPECT_TRUE(server.Finished());
}

// A batch that loses the connection ends there with one message counting the files it did not
// send (the one under way included): a box for the operator; for a tick, the log and the tick's one
// notification. A batch that finds the client disconnected from the start says so.
TEST_F(Controller, TheLostWithTheConnectionMessage)
{
    const struct {
        const char* what;
        bool tick;
        bool dropsMidBatch;  // else the client is disconnected before the batch
        std::string message;
        std::string told;  // the box or the notification
    } cases[] = {
        {"the operator's batch", false, true,
         "Sem conexão com o servidor (o servidor encerrou a conexão): 3 arquivo(s) não enviado(s).",
         "error Sem conexão com o servidor (o servidor encerrou a conexão): 3 arquivo(s) não enviado(s).\n\n"
         "Detalhe: Connection Closed Gracefully."},
        {"a tick's batch", true, true,
         "Sem conexão com o servidor (o servidor encerrou a conexão): 3 arquivo(s) não enviado(s).",
         "notify Envio automático: 3 arquivo(s) não enviado(s). Primeiro motivo: Não foi possível enviar \"a.xml\": "
         "o servidor encerrou a conexão"},
        {"disconnected from the start", false, false,
         "Sem conexão com o servidor (não conectado): 3 arquivo(s) não enviado(s).",
         "error Sem conexão com o servidor (não conectado): 3 arquivo(s) não enviado(s)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server;
        ConnectTo(server);
        const TDeliveryProfile profile = ProfileFor(server.Port());
        const TSendRequest request = Selection({"a.xml", "b.xml", "c.xml"});
        if (c.dropsMidBatch) {
            server.Passive().Expect("STOR a.xml").CloseControl();
        } else {
            runner.session.Disconnect();  // behind the controller's back: the server went away
        }

        if (c.tick)
            controller.Tick([&] { return profile; }, [&] { return request; });
        else
            controller.Send(request, profile);

        const Lines lines = view.Take();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "timed " + c.message), lines.end())
            << ::testing::PrintToString(lines);
        bool told = false;
        for (const std::string& line : lines)
            told = told || line.rfind(c.told, 0) == 0;
        EXPECT_TRUE(told) << ::testing::PrintToString(lines);
        EXPECT_EQ(controller.State(), TControlState::Idle);
        EXPECT_FALSE(controller.Connected());
        EXPECT_TRUE(server.Finished());
    }
}

}  // namespace

namespace {

// An operator's batch tells its failed files in one box at its end, the reasons grouped; while none
// of its files went, a destination folder the server does not have stops it at the first file,
// and the box (or a tick's one notification) names the folder.
TEST_F(Controller, ABatchTellsItsFailuresOnceAndStopsForAMissingFolder)
{
    const std::string refused = "o servidor recusou o nome do arquivo";
    const struct {
        const char* what;
        bool tick;
        std::string remotePath;
        std::function<void(ScriptedFtpServer&)> script;  // the batch, before its relisting
        Lines told;     // the boxes, or the notification
        Lines logged;   // the log's lines beside the per-file ones
        Lines uploads;
    } cases[] = {
        {"one failure: its own words", false, "",
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("STOR a.xml", "553 Nome recusado.");
             s.Passive().Expect("STOR b.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
             s.Passive().Expect("STOR c.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
         },
         {"error Não foi possível enviar \"a.xml\": " + refused + ".\n\nDetalhe: Nome recusado."}, {},
         {"<nfe/>", "<nfe/>"}},
        {"several failures: grouped by reason", false, "",
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("STOR a.xml", "553 Nome recusado.");
             s.Passive().Expect("STOR b.xml", "552 Quota.");
             s.Passive().Expect("STOR c.xml", "553 Nome recusado.");
         },
         {"error 3 arquivo(s) não enviado(s):\n- " + refused + " (2): a.xml, c.xml\n"
          "- o servidor recusou o arquivo: o espaço reservado acabou (1): b.xml\n\n"
          "Cada arquivo está no registro, com o motivo."},
         {}, {}},
        {"the folder is missing: stops at the first file", false, "/falta/",
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("STOR /falta/a.xml", "550 No such file or directory.");
             s.Expect("PWD", "257 \"/\" is the current directory.").Expect("CWD /falta", "550 No such directory.");
         },
         {"error A pasta \"/falta\" não existe no servidor: 3 arquivo(s) não enviado(s).\n\n"
          "Detalhe: No such file or directory."},
         {"timed A pasta \"/falta\" não existe no servidor: 3 arquivo(s) não enviado(s)."}, {}},
        {"the folder is there: the batch goes on", false, "/notas/",
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("STOR /notas/a.xml", "550 Permission denied.");
             s.Expect("PWD", "257 \"/\" is the current directory.")
                 .Expect("CWD /notas", "250 Ok.")
                 .Expect("CWD /", "250 Ok.");
             s.Passive().Expect("STOR /notas/b.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
             s.Passive().Expect("STOR /notas/c.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
         },
         {"error Não foi possível enviar \"a.xml\": o servidor recusou o pedido: arquivo ou pasta indisponível.\n\n"
          "Detalhe: Permission denied."},
         {}, {"<nfe/>", "<nfe/>"}},
        {"a tick into a missing folder: one notification naming it", true, "lote/",
         [](ScriptedFtpServer& s) {
             s.Passive().Expect("STOR lote/a.xml", "550 No such file or directory.");
             s.Expect("PWD", "257 \"/\" is the current directory.").Expect("CWD lote", "550 No such directory.");
         },
         {"notify Envio automático: 3 arquivo(s) não enviado(s). Primeiro motivo: A pasta \"/lote\" não existe no "
          "servidor"},
         {"timed A pasta \"/lote\" não existe no servidor: 3 arquivo(s) não enviado(s)."}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFtpServer server;
        ConnectTo(server);
        c.script(server);
        ScriptListing(server);
        TDeliveryProfile profile = ProfileFor(server.Port());
        TSendRequest request = Selection({"a.xml", "b.xml", "c.xml"});
        request.remotePath = c.remotePath;

        if (c.tick)
            controller.Tick([&] { return profile; }, [&] { return request; });
        else
            controller.Send(request, profile);

        Lines told;
        Lines logged;
        for (const std::string& line : view.Take()) {
            if (line.starts_with("error ") || line.starts_with("entry ") || line.starts_with("notify "))
                told.push_back(line);
            if (line.starts_with("timed "))
                logged.push_back(line);
        }
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(logged, c.logged);
        EXPECT_EQ(server.Uploads(), c.uploads);
        EXPECT_EQ(controller.State(), TControlState::Connected);
        controller.Disconnect();
        EXPECT_TRUE(server.Finished());
    }
}

}  // namespace

namespace {

// Which files a tick takes, and the line that says what a batch left out.
TEST(LeftOut, ATickTakesEveryFileWithSomenteNovosAndEachBatchSaysWhatItLeftOut)
{
    TSendRequest selection;
    selection.entries = {{"a.xml", true}, {"b.xml", false}, {"c.xml", false}};
    TSendRequest none = selection;
    for (TListEntry& entry : none.entries)
        entry.selected = false;
    TSendRequest dated = none;
    dated.baseDate = 0;

    EXPECT_TRUE(TickRequest(none, true).everyEntry) << "somente novos, no base date: every file";
    EXPECT_FALSE(TickRequest(none, false).everyEntry) << "neither: the selection";
    EXPECT_FALSE(TickRequest(dated, true).everyEntry) << "a base date: the date rule";

    const auto skipped = [](int notQualified, int unchanged, int notStable, int elsewhere) {
        TBatchResult result;
        result.notQualified = notQualified;
        result.skippedFor = {notStable, unchanged, elsewhere};
        return result;
    };
    const char* const bySelection =
        " (sem Data Base e sem \"somente novos\", o envio automático leva só os arquivos selecionados).";
    const struct {
        const char* what;
        TSendRequest request;
        TBatchResult result;
        bool tick;
        std::string line;
    } cases[] = {
        {"everything went", selection, skipped(0, 0, 0, 0), false, ""},
        {"the operator's own selection is no news", selection, skipped(2, 0, 0, 0), false, ""},
        {"nothing selected", none, skipped(3, 0, 0, 0), false, "Fora deste envio: nenhum arquivo selecionado."},
        {"a tick by the selection says so", selection, skipped(2, 0, 0, 0), true,
         std::string("Fora deste envio: 2 não selecionados") + bySelection},
        {"delivered already, still being written", TickRequest(none, true), skipped(0, 5, 2, 0), true,
         "Fora deste envio: 5 já entregues, 2 em gravação."},
        {"one of each", TickRequest(none, true), skipped(0, 1, 1, 1), true,
         "Fora deste envio: 1 já entregue, 1 em gravação, 1 em envio por outro programa."},
        {"the date rule is the operator's", dated, skipped(3, 0, 0, 0), true, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeftOutLine(c.request, c.result, c.tick), c.line) << c.what;
}

}  // namespace

namespace {

// A tick that finds no connection connects without clearing the log (the night's failures stay for
// the morning) and sends in the same interval; the operator's own connect starts the log anew.
TEST_F(Controller, ATickThatConnectsKeepsTheLogAndSendsAtOnce)
{
    ScriptedFtpServer server;
    server.GreetAndLogin().Features();
    ScriptView(server);
    server.Passive().Expect("STOR a.xml", "150 Ok.").ReceiveData().Reply("226 Done.");
    ScriptListing(server, "a.xml\r\n");
    const TDeliveryProfile profile = ProfileFor(server.Port());
    const TSendRequest request = Selection({"a.xml"});

    controller.Tick([&] { return profile; }, [&] { return request; });

    const Lines expected {"state automatic", "state automatic (connected)", "log Scripted FTP server ready.",
                          "log Conectado...", "names ", "folder /", "names a.xml", "state connected (connected)",
                          "ended"};
    EXPECT_EQ(view.Take(), expected);
    EXPECT_EQ(server.Uploads(), Lines {"<nfe/>"});
    controller.Disconnect();
    EXPECT_TRUE(server.Finished());

    view.Take();
    ScriptedFtpServer again;
    again.GreetAndLogin().Features();
    ScriptView(again);
    controller.Connect(ProfileFor(again.Port()));
    const Lines connected = view.Take();
    EXPECT_NE(std::find(connected.begin(), connected.end(), "log replaced, 1 line(s)"), connected.end())
        << ::testing::PrintToString(connected);
    controller.Disconnect();
    EXPECT_TRUE(again.Finished());
}

}  // namespace
