#pragma once

// The window's rules without the window: what it is doing (TControlState), one operation at a
// time, closing during a batch, the automatic tick, the decision on a server identity no trust
// covers, what a batch's outcome tells, and how a failure is told (a box for the operator, the log
// and one notification for a tick). No Qt: the window implements TControlView and runs the jobs
// through a TJobRunner; tests do both with fakes.
//
// An operation starts with Operation(handler): the handler reads the window and calls the steps
// below (Connect, Send, ...), which start jobs; the operation ends when the last job's result, or
// the operator's answer, has been shown. A step called outside a handler is an operation of its
// own. While an operation runs, another (a click, a tick) does nothing.

#include "delivery/control/BatchReport.h"
#include "delivery/control/ControlView.h"
#include "delivery/control/JobRunner.h"
#include "delivery/control/UnattendedFailures.h"
#include "delivery/failure/FailureText.h"
#include "delivery/profile/DeliveryProfile.h"
#include "delivery/rules/DeliveryCore.h"
#include "delivery/rules/RemoteBrowser.h"
#include "delivery/session/ServerTrust.h"

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

class TDeliverySession;

class TDeliveryController {
public:
    TDeliveryController(TControlView& view, TJobRunner& runner);
    TDeliveryController(const TDeliveryController&) = delete;
    TDeliveryController& operator=(const TDeliveryController&) = delete;

    TControlState State() const;
    bool Connected() const { return connected_; }
    // From the start of an operation until its result is shown.
    bool Busy() const { return running_; }

    // The TLS mode, the pin and the kept host key the next connect works with; "Confiar sempre"
    // changes the pin or the host key.
    TServerTrust& Trust() { return trust_; }
    const TServerTrust& Trust() const { return trust_; }

    // Runs `handler` as one operation; nothing while one runs or once closed. A failure that
    // leaves the handler is the operation's failure.
    void Operation(const std::function<void()>& handler);

    // ---- Steps

    // Connects while disconnected, else disconnects: the Connect button.
    void ConnectOrDisconnect(const TDeliveryProfile& profile);
    // Connects with the profile and the trust above, then shows the remote folder. A server
    // identity no trust covers is asked about (AskTrust), except in a tick, where it is a failure.
    void Connect(const TDeliveryProfile& profile);
    void Disconnect();
    // Opens an entry of the remote list; ".." goes up.
    void Open(const std::string& entry);
    void MakeFolder(const std::string& name);
    void ReadRemoteAgain();
    // Deletes the selected entries after the operator agreed (nothing to ask: nothing selected).
    void Delete(const std::vector<TListEntry>& entries, const std::string& localFolder);
    void Download(const std::string& name, const std::string& localFolder);
    // The send batch of the selection (or by the base date) with the delivery options of `profile`.
    void Send(TSendRequest request, const TDeliveryProfile& profile);
    // One tick of the automatic mode: connects when not connected (keeping the log), then sends;
    // reads the fields only then. Without a base date and with somente_novos it takes every file
    // of the list (TickRequest). While an operation runs it does nothing and the next interval
    // comes as usual.
    void Tick(const std::function<TDeliveryProfile()>& profile, const std::function<TSendRequest()>& request);

    // The client's own event: the socket is connected (before the login ends).
    void ClientConnected();

    // ---- Cancel (Cancelar, Esc)
    // The operation under way stops as soon as it can: a file going out is abandoned (ABOR, what
    // the server kept of it removed, the journal's attempt interrupted) and no further file or
    // entry starts; a file coming in is abandoned too (ABOR, nothing left in the local folder), and
    // the log says so; an open question of trust is refused. A connect or a listing ends on its
    // own and shows its result. The batch's end says how many files were not sent, in the log,
    // never in a box. Nothing while no operation runs.
    void Cancel();
    // From Cancel until the operation has ended.
    bool Cancelling() const { return cancelled_; }

