/*
 * Turns window events, timer ticks and the results of session jobs into one operation at a time,
 * and tells the view what came of it. A step enters through Step or Begin and starts a job with
 * Run; the job's result comes back through JobEnded, which shows it and may start the next job, as
 * a connect is followed by reading the folder and, in a tick, by a send. EndOperation closes the
 * operation once no job runs and no trust question is open. The flags running_, jobRunning_,
 * asking_ and unattended_ carry this between callbacks, so every path that finishes work has to
 * check them before it returns.
 */
#include "delivery/control/DeliveryController.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/TrimPrintable.h"
#include "delivery/control/BatchFailures.h"
#include "delivery/control/LeftOut.h"
#include "delivery/control/TrustDecision.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/remote/RemoteClient.h"
#include "delivery/session/DeliverySession.h"
#include "delivery/session/JournalRule.h"
#include "settings/ServerAddress.h"

#include <algorithm>
#include <utility>

namespace {

constexpr const char* kUnattendedFailure = "Falha no envio automático: ";
constexpr const char* kCancelled = "Envio cancelado: %d arquivo(s) não enviado(s).";
constexpr const char* kDownloadCancelled = "Download cancelado: \"%s\" não foi baixado.";

// "host:port", brackets around an IPv6 host; empty when the text names no server.
std::string ServerText(const std::string& typed)
{
    // With host "::1" and port 21 this gives "[::1]:21"; with host "example.org" it gives
    // "example.org:21". A colon left in the parsed host can only come from an IPv6 address.
    try {
        const TServerAddress address = ParseServerAddress(typed);
        const bool v6 = address.host.find(':') != std::string::npos;
        return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
    } catch (const Exception&) {
        return std::string();  // the connection's own failure says what is wrong with it
    }
}

// Whether the failure is a download given up on purpose.
bool DownloadAbandoned(const std::exception_ptr& failure)
{
    // An exception_ptr can only be inspected by rethrowing it. It must not be null, which
    // rethrow_exception does not allow.
    try {
        std::rethrow_exception(failure);
    } catch (const ERemoteDownloadAbandoned&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Both are kept as references, so the view and the runner must outlive the controller.
TDeliveryController::TDeliveryController(TControlView& view, TJobRunner& runner) : view_(view), runner_(runner) {}

TControlState TDeliveryController::State() const
{
    // The order matters: a close is requested only while an operation runs, so Closing has to win
    // over Running and Automatic. The connection shows in the state only when nothing runs, which
    // is why the view gets connected_ as a separate argument.
    if (closeRequested_)
        return TControlState::Closing;
    if (running_)
        return unattended_ ? TControlState::Automatic : TControlState::Running;
    return connected_ ? TControlState::Connected : TControlState::Idle;
}

// ---- One operation at a time

void TDeliveryController::Operation(const std::function<void()>& handler)
{
    Begin(handler, false);
}

// Calls the handler before returning, or not at all. A handler that starts no job, because the
// operator refused or there was nothing to do, has its operation ended right here; otherwise
// JobEnded or TrustAnswered ends it later.
void TDeliveryController::Begin(const std::function<void()>& handler, bool unattended)
{
    if (running_ || closed_)
        return;
    running_ = true;
    unattended_ = unattended;
    // Otherwise a failure before the handler names its own action would be told with the action of
    // the previous operation.
    failureAction_.clear();
    ShowState();
    inHandler_ = true;
    Attempt(handler);
    inHandler_ = false;
    // The handler may have started nothing, or its jobs may have ended already.
    if (running_ && !jobRunning_ && !asking_)
        EndOperation();
}

// The body runs before Step returns or is dropped, so it may capture by reference; what a job
// needs later must be copied into it. inHandler_ is false while a job's result is shown, so a step
// called from there would reach Begin and be ignored as busy. Results therefore call ConnectJob or
// SendJob directly.
void TDeliveryController::Step(const std::function<void()>& body)
{
    if (inHandler_)
        body();
    else
        Operation(body);
}

void TDeliveryController::JobEnded(const std::function<void()>& show)
{
    // Cleared before `show`, because `show` may call Run, which sets it again; the check below
    // then sees that the operation goes on. A failed job rethrows inside `show`, so Attempt
    // reports it like any failure of the result itself.
    jobRunning_ = false;
    Attempt(show);
    // The result may have started the operation's next step, or asked the operator first.
    if (running_ && !jobRunning_ && !asking_)
        EndOperation();
}

void TDeliveryController::EndOperation()
{
    // Cleared before the view is told anything, so that State, Busy and RequestClose already
    // answer for a finished operation.
    running_ = false;
    // A tick whose connect failed still has its send waiting here; left in place, the operator's
    // next connect would start it.
    afterConnect_ = nullptr;
    cancelled_ = false;
    transferring_ = false;
    // The runner's two flags outlast a job, so the next operation would start already stopped if
    // they were not lowered.
    runner_.SetStopRequested(false);
    runner_.SetAbandonRequested(false);
    view_.ClearFileCounter();
    if (unattended_) {
        unattended_ = false;
        // One notification per tick that went wrong, however many files did.
        if (!unattendedFailures_.Empty()) {
            tickFailing_ = true;
            view_.ShowTickFailing(true);
            view_.Notify(unattendedFailures_.Text());
        }
        unattendedFailures_.Clear();
    }
    // Taken out before ShowState, so the view sees Idle or Connected instead of Closing, and
    // CloseNow comes after that.
    const bool close = std::exchange(closeRequested_, false);
    ShowState();
    if (close)
        view_.CloseNow();
    view_.ShowOperationEnded();
}

// Returns normally after a std::exception, so the callers still reach the check that ends the
// operation.
void TDeliveryController::Attempt(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        ReportFailure(DescribeFailure(error));
    }
}

void TDeliveryController::ReportFailure(const TFailureText& described)
{
    // The server's words may repeat the password.
    const TFailureText failure = Masked(described, loginPassword_);
    if (!unattended_) {
        view_.ShowError(OperatorMessage(failureAction_, failure));
        return;
    }
    // The log keeps the original words for support; the notification says it briefly.
    view_.AppendTimedLog(kUnattendedFailure + OperatorLine(failureAction_, failure));
    const std::string summary = OperatorSummary(failureAction_, failure);
    view_.RememberFailure(summary);
    // Collected until EndOperation, which makes one notification of everything the tick added.
    unattendedFailures_.Add(summary);
}

void TDeliveryController::ShowState()
{
    view_.ShowState(State(), connected_);
}

void TDeliveryController::EnterDisconnected()
{
    // Also reached from a failed connect and from a tick that finds the session down. The folder
    // is forgotten so that a later batch is not described with one from the old connection.
    connected_ = false;
    remoteFolder_.clear();
    ShowState();
}

void TDeliveryController::ShowGreeting(const std::vector<std::string>& greeting)
{
    // The operator's connect starts the log anew; a tick's keeps what the night told.
    if (!unattended_) {
        view_.ReplaceLog(greeting);
        return;
    }
    for (const std::string& line : greeting)
        view_.AppendLog(line);
}

void TDeliveryController::ShowView(const TRemoteView& view)
{
    remoteFolder_ = view.folder;
    view_.ShowRemoteEntries(view.entries);
    view_.ShowRemoteFolder(view.folder);
}

TDeliveryProfile TDeliveryController::WithTrust(TDeliveryProfile profile) const
{
    // Overwrites whatever trust the window's profile carried. Since this happens at each connect
    // and send, an identity just kept by TrustAnswered is already in the connect that follows.
    profile.tlsMode = trust_.Mode();
    profile.certificatePin = trust_.Pin();
    profile.hostKeyPin = trust_.HostKeyPin();
    return profile;
}

// ---- Connection

void TDeliveryController::ConnectOrDisconnect(const TDeliveryProfile& profile)
{
    // Connect and Disconnect have a Step of their own; inside this one inHandler_ is set, so they
    // run at once as part of the same operation.
    Step([&] {
        if (connected_)
            Disconnect();
        else
            Connect(profile);
    });
}

void TDeliveryController::Connect(const TDeliveryProfile& profile)
{
    Step([&] { ConnectJob(profile, {}); });
}

void TDeliveryController::ConnectJob(TDeliveryProfile profile, const std::string& trustedOnce)
{
    profile = WithTrust(std::move(profile));
    // Remembered so that TrustAnswered can repeat this connect. `profile` is a parameter by value,
    // so passing lastConnect_ itself back in is fine.
    lastConnect_ = profile;
    const std::string shownServer = ServerText(profile.server);
    // Set before the job starts, so that a failure of this very login is already masked.
    loginPassword_ = profile.password;
    failureAction_ = shownServer.empty() ? std::string() : "Não foi possível conectar a " + shownServer;
    Run(
        [profile, trustedOnce](TDeliverySession& session) {
            session.SetProfile(profile);
            return session.Connect(trustedOnce);
        },
        [this, shownServer](const TSessionConnect& connected) {
            connected_ = true;
            ShowState();
            view_.ShowServer(shownServer);
            ShowGreeting(connected.greeting);
            if (!connected.protection.empty())
                view_.AppendLog(connected.protection);
            view_.AppendLog("Conectado...");
            // A second job in the same operation. If it fails, connected_ stays true, the failure
            // is reported, and afterConnect_ is dropped by EndOperation without having run.
            Run([](TDeliverySession& session) { return session.View(); },
                [this](const TRemoteView& view) {
                    ShowView(view);
                    if (afterConnect_)
                        std::exchange(afterConnect_, nullptr)();
                });
        },
        [this, server = profile.server](std::exception_ptr failure) {
            // The session is closed again; the window must not pretend otherwise.
            EnterDisconnected();
            const std::optional<TUnknownIdentity> identity = UnknownIdentityOf(failure, server, trust_);
            // A tick never waits for anyone: the refusal is its failure.
            if (!identity || unattended_)
                std::rethrow_exception(failure);
            // Nothing went out after the handshake; the operator decides whether to try again.
            asking_ = true;
            // asking_ is set before this call because the answer may come before AskTrust returns;
            // set afterwards, it would stay true and the operation would never end. The identity
            // is copied into the callback, as the local one is gone when a later answer arrives.
            view_.AskTrust(*identity, [this, identity = *identity](TCertificateAnswer answer) {
                TrustAnswered(identity, answer);
            });
        });
}

void TDeliveryController::TrustAnswered(const TUnknownIdentity& identity, TCertificateAnswer answer)
{
    asking_ = false;
    // A copy from before the decision, since DecideTrust works on trust_ itself. Comparing the two
    // afterwards means that an answer which keeps nothing new writes no setting.
    const std::string kept = KeptIdentity(trust_, identity.kind);
    const std::string trustedOnce = DecideTrust(identity, answer, trust_);
    if (KeptIdentity(trust_, identity.kind) != kept) {
        const TKeptIdentityKey key = KeptIdentityKey(identity.kind);
        // Has its own Attempt: a setting that cannot be stored is reported, and the connect below
        // still goes ahead.
        Attempt([&] { view_.StoreSetting(key.section, key.key, KeptIdentity(trust_, identity.kind)); });
    }
    if (trustedOnce.empty() || closeRequested_)
        view_.AppendLog(NotTrustedText(identity.kind));
    else
        Attempt([&] { ConnectJob(lastConnect_, trustedOnce); });
    // This runs from the view's callback, not always inside JobEnded, so it must end the operation
    // itself when no new connect was started.
    if (running_ && !jobRunning_ && !asking_)
        EndOperation();
}

void TDeliveryController::Disconnect()
{
    Step([&] { Run([](TDeliverySession& session) { session.Disconnect(); }, [this] { EnterDisconnected(); }); });
}

void TDeliveryController::ClientConnected()
{
    // Comes ahead of the connect job's result. If the login then fails, ConnectJob's failure
    // handler takes it back through EnterDisconnected.
    connected_ = true;
    ShowState();
}

// ---- Remote browser

void TDeliveryController::Open(const std::string& entry)
{
    Step([&] {
        failureAction_ = entry == ".." ? "Não foi possível subir para a pasta de cima"
                                       : "Não foi possível abrir \"" + entry + "\"";
        Run([entry](TDeliverySession& session) { return session.Open(entry); },
            [this](const TRemoteView& view) { ShowView(view); });
    });
}

void TDeliveryController::MakeFolder(const std::string& typed)
{
    Step([&] {
        // Trimmed once here, so the message names the same folder the server is asked for.
        const std::string name = TrimPrintable(typed);
        failureAction_ = "Não foi possível criar a pasta \"" + name + "\" no servidor";
        Run([name](TDeliverySession& session) { return session.MakeFolder(name); },
            [this](const std::vector<TRemoteEntry>& entries) { view_.ShowRemoteEntries(entries); });
    });
}

void TDeliveryController::ReadRemoteAgain()
{
    Step([&] {
        // Starting no job is enough: Begin sees that nothing runs and ends the operation.
        if (!connected_)
            return;
        failureAction_ = "Não foi possível ler a pasta do servidor";
        Run([](TDeliverySession& session) { return session.List(); },
            [this](const std::vector<TRemoteEntry>& entries) { view_.ShowRemoteEntries(entries); });
    });
}

void TDeliveryController::Delete(const std::vector<TListEntry>& entries, const std::string& localFolder)
{
    Step([&] {
        std::vector<std::string> names;
        for (const TListEntry& entry : entries)
            if (entry.selected)
                names.push_back(entry.name);
        // The question lists the selected names only, while the job gets the whole list with its
        // selection marks.
        if (!names.empty() && !view_.ConfirmDelete(names))
            return;
        failureAction_ = "Não foi possível concluir a exclusão";
        Run(
            [entries, localFolder, &runner = runner_, hooks = BatchHooks()](TDeliverySession& session) {
                TBatchReport report(runner, TBatchKind::Entries, session, hooks);
                return session.DeleteEntries(entries, localFolder, report);
            },
            [this](const TBatchResult& result) {
                view_.ShowRemoteEntries(result.remoteEntries);
                const std::string told = DescribeDeleteFailures(result.failures);
                if (told.empty())
                    return;
                view_.RememberFailure(told);
                view_.ShowEntryMessage(told);
            });
    });
}

void TDeliveryController::Download(const std::string& name, const std::string& localFolder)
{
    Step([&] {
        failureAction_ = "Não foi possível baixar \"" + name + "\"";
        // From here until EndOperation a close asks the operator first.
        transferring_ = true;
        transferKind_ = TTransferKind::Download;
        Run(
            [name, localFolder, &runner = runner_, hooks = BatchHooks()](TDeliverySession& session) {
                TBatchReport report(runner, TBatchKind::Entries, session, hooks);
                session.Download(name, localFolder, report);
            },
            [this] { view_.ResetProgress(); },
            [this, name](std::exception_ptr failure) {
                // The operator asked for it: the log says so, and no box.
                if (!cancelled_ || !DownloadAbandoned(failure))
                    std::rethrow_exception(failure);
                // Reached only when the operator cancelled and the failure is the abandoned
                // download. A cancelled download that failed for another reason was rethrown above
                // and is reported as an error.
                view_.ResetProgress();
                view_.AppendTimedLog(Format(kDownloadCancelled, name));
            });
    });
}

// ---- Send batch

void TDeliveryController::Send(TSendRequest request, const TDeliveryProfile& profile)
{
    Step([&] { SendJob(std::move(request), profile); });
}

void TDeliveryController::SendJob(TSendRequest request, TDeliveryProfile profile)
{
    request.automatic = unattended_;
    // profile.onlyNew is read here, before the profile is moved into the job below.
    if (unattended_)
        request = TickRequest(std::move(request), profile.onlyNew);
    const TBatchKind kind = unattended_ ? TBatchKind::UnattendedSend : TBatchKind::Send;
    failureAction_ = "Não foi possível enviar os arquivos";
    transferring_ = true;
    transferKind_ = TTransferKind::Send;
    // A journal failure noted by an earlier operation must not be told with this batch.
    journalUnavailable_.reset();
    Run(
        [request = std::move(request), profile = WithTrust(std::move(profile)), kind, &runner = runner_,
         hooks = BatchHooks(), folder = remoteFolder_](TDeliverySession& session) {
            session.SetProfile(profile);
            TBatchReport report(runner, kind, session, hooks, folder);
            TBatchOutcome outcome;
            outcome.result = session.SendBatch(request, report);
            outcome.lostConnection = report.LostConnection();
            outcome.missingFolder = report.MissingFolder();
            outcome.leftOut = LeftOutLine(request, outcome.result, kind == TBatchKind::UnattendedSend);
            outcome.abandoned = report.Abandoned();
            return outcome;
        },
        [this](const TBatchOutcome& outcome) { ShowBatch(outcome); },
        [this](std::exception_ptr failure) {
            // A batch that ends by throwing never reaches ShowBatch, so the journal's failure is
            // told here, ahead of the batch's own.
            TellJournalUnavailable();
            std::rethrow_exception(failure);
        });
}

TBatchReport::Hooks TDeliveryController::BatchHooks()
{
    return {[this](const std::string& message) { TellJournalSetAside(message); },
            // Told with the batch's outcome, once it is shown.
            [this](const TFailureText& failure) { journalUnavailable_ = failure; }};
}

void TDeliveryController::ShowBatch(const TBatchOutcome& outcome)
{
    const TBatchResult& result = outcome.result;
    view_.ShowRemoteEntries(result.remoteEntries);
    if (result.done > 0)
        view_.RememberDelivery(result.done);
    if (result.failures.empty() && !result.connectionLost && outcome.missingFolder.empty() && tickFailing_) {
        tickFailing_ = false;  // the server takes files again
        view_.ShowTickFailing(false);
    }
    if (!outcome.leftOut.empty())
        view_.AppendLog(outcome.leftOut);
    TellJournalUnavailable();
    // The files a cancel gave up are no failures: they are the last the batch reached.
    TBatchOutcome failed = outcome;
    // With 5 failures of which 1 was abandoned, the first 4 remain; if 3 more files were not
    // reached, the cancel line counts 3 + 1 = 4. The min keeps the unsigned subtraction from
    // wrapping.
    failed.result.failures.resize(result.failures.size() - std::min<size_t>(outcome.abandoned, result.failures.size()));
    if (cancelled_)
        view_.AppendTimedLog(Format(kCancelled, result.notReached + outcome.abandoned));
    // Has to come before EnterDisconnected, which clears remoteFolder_.
    const TBatchFailureText told = DescribeBatchFailures(failed, remoteFolder_);
    if (!told.line.empty() && !cancelled_)
        view_.AppendTimedLog(told.line);
    if (result.connectionLost)
        EnterDisconnected();
    if (told.message.empty() || cancelled_)
        return;
    if (unattended_) {
        view_.RememberFailure(told.line.empty() ? told.summary : told.line);
        unattendedFailures_.AddFiles(told.files, told.summary);
    } else {
        // One box for the whole batch, however many files failed.
        view_.ShowError(told.message);
    }
}

void TDeliveryController::TellJournalSetAside(const std::string& message)
{
    if (message.empty())
        return;
    // Said once, and nothing waits for an answer: the new journal is already in use.
    view_.AppendTimedLog(message);
    view_.Notify(message);
}

void TDeliveryController::TellJournalUnavailable()
{
    if (!journalUnavailable_)
        return;
    // Emptied as it is read, so one journal failure is told once.
    const TFailureText failure = *std::exchange(journalUnavailable_, std::nullopt);
    const std::string message = SentUnrecordedText(failure);
    view_.AppendTimedLog(message);
    if (unattended_) {
        view_.RememberFailure(message);
        unattendedFailures_.Add(message);
    } else {
        view_.ShowError(message + OriginalDetail(failure));
    }
}

// ---- Automatic mode

void TDeliveryController::Tick(const std::function<TDeliveryProfile()>& profile,
                               const std::function<TSendRequest()>& request)
{
    // The handler may capture by reference, but the job's result runs after Tick has returned and
    // so copies both functions. It asks the session whether it is connected instead of relying on
    // connected_. When it is not, the check, the connect, the folder and the send are four jobs of
    // one operation.
    Begin(
        [&] {
            Run([](TDeliverySession& session) { return session.IsConnected(); },
                [this, profile, request](bool connected) {
                    if (connected) {
                        SendJob(request(), profile());
                    } else {
                        EnterDisconnected();
                        // Connected, the same interval sends: a recovery costs no interval.
                        afterConnect_ = [this, profile, request] { SendJob(request(), profile()); };
                        ConnectJob(profile(), {});
                    }
                });
        },
        true);
}

// ---- Cancel

void TDeliveryController::Cancel()
{
    if (!running_ || cancelled_)
        return;
    cancelled_ = true;
    // Stop keeps further entries from starting; abandon also gives up the file in transit.
    // RequestClose raises only the first when there is no transfer to cancel.
    runner_.SetStopRequested(true);
    runner_.SetAbandonRequested(true);
    ShowState();
    // Comes last because dropping the question answers it, and TrustAnswered may end the whole
    // operation before this returns.
    if (asking_)
        view_.DropTrustQuestion();
}

// ---- Closing

bool TDeliveryController::RequestClose()
{
    if (!running_)
        return true;
    // A second close request while the first is pending asks nothing again.
    if (closeRequested_)
        return false;
    if (transferring_ && !cancelled_) {
        // The window waits for the question: the batch may end meanwhile, and then it just closes.
        if (!view_.ConfirmCancelOnClose(transferKind_))
            return false;
        // The operation ended while the question was open, so no CloseNow will follow; true lets
        // the window close now.
        if (!running_)
            return true;
        Cancel();
    }
    // Its file finishes, no further entry starts, and then the window closes.
    closeRequested_ = true;
    runner_.SetStopRequested(true);
    ShowState();
    // A question still undecided is not trusted.
    if (asking_)
        view_.DropTrustQuestion();
    // False even if dropping the question has just ended the operation: EndOperation has then
    // already called CloseNow.
    return false;
}

// Goes straight to the runner instead of through Run, so no operation opens, connected_ keeps its
// value and the view is told nothing.
void TDeliveryController::CloseConnection()
{
    // No operation runs (closing waits for it), and a disconnect only closes the socket.
    runner_.RunAndWait([](TDeliverySession& session) { session.Disconnect(); });
}
