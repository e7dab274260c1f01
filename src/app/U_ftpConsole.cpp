// The transfer console of the main window: connecting, the remote browser, the send batch, the
// automatic mode and the progress display. Each handler reads the window, hands the work to the
// delivery session's own thread as a job that returns its result, and shows that result (or the
// failure) when it comes back.

#include "app/U_ftp.h"

#include "app/CertificateDialog.h"
#include "app/DateEdit.h"
#include "app/DirectoryEdit.h"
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
#include "common/SecretMask.h"
#include "common/TrimPrintable.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/session/DeliverySession.h"
#include "delivery/session/JournalRule.h"
#include "settings/ServerAddress.h"

#include <QCheckBox>
#include <QEvent>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QString kConnect = QStringLiteral("&Conectar");
const QString kDisconnect = QStringLiteral("&Desconectar");

constexpr const char* kNoConnection = "Sem conexão com o servidor (%s): %d arquivo(s) não enviado(s).";
constexpr const char* kUnattendedFailure = "Falha no envio automático: ";
constexpr const char* kSendFailed = "Não foi possível enviar \"%s\"";
constexpr const char* kDeleteFailed = "Não foi possível apagar \"%s\"";
constexpr const char* kDownloadFailed = "Não foi possível baixar \"%s\"";
// Entries a delete's question names; more are counted.
constexpr int kNamedEntries = 10;

// "host:port", brackets around an IPv6 host; empty when the text names no server.
std::string ServerText(const std::string& typed)
{
    try {
        const TServerAddress address = ParseServerAddress(typed);
        const bool v6 = address.host.find(':') != std::string::npos;
        return (v6 ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
    } catch (const Exception&) {
        return std::string();  // the connection's own failure says what is wrong with it
    }
}
constexpr const char* kCertificateNotTrusted = "Não conectado: o certificado do servidor não foi aceito.";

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
    TSessionSetup session;
    session.journalPath = TDeliveryJournal::DefaultPath();
    session.readTimeLimit = setup_.readTimeLimit;
    journalPath_ = session.journalPath;
    worker_ = std::make_unique<TFtpWorker>(std::make_unique<TDeliverySession>(TDeliveryProfile {}, std::move(session)));
    displayTimer_ = new QTimer(this);
    displayTimer_->setSingleShot(true);
    connect(displayTimer_, &QTimer::timeout, this, [this] { FlushDisplay(); });
    sinceDisplay_.start();
}

TWorkerReport::Window TF_FTP::ReportWindow(const char* entryAction)
{
    return {[this](int64_t size) { expectedSize_ = size; }, [this](const TDisplayChange& change) { ShowLater(change); },
            [this, entryAction](const std::string& name, const TFailureText& failure) {
                FlushDisplay();
                const std::string text = OperatorMessage(Format(entryAction, name), failure);
                RememberFailure(text);
                notifier_->ShowEntryMessage(text);
            },
            [this](const std::string& message) {
                FlushDisplay();
                TellJournalSetAside(message);
            },
            // Told with the batch's outcome, once it is shown.
            [this](const TFailureText& failure) { journalUnavailable_ = failure; }};
}