    // ---- Closing
    // Asked to close: true when nothing runs. While files are going out, or one is coming in, the
    // operator is asked (ConfirmCancelOnClose): no keeps everything as it was (false), yes cancels
    // the transfer. During an operation no further entry starts, an open question of trust is
    // refused, and CloseNow comes once the operation has ended.
    bool RequestClose();
    // The window closes: the connection ends (waited for) and nothing starts any more.
    void CloseConnection();
    void Closed() { closed_ = true; }

private:
    // Operation; `unattended`: a tick's.
    void Begin(const std::function<void()>& handler, bool unattended);
    void Step(const std::function<void()>& body);
    void ConnectJob(TDeliveryProfile profile, const std::string& trustedOnce);
    void SendJob(TSendRequest request, TDeliveryProfile profile);
    void TrustAnswered(const TUnknownIdentity& identity, TCertificateAnswer answer);
    void ShowBatch(const TBatchOutcome& outcome);
    void TellJournalSetAside(const std::string& message);
    void TellJournalUnavailable();
    void EnterDisconnected();
    void ShowView(const TRemoteView& view);
    void ShowGreeting(const std::vector<std::string>& greeting);
    void ShowState();
    // Runs a step; a failure goes to ReportFailure.
    void Attempt(const std::function<void()>& body);
    // A failure that ended a step, told with the action under way: a box for the operator; in a
    // tick the log with the time and the tick's one notification. The login password is masked.
    void ReportFailure(const TFailureText& described);
    void EndOperation();
    // The hooks of a batch's report; `entryAction` says what failed for one entry ("... \"%s\"").
    TBatchReport::Hooks BatchHooks();
    // The profile with the trust of this controller.
    TDeliveryProfile WithTrust(TDeliveryProfile profile) const;

    // Runs `job` with the session through the runner; afterwards, here: `done` with the result, or
    // `failed` with the failure (without `failed`: the failure is the step's).
    template <typename Job, typename Done>
    void Run(Job job, Done done, TJobRunner::Failed failed = {});
    void JobEnded(const std::function<void()>& show);

    TControlView& view_;
    TJobRunner& runner_;
    TServerTrust trust_;
    bool connected_ = false;
    bool running_ = false;
    // The operation under way is a tick's: its failures open no box.
    bool unattended_ = false;
    bool closeRequested_ = false;
    bool closed_ = false;
    bool inHandler_ = false;
    bool jobRunning_ = false;
    bool asking_ = false;
    bool tickFailing_ = false;
    bool cancelled_ = false;
    // Files are going out (a send batch, the operator's or a tick's) or one is coming in (a
    // download): closing asks first.
    bool transferring_ = false;
    // What is being transferred, while transferring_.
    TTransferKind transferKind_ = TTransferKind::Send;
    // What the operation under way was doing, for its failure's message; empty: the reason alone.
    std::string failureAction_;
    std::string loginPassword_;
    // The remote folder on view as the server names it; empty: none or unknown.
    std::string remoteFolder_;
    // What follows a connect once its folder is shown (a tick's send); none: nothing.
    std::function<void()> afterConnect_;
    // The connect the operator's answer on trust repeats.
    TDeliveryProfile lastConnect_;
    std::optional<TFailureText> journalUnavailable_;
    TUnattendedFailures unattendedFailures_;
};

template <typename Job, typename Done>
void TDeliveryController::Run(Job job, Done done, TJobRunner::Failed failed)
{
    using Result = std::invoke_result_t<Job&, TDeliverySession&>;
    jobRunning_ = true;
    runner_.Start(
        [this, job = std::move(job), done = std::move(done)](TDeliverySession& session) mutable -> TJobRunner::Ending {
            if constexpr (std::is_void_v<Result>) {
                job(session);
                return [this, done]() mutable { JobEnded([&] { done(); }); };
            } else {
                return [this, done, result = job(session)]() mutable { JobEnded([&] { done(std::move(result)); }); };
            }
        },
        [this, failed = std::move(failed)](std::exception_ptr failure) {
            JobEnded([&] { failed ? failed(failure) : std::rethrow_exception(failure); });
        });
}
