#include "app/WorkerReport.h"

#include "app/FtpWorker.h"
#include "app/TextBytes.h"

#include <QTime>

namespace {

// A reason on one line: a server's reply may hold several, each ending in CR LF.
QString OneLine(const std::string& text)
{
    return QString::fromLocal8Bit(text).simplified();
}

QString BatchLogLine(const std::string& name, const QString& outcome)
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') + ReadableName(name) +
           QLatin1Char(' ') + outcome;
}

}  // namespace

TWorkerReport::TWorkerReport(TFtpWorker& worker, Window window) : worker_(worker), window_(std::move(window)) {}

void TWorkerReport::ExpectSize(int64_t size)
{
    worker_.Post([expectSize = window_.expectSize, size] { expectSize(size); });
}

void TWorkerReport::FileStarted(int index, int total, const std::string&)
{
    TDisplayChange change;
    change.counter = QStringLiteral("%1 de %2").arg(index).arg(total);
    Show(change);
}

void TWorkerReport::FileSent(const std::string& name)
{
    TDisplayChange change;
    change.log << BatchLogLine(name, QStringLiteral("enviado"));
    Show(change);
}

void TWorkerReport::FileFailed(const std::string& name, const std::string& reason)
{
    TDisplayChange change;
    change.log << BatchLogLine(name, QStringLiteral("não enviado: ") + OneLine(reason));
    Show(change);
    EntryFailed(reason);
}

void TWorkerReport::EntryFailed(const std::string& reason)
{
    worker_.Ask([showEntryMessage = window_.showEntryMessage, reason] { showEntryMessage(reason); });
}

void TWorkerReport::EntryDone()
{
    TDisplayChange change;
    change.bar = 0;
    Show(change);
}

bool TWorkerReport::StopRequested()
{
    return worker_.StopRequested();
}

void TWorkerReport::Show(const TDisplayChange& change)
{
    worker_.Post([show = window_.show, change] { show(change); });
}
