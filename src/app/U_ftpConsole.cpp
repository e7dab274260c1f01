// The transfer console of the main window: connecting, the remote browser, the send batch, the
// automatic mode and the progress display. Each handler reads the window, hands the FTP work to the
// client's own thread (ConsoleJobs) and shows the result when it comes back.

#include "app/U_ftp.h"

#include "app/ConsoleJobs.h"
#include "app/DateEdit.h"
#include "app/DirectoryListBox.h"
#include "app/FileListBox.h"
#include "app/FtpWorker.h"
#include "app/NumberEdit.h"
#include "app/TextBytes.h"
#include "app/UserNotifier.h"
#include "app/WorkerReport.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "common/TrimPrintable.h"
#include "ftp/IdFTP.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString kConnect = QStringLiteral("Conectar");
const QString kDisconnect = QStringLiteral("Desconectar");

// Sends the focus-leave of the check box to its handler.
class FocusLeaveFilter : public QObject {
public:
    FocusLeaveFilter(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusOut)
            handler_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

}  // namespace

void TF_FTP::CreateClient()
{
    auto ftp = std::make_unique<TIdFTP>();
    ftp->SetPassive(true);
    ftp->SetMaxLineAction(maException);
    ftp->SetProxySettings(TIdFtpProxySettings {});
    // A server that stops answering, or stalls a transfer, fails within this limit instead of
    // holding the operation for ever.
    ftp->SetReadTimeout(setup_.readTimeLimit.value_or(kReadTimeLimit));
    worker_ = std::make_unique<TFtpWorker>(std::move(ftp));
    report_ = std::make_unique<TWorkerReport>(
        *worker_, TWorkerReport::Window {[this](int64_t size) { expectedSize_ = size; },
                                         [this](const TDisplayChange& change) { ShowLater(change); },
                                         [this](const std::string& reason) {
                                             FlushDisplay();
                                             notifier_->ShowEntryMessage(reason);
                                         }});
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);
    connect(displayTimer_, &QTimer::timeout, this, [this] { FlushDisplay(); });
    sinceDisplay_.start();
}

