/*
 * Turns what a batch reports on the worker thread into log lines, counter and bar changes for the
 * window. Each report method builds a TDisplayChange and posts it to the window's thread through
 * Show or ShowEnded, while FileStarted posts its own call. The posted calls capture copies of the
 * window's functions and of the texts, never this report, so they can run after it is gone. Names
 * and reasons are turned into display text before posting, except the name given to fileStarted.
 */
#include "app/WorkerReport.h"

#include "app/FtpWorker.h"
#include "app/TextBytes.h"
#include "delivery/failure/OperatorText.h"

#include <QTime>

namespace {

QString BatchLogLine(const std::string& name, const QString& outcome)
{
    return TimedLine(ReadableName(name) + QLatin1Char(' ') + outcome);
}

}  // namespace

QString TimedLine(const QString& text)
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + text;
}

QString IgnoredLogLine(const std::string& name, const std::string& reason)
{
    return BatchLogLine(name, QStringLiteral("ignorado: ") + Text(reason));
}

TWorkerReport::TWorkerReport(TFtpWorker& worker, Window window, TBatchKind kind)
    : worker_(worker), window_(std::move(window)), kind_(kind)
{
}

void TWorkerReport::FileDestination(const std::string& name, const std::string& remoteName)
{
    // Must come before the file's outcome is reported. Only the latest pair is kept, so the name
    // is stored with it to tell whose destination it is.
    destinationOf_ = name;
    destination_ = remoteName;
}

QString TWorkerReport::Outcome(const std::string& name, const QString& outcome) const
{
    // A file without an announced destination gets the plain outcome, not the destination of an
    // earlier one.
    if (name != destinationOf_)
        return outcome;
    return outcome + QStringLiteral(" para ") + ReadableName(destination_);
}

void TWorkerReport::FileStarted(int index, int total, const std::string& name, int64_t size)
{
    // One call for the window per file started: a batch of small files starts hundreds a second.
    const bool sending = Sending();
    // Entries to delete show no "n de total" counter.
    if (!sending) {
        worker_.Post([fileStarted = window_.fileStarted, name, size] { fileStarted(name, size, false); });
        return;
    }
    TDisplayChange change;
    change.counter = QStringLiteral("%1 de %2").arg(index).arg(total);
    // Start and counter travel in one call, so nothing else can be shown between them.
    worker_.Post([fileStarted = window_.fileStarted, show = window_.show, name, size, change = std::move(change)] {
        fileStarted(name, size, true);
        show(change);
    });
}

void TWorkerReport::FileDone(const std::string& name)
{
    TDisplayChange change;
    // A deleted entry leaves no log line; its bar is still reset.
    if (Sending())
        change.log << BatchLogLine(name, Outcome(name, QStringLiteral("enviado")));
    change.bar = 0;
    ShowEnded(change);
}

void TWorkerReport::FileDoneUnrecorded(const std::string& name, const TFailureText& failure)
{
    TDisplayChange change;
    change.log << BatchLogLine(name, Outcome(name, QStringLiteral("enviado")) + QStringLiteral(", mas não registrado: ") +
                                         Text(ReasonLine(failure)));
    change.bar = 0;
    ShowEnded(change);
}

void TWorkerReport::FileNotPutAway(const std::string& name, const TFailureText& failure)
{
    TDisplayChange change;
    // Goes through Show, not ShowEnded: this line is an addition to the outcome, and fileEnded is
    // left to the methods that report the end of the file.
    change.log << BatchLogLine(name, Outcome(name, QStringLiteral("enviado")) + QStringLiteral(", mas ficou na pasta: ") +
                                         Text(ReasonLine(failure)));
    Show(change);
}

void TWorkerReport::FileFailed(const std::string& name, const TFailureText& failure)
{
    // The only entries that fail one by one are those an "Apagar" left on the server.
    const QString outcome = Sending() ? Outcome(name, QStringLiteral("não enviado")) : QStringLiteral("não apagado");
    TDisplayChange change;
    change.log << BatchLogLine(name, outcome + QStringLiteral(": ") + Text(ReasonLine(failure)));
    ShowEnded(change);
}

void TWorkerReport::FileSkipped(const std::string&, TSkipReason)
{
    // A skipped file is not logged, and no end of transfer is announced for it.
    TDisplayChange change;
    change.bar = 0;
    Show(change);
}

void TWorkerReport::FileIgnored(const std::string& name, const std::string& reason)
{
    TDisplayChange change;
    change.log << IgnoredLogLine(name, reason);
    Show(change);
}

void TWorkerReport::LogLine(const std::string& line)
{
    TDisplayChange change;
    change.log << Text(line);
    Show(change);
}

void TWorkerReport::Show(const TDisplayChange& change)
{
    worker_.Post([show = window_.show, change] { show(change); });
}

void TWorkerReport::ShowEnded(const TDisplayChange& change)
{
    // The transfer is closed first, so the change, a bar back at 0 for instance, is applied last.
    worker_.Post([fileEnded = window_.fileEnded, show = window_.show, change] {
        fileEnded();
        show(change);
    });
}