TDeliveryProfile TF_FTP::ProfileFromFields() const
{
    TDeliveryProfile profile;
    profile.folder = Bytes(drctredtPadrao->Text());
    profile.mask = Bytes(edtMascara->text());
    profile.remotePath = Bytes(edtCaminhoFTP->text());
    profile.automatic = chckbxAutomatico->isChecked();
    profile.minutes = crrncedtEnviaMinuto->value();
    SetDeliveryOptions(profile, options_);
    profile.server = Bytes(edtFTP->text());
    profile.login = Bytes(edtLogin->text());
    profile.password = Bytes(edtSenha->text());
    // A stored password that did not open is kept until a new one is typed.
    if (!edtSenha->isModified())
        profile.unopenedPassword = unopenedPassword_;
    profile.tlsMode = trust_.Mode();
    profile.certificatePin = trust_.Pin();
    profile.baseDate = Bytes(dtedtDataBase->Text());
    return profile;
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
    connect(btnSubir, &QPushButton::clicked, this, [this] { RunOperation([this] { btnSubirClick(); }); });
    auto* up = new QShortcut(QKeySequence(Qt::Key_Backspace), ListBox1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(up, &QShortcut::activated, this, [this] {
        if (btnSubir->isEnabled())
            RunOperation([this] { btnSubirClick(); });
    });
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
    failureAction_.clear();
    Attempt(handler);
    if (!worker_->Busy() && !certificateDialog_)
        EndOperation();
}

template <typename Job, typename Done>
void TF_FTP::RunJob(Job job, Done done, std::function<void(std::exception_ptr failure)> failed)
{
    worker_->Start(
        std::move(job),
        [this, done = std::move(done)](auto&&... result) { ShowJobEnd([&] { done(std::move(result)...); }); },
        [this, failed = std::move(failed)](std::exception_ptr failure) {
            ShowJobEnd([&] { failed ? failed(failure) : std::rethrow_exception(failure); });
        });
}

void TF_FTP::ShowJobEnd(const std::function<void()>& show)
{
    FlushDisplay();
    Attempt(show);
    // The result may have started the operation's next step, or asked the operator first.
    if (!worker_->Busy() && !certificateDialog_)
        EndOperation();
}

void TF_FTP::EndOperation()
{
    operationRunning_ = false;
    worker_->SetStopRequested(false);
    lblArquivos->clear();
    if (unattended_) {
        unattended_ = false;
        // One notification per tick that went wrong, however many files did.
        if (!unattendedFailures_.Empty()) {
            tickFailed_ = true;
            Notify(unattendedFailures_.Text());
        }
        unattendedFailures_.Clear();
    }
    UpdateTray();
    if (closeRequested_) {
        closeRequested_ = false;
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
    emit OperationEnded();
}

void TF_FTP::Attempt(const std::function<void()>& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        ReportFailure(DescribeFailure(error));
    }
}

void TF_FTP::ReportFailure(const TFailureText& described)
{
    // The server's words may repeat the password.
    const TFailureText failure = Masked(described, loginPassword_);
    if (!unattended_) {
        ReportError(OperatorMessage(failureAction_, failure));
        return;
    }
    // The log keeps the original words for support; the notification says it briefly.
    const std::string line = OperatorLine(failureAction_, failure);
    Memo1->appendPlainText(TimedLine(QString::fromUtf8(kUnattendedFailure) + Text(line)));
    const std::string summary = OperatorSummary(failureAction_, failure);
    RememberFailure(summary);
    unattendedFailures_.Add(summary);
}

// ---- Connection

void TF_FTP::btbtnConectaClick()
{
    if (btbtnConecta->text() == kConnect)
        ConnectPath();
    else
        DisconnectPath();
}

void TF_FTP::ConnectPath(const std::string& trustedOnce)
{
    const TDeliveryProfile profile = ProfileFromFields();
    const std::string shownServer = ServerText(profile.server);
    loginPassword_ = profile.password;
    failureAction_ = shownServer.empty() ? std::string() : "Não foi possível conectar a " + shownServer;
    RunJob(
        [profile, trustedOnce](TDeliverySession& session) {
            session.SetProfile(profile);
            return session.Connect(trustedOnce);
        },
        [this, shownServer](const TSessionConnect& connected) {
            trayState_.server = shownServer;
            QStringList greeting;
            for (const std::string& line : connected.greeting)
                greeting << Text(line);
            Memo1->setPlainText(greeting.join(QLatin1Char('\n')));
            if (!connected.protection.empty())
                AppendLog(connected.protection);
            AppendLog("Conectado...");
            RunJob([](TDeliverySession& session) { return session.View(); },
                   [this](const TRemoteView& view) {
                       ShowRemoteNames(view.names);
                       ShowRemoteFolder(view.folder);
                   });
        },
        [this](std::exception_ptr failure) {
            // The session is closed again; the window must not pretend otherwise.
            EnterDisconnectedLook();
            try {
                std::rethrow_exception(failure);
            } catch (const EIdTLSCertificateError& refusal) {
                // Nothing went out after the handshake; the window asks whether to try again.
                CertificateRefused(refusal.Certificate());
            }
        });
}

void TF_FTP::CertificateRefused(const TIdCertificateInfo& certificate)
{
    EnterDisconnectedLook();
    // A tick never waits for anyone: the refusal is its failure.
    if (unattended_)
        throw EIdTLSCertificateError(certificate);
    auto* dialog = new TCertificateDialog(Bytes(edtFTP->text()), certificate, trust_.Pin(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this,
            [this, dialog, certificate] { CertificateAnswered(certificate, dialog->Answer()); });
    certificateDialog_ = dialog;
    dialog->open();
}

void TF_FTP::CertificateAnswered(const TIdCertificateInfo& certificate, TCertificateAnswer answer)
{
    certificateDialog_ = nullptr;
    const std::string pin = trust_.Pin();
    const std::string trustedOnce = trust_.Answer(certificate, answer);
    // Kept at once, not only at close: the service reads the same file.
    if (trust_.Pin() != pin)
        Attempt([this] { StoreSetting("LOGIN", "certificado", trust_.Pin()); });
    if (trustedOnce.empty())
        AppendLog(kCertificateNotTrusted);
    else
        Attempt([&] { ConnectPath(trustedOnce); });
    if (!worker_->Busy())
        EndOperation();
}

void TF_FTP::DisconnectPath()
{
    RunJob([](TDeliverySession& session) { session.Disconnect(); }, [this] { EnterDisconnectedLook(); });
}

void TF_FTP::EnterDisconnectedLook()
{
    for (QPushButton* button : {btbtnEnvia, btbtnApaga, btbtnBaixa})
        button->setEnabled(false);
    btbtnConecta->setText(kConnect);
    chckbxAutomatico->setEnabled(true);
    crrncedtEnviaMinuto->setEnabled(true);
    ListBox1->Clear();
    remoteNames_.clear();
    ShowRemoteFolder(std::string());
    btnSubir->setEnabled(false);
    trayState_.connected = false;
}

void TF_FTP::ftpConnected()
{
    btbtnConecta->setText(kDisconnect);
    chckbxAutomatico->setEnabled(false);
    crrncedtEnviaMinuto->setEnabled(false);
    for (QPushButton* button : {btbtnEnvia, btbtnApaga, btbtnBaixa, btnSubir})
        button->setEnabled(true);
    trayState_.connected = true;
}

// ---- Remote browser

void TF_FTP::ShowRemoteNames(const std::vector<std::string>& names)
{
    remoteNames_ = names;
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(remoteNames_.size()));
    for (const std::string& name : remoteNames_)
        shown.append(ReadableName(name));
    ListBox1->SetTexts(std::move(shown));
}

void TF_FTP::AppendLog(const std::string& line)
{
    Memo1->appendPlainText(Text(line));
}

std::string TF_FTP::CurrentRemoteEntry() const
{
    const int row = ListBox1->CurrentRow();
    if (row < 0 || row >= static_cast<int>(remoteNames_.size()))
        throw EStringListError(Format(RSText::ListIndexError, row));
    return remoteNames_[static_cast<size_t>(row)];
}

void TF_FTP::ShowRemoteFolder(const std::string& folder)
{
    lblPastaFTP->setText(folder.empty() ? QString() : QStringLiteral("Pasta: ") + ReadableName(folder));
    lblPastaFTP->setToolTip(ReadableName(folder));
}

void TF_FTP::ListBox1DblClick()
{
    OpenRemote(TrimPrintable(CurrentRemoteEntry()));
}

void TF_FTP::btnSubirClick()
{
    OpenRemote("..");
}

void TF_FTP::OpenRemote(const std::string& entry)
{
    failureAction_ = entry == ".." ? "Não foi possível subir para a pasta de cima"
                                   : "Não foi possível abrir \"" + entry + "\"";
    RunJob([entry](TDeliverySession& session) { return session.Open(entry); },
           [this](const TRemoteView& view) {
               ShowRemoteNames(view.names);
               ShowRemoteFolder(view.folder);
           });
}

void TF_FTP::btbtnCriarPastaClick()
{
    const std::string name = TrimPrintable(Bytes(edtCaminhoFTP->text()));
    failureAction_ = "Não foi possível criar a pasta \"" + name + "\" no servidor";
    RunJob([name](TDeliverySession& session) { return session.MakeFolder(name); },
           [this](const std::vector<std::string>& names) { ShowRemoteNames(names); });
}

void TF_FTP::btbtnApagaClick()
{
    const std::vector<bool> selected = ListBox1->SelectedRows();
    std::vector<TListEntry> entries;
    for (size_t i = 0; i < selected.size() && i < remoteNames_.size(); ++i)
        entries.push_back({remoteNames_[i], selected[i]});
    if (!ConfirmDelete(entries))
        return;
    failureAction_ = "Não foi possível concluir a exclusão";
    const std::string folder = FileNameBytes(FileListBox1->Directory());
    RunJob(
        [entries, folder, worker = worker_.get(), window = ReportWindow(kDeleteFailed)](TDeliverySession& session) {
            TWorkerReport report(*worker, window, TWorkerReport::TKind::Delete, session);
            return session.DeleteEntries(entries, folder, report);
        },
        [this](const TBatchResult& result) { ShowRemoteNames(result.remoteNames); });
}

bool TF_FTP::ConfirmDelete(const std::vector<TListEntry>& entries)
{
    QStringList names;
    for (const TListEntry& entry : entries)
        if (entry.selected)
            names << ReadableName(entry.name);
    if (names.isEmpty())
        return true;
    QString question = names.size() == 1 ? QStringLiteral("Apagar do servidor \"%1\"?").arg(names.front())
                                         : QStringLiteral("Apagar do servidor estes %1 itens?").arg(names.size());
    if (names.size() > 1) {
        question += QLatin1String("\n");
        for (int i = 0; i < std::min<int>(names.size(), kNamedEntries); ++i)
            question += QLatin1String("\n") + names[i];
        if (names.size() > kNamedEntries)
            question += QStringLiteral("\n... e mais %1").arg(names.size() - kNamedEntries);
    }
    question += QStringLiteral("\n\nUma pasta só é apagada se estiver vazia. Não há como desfazer.");
    return notifier_->Confirm(Bytes(question), "&Apagar");
}

void TF_FTP::btbtnBaixaClick()
{
    const std::string name = CurrentRemoteEntry();
    failureAction_ = "Não foi possível baixar \"" + name + "\"";
    const std::string folder = FileNameBytes(DirectoryListBox1->Directory());
    expectedSize_ = kUnknownTransferSize;
    RunJob(
        [name, folder, worker = worker_.get(), window = ReportWindow(kDownloadFailed)](TDeliverySession& session) {
            TWorkerReport report(*worker, window, TWorkerReport::TKind::Delete, session);
            session.Download(name, folder, report);
        },
        [this] { SetProgress(0); });
}

// ---- Send batch

void TF_FTP::btbtnEnviaClick()
{
    TSendRequest request;
    request.folder = FileNameBytes(FileListBox1->Directory());
    const std::vector<bool> selected = FileListBox1->SelectedRows();
    request.entries.reserve(selected.size());
    for (size_t i = 0; i < selected.size(); ++i)
        request.entries.push_back({FileListBox1->Name(static_cast<int>(i)), selected[i]});
    if (BaseDateSet())
        request.baseDate = dtedtDataBase->Date();
    request.remotePath = Bytes(edtCaminhoFTP->text());
    request.automatic = unattended_;
    const TWorkerReport::TKind kind = unattended_ ? TWorkerReport::TKind::UnattendedSend : TWorkerReport::TKind::Send;
    failureAction_ = "Não foi possível enviar os arquivos";
    journalUnavailable_.reset();
    RunJob(
        [request = std::move(request), profile = ProfileFromFields(), kind, worker = worker_.get(),
         window = ReportWindow(kSendFailed)](TDeliverySession& session) {
            session.SetProfile(profile);
            TWorkerReport report(*worker, window, kind, session);
            TWindowBatch batch;
            batch.result = session.SendBatch(request, report);
            batch.lostConnection = report.LostConnection();
            return batch;
        },
        [this](const TWindowBatch& batch) { ShowBatch(batch.result, batch.lostConnection); },
        [this](std::exception_ptr failure) {
            TellJournalUnavailable();
            std::rethrow_exception(failure);
        });
}

void TF_FTP::ShowBatch(const TBatchResult& result, const std::optional<TFailureText>& lostConnection)
{
    ShowRemoteNames(result.remoteNames);
    if (result.done > 0) {
        trayState_.lastDelivery = TTrayState::Clock::now();
        trayState_.lastDeliveryCount = result.done;
    }
    if (result.failures.empty() && !result.connectionLost)
        tickFailed_ = false;  // the server takes files again
    TellJournalUnavailable();
    if (unattended_ && !result.failures.empty()) {
        const TFileFailure& first = result.failures.front();
        const std::string summary = OperatorSummary(Format(kSendFailed, first.name), first.failure);
        RememberFailure(summary);
        unattendedFailures_.AddFiles(static_cast<int>(result.failures.size()), summary);
    }
    if (!result.connectionLost)
        return;
    // Without a reason of its own, the batch found the client disconnected from the start.
    const std::string reason = lostConnection ? lostConnection->reason : "não conectado";
    const int notSent = result.notReached + (lostConnection ? 1 : 0);
    const std::string message = Format(kNoConnection, reason, notSent);
    Memo1->appendPlainText(TimedLine(Text(message)));
    EnterDisconnectedLook();
    if (unattended_) {
        RememberFailure(message);
        unattendedFailures_.AddFiles(result.notReached, reason);
    } else {
        ReportError(message + (lostConnection ? OriginalDetail(*lostConnection) : std::string()));
    }
}

void TF_FTP::TellJournalSetAside(const std::string& message)
{
    if (message.empty())
        return;
    // Said once, and nothing waits for an answer: the new journal is already in use.
    Memo1->appendPlainText(TimedLine(Text(message)));
    Notify(message);
}

void TF_FTP::TellJournalUnavailable()
{
    if (!journalUnavailable_)
        return;
    const TFailureText failure = *std::exchange(journalUnavailable_, std::nullopt);
    const std::string message = SentUnrecordedText(failure);
    Memo1->appendPlainText(TimedLine(Text(message)));
    if (unattended_) {
        RememberFailure(message);
        unattendedFailures_.Add(message);
    } else {
        ReportError(message + OriginalDetail(failure));
    }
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
    UpdateTray();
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
    UpdateTray();
}

void TF_FTP::Timer1Timer()
{
    RunOperation([this] {
        unattended_ = true;
        RunJob([](TDeliverySession& session) { return session.IsConnected(); },
               [this](bool connected) {
                   if (connected) {
                       btbtnEnviaClick();
                   } else {
                       btbtnConecta->setText(kConnect);
                       btbtnConectaClick();
                   }
               });
    });
}

// ---- Keyboard

void TF_FTP::AccountFieldEnter()
{
    if (btbtnConecta->text() == kConnect)
        RunOperation([this] { btbtnConectaClick(); });
}

void TF_FTP::ReadFocusedListAgain()
{
    QWidget* focused = focusWidget();
    if (focused == ListBox1) {
        if (btbtnConecta->text() != kDisconnect)
            return;
        RunOperation([this] {
            failureAction_ = "Não foi possível ler a pasta do servidor";
            RunJob([](TDeliverySession& session) { return session.List(); },
                   [this](const std::vector<std::string>& names) { ShowRemoteNames(names); });
        });
    } else if (focused == DirectoryListBox1 || focused == FileListBox1 || drctredtPadrao->isAncestorOf(focused)) {
        DirectoryListBox1->Reread();
        FileListBox1->Reread();
    }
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
    // One append for the lines of a whole refresh: laid out at once, not line by line.
    if (!change.log.isEmpty())
        Memo1->appendPlainText(change.log.join(QLatin1Char('\n')));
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