void TF_FTP::LinkConsole()
{
    connect(worker_.get(), &TFtpWorker::Connected, this, [this] { ftpConnected(); });
    connect(worker_.get(), &TFtpWorker::StatusText, this,
            [this](const QByteArray& text) { ftpStatus(nullptr, hsStatusText, text.toStdString()); });
    connect(worker_.get(), &TFtpWorker::WorkCount, this, [this](qint64 count) { ftpWork(nullptr, wmRead, count); });

    connect(btbtnConecta, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnConectaClick(); }); });
    connect(btbtnEnvia, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnEnviaClick(); }); });
    connect(btbtnApaga, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnApagaClick(); }); });
    connect(btbtnBaixa, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnBaixaClick(); }); });
    connect(btbtnCriarPasta, &QPushButton::clicked, this,
            [this] { RunOperation([this] { btbtnCriarPastaClick(); }); });
    connect(ListBox1, &TListBox::DblClick, this, [this] { RunOperation([this] { ListBox1DblClick(); }); });
    connect(FileListBox1, &TListBox::DblClick, this, [this] { RunOperation([this] { FileListBox1DblClick(); }); });
    connect(chckbxAutomatico, &QCheckBox::toggled, this, [this] { Guarded([this] { chckbxAutomaticoClick(); }); });
    chckbxAutomatico->installEventFilter(
        new FocusLeaveFilter(this, [this] { Guarded([this] { chckbxAutomaticoExit(); }); }));
    connect(crrncedtEnviaMinuto, &TNumberEdit::valueChanged, this, [this] { crrncedtEnviaMinutoChange(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// ---- One operation at a time

void TF_FTP::RunOperation(const std::function<void()>& handler)
{
    if (operationRunning_ || closed_)
        return;
    operationRunning_ = true;
    Guarded(handler);
    if (!worker_->Busy())
        EndOperation();
}

void TF_FTP::RunJob(std::function<void(TIdFTP& ftp)> job, std::function<void()> done, std::function<void()> failed)
{
    auto shown = [this, done = std::move(done), failed = std::move(failed)](std::exception_ptr error) {
        FlushDisplay();
        if (error) {
            if (failed)
                failed();
            Guarded([&] { std::rethrow_exception(error); });
        } else {
            Guarded(done);
        }
        // The result may have started the operation's next step.
        if (!worker_->Busy())
            EndOperation();
    };
    worker_->Start(std::move(job), std::move(shown));
}

void TF_FTP::EndOperation()
{
    operationRunning_ = false;
    worker_->SetStopRequested(false);
    lblArquivos->clear();
    if (closeRequested_) {
        closeRequested_ = false;
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
    emit OperationEnded();
}

// ---- Connection

void TF_FTP::btbtnConectaClick()
{
    if (btbtnConecta->text() == kConnect)
        ConnectPath();
    else
        DisconnectPath();
}

void TF_FTP::ConnectPath()
{
    const TConnectRequest request {Bytes(edtFTP->text()), Bytes(edtLogin->text()), Bytes(edtSenha->text()),
                                   TrimPrintable(Bytes(edtCaminhoFTP->text()))};
    auto result = std::make_shared<TConnectResult>();
    RunJob([request, result](TIdFTP& ftp) { ConnectAndList(ftp, request, *result); },
           [this, result] {
               ShowRemoteNames(result->names);
               QStringList greeting;
               for (const std::string& line : result->greeting)
                   greeting << Text(line);
               Memo1->setPlainText(greeting.join(QLatin1Char('\n')));
               AppendLog("Conectado...");
           },
           [this, result] {
               // The client is closed again; the window must not pretend otherwise.
               if (!result->connected)
                   EnterDisconnectedLook();
           });
}

void TF_FTP::DisconnectPath()
{
    RunJob([](TIdFTP& ftp) { ftp.Disconnect(); }, [this] { EnterDisconnectedLook(); });
}

void TF_FTP::EnterDisconnectedLook()
{
    for (QPushButton* button : {btbtnEnvia, btbtnApaga, btbtnBaixa})
        button->setEnabled(false);
    btbtnConecta->setText(kConnect);
    chckbxAutomatico->setEnabled(true);
    crrncedtEnviaMinuto->setEnabled(true);
    ListBox1->clear();
    remoteNames_.clear();
}

void TF_FTP::ftpConnected()
{
    btbtnConecta->setText(kDisconnect);
    chckbxAutomatico->setEnabled(false);
    crrncedtEnviaMinuto->setEnabled(false);
    for (QPushButton* button : {btbtnEnvia, btbtnApaga, btbtnBaixa})
        button->setEnabled(true);
}

// ---- Remote browser

void TF_FTP::ShowRemoteNames(const std::vector<std::string>& names)
{
    remoteNames_ = names;
    ListBox1->clear();
    for (const std::string& name : remoteNames_)
        ListBox1->addItem(ReadableName(name));
}

void TF_FTP::AppendLog(const std::string& line)
{
    Memo1->appendPlainText(Text(line));
}

std::string TF_FTP::CurrentRemoteEntry() const
{
    const int row = ListBox1->currentRow();
    if (row < 0 || row >= static_cast<int>(remoteNames_.size()))
        throw EStringListError(Format(RSText::ListIndexError, row));
    return remoteNames_[static_cast<size_t>(row)];
}

void TF_FTP::ListBox1DblClick()
{
    const std::string entry = TrimPrintable(CurrentRemoteEntry());
    auto names = std::make_shared<std::vector<std::string>>();
    RunJob([entry, names](TIdFTP& ftp) { *names = OpenRemoteEntry(ftp, entry); },
           [this, names] { ShowRemoteNames(*names); });
}

void TF_FTP::btbtnCriarPastaClick()
{
    const std::string name = TrimPrintable(Bytes(edtCaminhoFTP->text()));
    auto names = std::make_shared<std::vector<std::string>>();
    RunJob([name, names](TIdFTP& ftp) { *names = MakeRemoteFolder(ftp, name); },
           [this, names] { ShowRemoteNames(*names); });
}

void TF_FTP::btbtnApagaClick()
{
    std::vector<TListEntry> entries;
    for (int i = 0; i < ListBox1->count() && i < static_cast<int>(remoteNames_.size()); ++i)
        entries.push_back({remoteNames_[static_cast<size_t>(i)], ListBox1->item(i)->isSelected()});
    const std::string folder = FileNameBytes(FileListBox1->Directory());
    auto count = std::make_shared<int>(0);
    auto names = std::make_shared<std::vector<std::string>>();
    RunJob(
        [this, entries, folder, count, names](TIdFTP& ftp) {
            *count = DeleteRemoteEntries(ftp, entries, folder, *report_);
            *names = ListRemoteNames(ftp);
        },
        [this, count, names] {
            ShowRemoteNames(*names);
            AppendLog(std::to_string(*count) + "Arquivo(s) Deletado(s)");
        });
}

void TF_FTP::btbtnBaixaClick()
{
    const std::string name = CurrentRemoteEntry();
    const std::string folder = FileNameBytes(DirectoryListBox1->Directory());
    RunJob([this, name, folder](TIdFTP& ftp) { DownloadRemoteEntry(ftp, name, folder, *report_); },
           [this] {
               AppendLog("Arquivo Baixado");
               SetProgress(0);
           });
}

// ---- Send batch

void TF_FTP::btbtnEnviaClick()
{
    TSendPlan plan;
    plan.localFolder = FileNameBytes(FileListBox1->Directory());
    for (int i = 0; i < FileListBox1->count(); ++i)
        plan.entries.push_back({FileListBox1->Name(i), FileListBox1->item(i)->isSelected()});
    plan.baseDateSet = BaseDateSet();
    plan.baseDate = dtedtDataBase->Date();
    plan.remotePath = TrimPrintable(Bytes(edtCaminhoFTP->text()));
    auto count = std::make_shared<int>(0);
    auto names = std::make_shared<std::vector<std::string>>();
    RunJob(
        [this, plan, count, names](TIdFTP& ftp) {
            *count = SendBatch(ftp, plan, *report_);
            *names = ListRemoteNames(ftp);
        },
        [this, count, names] {
            ShowRemoteNames(*names);
            AppendLog(std::to_string(*count) + " Arquivo(s) Enviado(s)");
        });
}

void TF_FTP::FileListBox1DblClick()
{
    btbtnEnviaClick();
}

// ---- Automatic mode

void TF_FTP::chckbxAutomaticoClick()
{
    ListBox1->setFocus();
    // Without an active window no focus moves; the leave step must run all the same.
    chckbxAutomaticoExit();
}

void TF_FTP::chckbxAutomaticoExit()
{
    SetTimerInterval(TimerInterval());
    if (!chckbxAutomatico->isChecked())
        Timer1->stop();
    else if (!Timer1->isActive())
        Timer1->start();
}

void TF_FTP::crrncedtEnviaMinutoChange()
{
    try {
        SetTimerInterval(TimerInterval());
    } catch (...) {
        // An unreadable minutes text leaves the interval as it was.
    }
}

void TF_FTP::SetTimerInterval(int milliseconds)
{
    // A new interval restarts a running countdown; the same one leaves it alone.
    if (Timer1->interval() != milliseconds)
        Timer1->setInterval(milliseconds);
}

void TF_FTP::Timer1Timer()
{
    RunOperation([this] {
        auto connected = std::make_shared<bool>(false);
        RunJob([connected](TIdFTP& ftp) { *connected = ftp.IsConnected(); },
               [this, connected] {
                   if (*connected) {
                       btbtnEnviaClick();
                   } else {
                       btbtnConecta->setText(kConnect);
                       btbtnConectaClick();
                   }
               });
    });
}

// ---- Progress display

void TF_FTP::ShowLater(const TDisplayChange& change)
{
    // A batch of small files changes the display thousands of times a second; painting each
    // change would cost more than the transfers.
    pendingDisplay_.Merge(change);
    if (displayTimer_->isActive())
        return;
    const qint64 waited = sinceDisplay_.elapsed();
    if (waited >= kDisplayRefresh)
        FlushDisplay();
    else
        displayTimer_->start(static_cast<int>(kDisplayRefresh - waited));
}

void TF_FTP::FlushDisplay()
{
    displayTimer_->stop();
    const TDisplayChange change = std::exchange(pendingDisplay_, TDisplayChange {});
    sinceDisplay_.restart();
    if (change.bar)
        SetProgress(*change.bar);
    if (change.label) {
        tbytes->setText(*change.label);
        CentreStatusLabel();
    }
    if (change.counter)
        lblArquivos->setText(*change.counter);
    for (const QString& line : change.log)
        Memo1->appendPlainText(line);
}

void TF_FTP::SetProgress(int position)
{
    if (progress->value() != position)
        progress->setValue(position);
}

void TF_FTP::CentreStatusLabel()
{
    tbytes->adjustSize();
    const int left = static_cast<int>(std::trunc(progress->width() / 2.0 - tbytes->width() / 2.0));
    tbytes->move(left, tbytes->y());
}

void TF_FTP::ftpStatus(TIdComponent*, TIdStatus, const std::string& statusText)
{
    TDisplayChange change;
    change.label = Text(statusText);
    ShowLater(change);
}

void TF_FTP::ftpWork(TIdComponent*, TWorkMode, int64_t workCount)
{
    if (expectedSize_ <= 0)
        return;
    const double percent = std::trunc(static_cast<double>(workCount) / static_cast<double>(expectedSize_) * 100.0);
    TDisplayChange change;
    change.bar = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    change.label = QString::number(workCount) + QStringLiteral(" bytes transferidos");
    ShowLater(change);
}
