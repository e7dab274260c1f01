/*
 * Turns the events of a round into log lines and keeps the little state that others ask for.
 * fileUnderWay_ tells the service's stop hook whether a file is being sent, and allDelivered_
 * gives the exit status of --once. fileSaid_ belongs to one round and decides whether its closing
 * line is always written or dropped by a quiet log. A round opens with RoundStarted and closes
 * with RoundEnded or, after an exception, RoundFailed.
 */
#include "service/ServiceReport.h"

#include "delivery/failure/OperatorText.h"
#include "delivery/session/JournalRule.h"

TServiceReport::TServiceReport(TServiceLog& log, bool verbose, std::function<bool()> stop)
    : log_(log), verbose_(verbose), stop_(std::move(stop))
{
}

void TServiceReport::RoundStarted()
{
    // Only this flag starts afresh; allDelivered_ is left alone, so a failure in an earlier round
    // still counts.
    fileSaid_ = false;
    log_.Routine("rodada iniciada");
}

void TServiceReport::FileStarted(int index, int total, const std::string& name, int64_t size)
{
    // Kept because the events that end a file bring its name but not its size.
    size_ = size;
    fileUnderWay_ = true;
    if (verbose_)
        log_.Line("enviando " + std::to_string(index) + " de " + std::to_string(total) + ": " + name + " (" +
                  std::to_string(size) + " bytes)");
}

void TServiceReport::FileDone(const std::string& name)
{
    fileSaid_ = true;
    fileUnderWay_ = false;
    log_.Line("enviado " + name + " (" + std::to_string(size_) + " bytes)");
}

void TServiceReport::FileDoneUnrecorded(const std::string& name, const TFailureText& failure)
{
    fileSaid_ = true;
    // Delivered all the same: no failure for the exit status.
    fileUnderWay_ = false;
    log_.Line("enviado " + name + " (" + std::to_string(size_) + " bytes), mas não registrado: " + ReasonLine(failure));
}

void TServiceReport::FileNotPutAway(const std::string& name, const TFailureText& failure)
{
    // Delivered and recorded: no failure for the exit status, and it is not sent again.
    log_.Line("enviado " + name + ", mas ficou na pasta: " + ReasonLine(failure));
}

void TServiceReport::FileFailed(const std::string& name, const TFailureText& failure)
{
    fileSaid_ = true;
    fileUnderWay_ = false;
    // Makes --once exit with 1, even if the other files were delivered.
    allDelivered_ = false;
    log_.Line("falhou " + name + ": " + ReasonLine(failure));
}

void TServiceReport::FileSkipped(const std::string& name, TSkipReason reason)
{
    // No case touches allDelivered_, so a postponed file alone still lets --once exit with 0.
    switch (reason) {
    case TSkipReason::NotStable:
        fileSaid_ = true;
        log_.Line("adiado " + name + ": ainda em gravação");
        break;
    case TSkipReason::HeldElsewhere:
        fileSaid_ = true;
        log_.Line("adiado " + name + ": outro programa o está enviando");
        break;
    case TSkipReason::Unchanged:
        // Delivered already; said only on request, since it holds every round.
        if (verbose_)
            log_.Line("sem mudança " + name + ": já entregue assim");
        break;
    }
}

void TServiceReport::FileIgnored(const std::string& name, const std::string& reason)
{
    fileSaid_ = true;
    log_.Line("ignorado " + name + ": " + reason);
}

void TServiceReport::JournalSetAside(const std::string& message)
{
    log_.Line(message);
}

void TServiceReport::JournalUnavailable(const TFailureText& failure)
{
    log_.Line(SentUnrecordedText(failure));
}

// With five unchanged files and nothing else, fileSaid_ is false and there are no failures or
// unreached files, so the line goes through Routine although it counts 5 postponed.
void TServiceReport::RoundEnded(const TBatchResult& result)
{
    std::string line = "rodada encerrada: " + std::to_string(result.done) + " enviado(s), " +
                       std::to_string(result.failures.size()) + " falha(s), " + std::to_string(result.skipped) +
                       " adiado(s)";
    if (result.notReached > 0) {
        // Files never tried have no failure of their own, so the exit status has to learn of them
        // here.
        allDelivered_ = false;
        line += ", " + std::to_string(result.notReached) + " não tentado(s)";
    }
    // Unchanged files are counted among the skipped, yet leave nothing to say.
    if (fileSaid_ || !result.failures.empty() || result.notReached > 0)
        log_.Line(line);
    else
        log_.Routine(line);
}

void TServiceReport::RoundFailed(const TFailureText& failure)
{
    // A round that throws before its first file has no FileFailed to clear this; without it,
    // --once would exit with 0 after a failed connection.
    allDelivered_ = false;
    log_.Line("rodada falhou: " + ReasonLine(failure));
}
