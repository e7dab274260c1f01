// The transfer console of the main window: each handler reads the window and calls the
// controller (TDeliveryController), which runs the delivery session's jobs on the worker thread
// and tells the window what to show (TControlView); the progress display.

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
#include "app/WorkerJobRunner.h"
#include "app/WorkerReport.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "common/TrimPrintable.h"
#include "delivery/failure/StatusWording.h"
#include "delivery/control/DeliveryController.h"
#include "delivery/journal/DeliveryJournal.h"
#include "delivery/session/DeliverySession.h"
#include "settings/Settings.h"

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
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The two captions of one button: EnterConnectedLook and EnterDisconnectedLook swap them, and a
// click on it goes to the controller's ConnectOrDisconnect whichever is shown.
const QString kConnect = QStringLiteral("&Conectar");
const QString kDisconnect = QStringLiteral("&Desconectar");
// Entries a delete's question names; more are counted.
constexpr int kNamedEntries = 10;

// Sends the focus-leave of the check box to its handler.
class FocusLeaveFilter : public QObject {
public:
    // The parent owns the filter, so the handler must stay callable for as long as that parent
    // lives. LinkConsole passes the window for both.
    FocusLeaveFilter(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The handler runs before the event goes on, and the event is not swallowed: the base
        // returns false, so the check box still gets its own focus-out.
        if (event->type() == QEvent::FocusOut)
            handler_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> handler_;
};

}  // namespace

// Builds the chain from the bottom up, each part being handed the one before it: worker, runner,
// controller. Must run after StatusBar1 exists and before LinkConsole, which connects to the
// worker, and before anything that asks the controller, such as OperationRunning.
void TF_FTP::CreateClient()
{
    TSessionSetup session;
    session.journalPath = TDeliveryJournal::DefaultPath();
    session.readTimeLimit = setup_.readTimeLimit;
    // Copied here because the session set-up is moved away on the next line.
    journalPath_ = session.journalPath;
    // The session starts with an empty profile; connecting, sending and a timer tick hand over the
    // one read from the fields at that moment.
    worker_ = std::make_unique<TFtpWorker>(std::make_unique<TDeliverySession>(TDeliveryProfile {}, std::move(session)));
    // What a job reports comes back through these callbacks. The size is taken over for both
    // directions, but TransferStarted is called only for a sending: btbtnBaixaClick has already
    // announced a download before its job begins.
    runner_ = std::make_unique<TWorkerJobRunner>(
        *worker_,
        TWorkerReport::Window {[this](const std::string& name, int64_t size, bool sending) {
                                   expectedSize_ = size;
                                   if (sending)
                                       TransferStarted(name, size, false);
                               },
                               [this] { transfer_.Clear(); },
                               [this](const TDisplayChange& change) { ShowLater(change); }},
        [this] { FlushDisplay(); });
    // TControlView is a private base, so the conversion has to happen here, inside a member;
    // std::make_unique could not make it from *this.
    TControlView& view = *this;
    controller_ = std::make_unique<TDeliveryController>(view, *runner_);
    displayTimer_ = new QTimer(this);
    // Single shot: ShowLater starts it when a change has to wait, and an idle display costs no
    // ticks.
    displayTimer_->setSingleShot(true);
    connect(displayTimer_, &QTimer::timeout, this, [this] { FlushDisplay(); });
    lblTransferencia = new QLabel(StatusBar1);
    lblTransferencia->setObjectName(QStringLiteral("lblTransferencia"));
    // The text carries a file name; as plain text, characters such as "<" in it are shown and not
    // read as markup.
    lblTransferencia->setTextFormat(Qt::PlainText);
    // A permanent widget is not covered by the status bar's temporary messages.
    StatusBar1->addPermanentWidget(lblTransferencia);
}

bool TF_FTP::OperationRunning() const
{
    return controller_->Busy();
}

// Gathers the profile from four places: the fields, options_, the controller's trust decision and
// sshLogin_. The order matters where two of them supply the same value, because the later write
// wins.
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
    // The isModified() test below turns true when the operator types and false again after
    // setText, so filling the field from code does not count as a new password.
    profile.password = Bytes(edtSenha->text());
    // A stored password that did not open is kept until a new one is typed.
    if (!edtSenha->isModified())
        profile.unopenedPassword = unopenedPassword_;
    profile.tlsMode = controller_->Trust().Mode();
    profile.certificatePin = controller_->Trust().Pin();
    profile.baseDate = Bytes(dtedtDataBase->Text());
    // Kept from the file or the options dialog: no field of the window holds them.
    sshLogin_.ApplyTo(profile);
    // The host key trusted in the window's question is newer than the one read at start.
    profile.hostKeyPin = controller_->Trust().HostKeyPin();
    return profile;
}

// Takes a snapshot of the fields and the local list, so that the batch does not depend on widgets
// the operator may change afterwards.
TSendRequest TF_FTP::SendRequestFromFields() const
{
    TSendRequest request;
    request.folder = FileNameBytes(FileListBox1->Directory());
    // Every row goes along with its mark, not just the selected ones: rows a, b, c with b selected
    // become {a, false}, {b, true}, {c, false}.
    const std::vector<bool> selected = FileListBox1->SelectedRows();
    request.entries.reserve(selected.size());
    for (size_t i = 0; i < selected.size(); ++i)
        request.entries.push_back({FileListBox1->Name(static_cast<int>(i)), selected[i]});
    // Without a base date the request keeps its default, so the receiver can tell "no date" from a
    // date.
    if (BaseDateSet())
        request.baseDate = dtedtDataBase->Date();
    request.remotePath = Bytes(edtCaminhoFTP->text());
    return request;
}

// Wraps a handler in the controller's Operation. The closure holds the window and the member
// pointer by value, so nothing in it refers to this call's stack. Cancelling does not come through
// here, since it acts on an operation already under way.
void TF_FTP::Operate(void (TF_FTP::*handler)())
{
    controller_->Operation([this, handler] { (this->*handler)(); });
}

void TF_FTP::LinkConsole()
{
    // With the window as context object, signals emitted on the worker's thread are queued to the
    // window's own thread, where widgets may be touched.
    connect(worker_.get(), &TFtpWorker::Connected, this, [this] { controller_->ClientConnected(); });
    connect(worker_.get(), &TFtpWorker::StatusText, this,
            [this](const QByteArray& text) { ftpStatus(nullptr, hsStatusText, text.toStdString()); });
    // The mode is a filler: ftpWork ignores it, and the sender too, so one signal serves both
    // directions.
    connect(worker_.get(), &TFtpWorker::WorkCount, this, [this](qint64 count) { ftpWork(nullptr, wmRead, count); });

    connect(btbtnConecta, &QPushButton::clicked, this, [this] { Operate(&TF_FTP::btbtnConectaClick); });
    connect(btnCancelar, &QPushButton::clicked, this, [this] { btnCancelarClick(); });
    // Works from whichever control of the window has the focus. It does not look at the button, so
    // Cancel can also be called while btnCancelar is disabled.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { btnCancelarClick(); });
    connect(btbtnEnvia, &QPushButton::clicked, this, [this] { Operate(&TF_FTP::btbtnEnviaClick); });
    connect(btbtnApaga, &QPushButton::clicked, this, [this] { Operate(&TF_FTP::btbtnApagaClick); });
    connect(btbtnBaixa, &QPushButton::clicked, this, [this] { Operate(&TF_FTP::btbtnBaixaClick); });
    connect(btbtnCriarPasta, &QPushButton::clicked, this, [this] { Operate(&TF_FTP::btbtnCriarPastaClick); });
    connect(ListBox1, &TListBox::DblClick, this, [this] { Operate(&TF_FTP::ListBox1DblClick); });
    connect(btnSubir, &QPushButton::clicked, this, [this] { Operate(&TF_FTP::btnSubirClick); });
    // Bound to the remote list alone, so Backspace keeps deleting text in the edit fields. A
    // shortcut bypasses the button, hence the explicit check that it is enabled.
    auto* up = new QShortcut(QKeySequence(Qt::Key_Backspace), ListBox1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(up, &QShortcut::activated, this, [this] {
        if (btnSubir->isEnabled())
            Operate(&TF_FTP::btnSubirClick);
    });
    connect(FileListBox1, &TListBox::DblClick, this, [this] { Operate(&TF_FTP::FileListBox1DblClick); });
    // toggled also fires when code sets the check, not only on a click, so the timer follows a
    // value set by the program as well.
    connect(chckbxAutomatico, &QCheckBox::toggled, this, [this] { Guarded([this] { chckbxAutomaticoClick(); }); });
    chckbxAutomatico->installEventFilter(
        new FocusLeaveFilter(this, [this] { Guarded([this] { chckbxAutomaticoExit(); }); }));
    connect(crrncedtEnviaMinuto, &TNumberEdit::valueChanged, this, [this] { crrncedtEnviaMinutoChange(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// ---- Handlers

void TF_FTP::btbtnConectaClick()
{
    controller_->ConnectOrDisconnect(ProfileFromFields());
}

void TF_FTP::btnCancelarClick()
{
    controller_->Cancel();
}

void TF_FTP::ListBox1DblClick()
{
    // The entry is fetched first: without a current row CurrentRemoteEntry throws and the
    // controller is not called. The name is trimmed here, while downloading and deleting pass it
    // exactly as the server sent it.
    controller_->Open(TrimPrintable(CurrentRemoteEntry()));
}

void TF_FTP::btnSubirClick()
{
    controller_->Open("..");
}

void TF_FTP::btbtnCriarPastaClick()
{
    controller_->MakeFolder(Bytes(edtCaminhoFTP->text()));
}

void TF_FTP::btbtnApagaClick()
{
    const std::vector<bool> selected = ListBox1->SelectedRows();
    std::vector<TListEntry> entries;
    // Row i of the list and remoteNames_[i] are the same entry. The loop stops at the shorter of
    // the two, so no index runs past either.
    for (size_t i = 0; i < selected.size() && i < remoteNames_.size(); ++i)
        entries.push_back({remoteNames_[i], selected[i]});
    controller_->Delete(entries, FileNameBytes(FileListBox1->Directory()));
}

void TF_FTP::btbtnBaixaClick()
{
    // Read before anything changes: when no row is current this throws, and expectedSize_ and the
    // file under way stay as they were.
    const std::string name = CurrentRemoteEntry();
    expectedSize_ = kUnknownTransferSize;
    // -1 stands for an unknown size in transfer_; TransferStarted turns kUnknownTransferSize into
    // the same value.
    TransferStarted(name, -1, true);
    controller_->Download(name, FileNameBytes(DirectoryListBox1->Directory()));
}

void TF_FTP::btbtnEnviaClick()
{
    controller_->Send(SendRequestFromFields(), ProfileFromFields());
}

void TF_FTP::FileListBox1DblClick()
{
    // Called directly, since LinkConsole already runs this handler inside an Operation.
    btbtnEnviaClick();
}

void TF_FTP::Timer1Timer()
{
    // Passes functions instead of values, so the fields are read only if the controller asks for
    // them, and as they are at that moment.
    controller_->Tick([this] { return ProfileFromFields(); }, [this] { return SendRequestFromFields(); });
}

void TF_FTP::AccountFieldEnter()
{
    // The handler toggles the connection, so without this test Enter in a field would disconnect a
    // live session.
    if (!controller_->Connected())
        Operate(&TF_FTP::btbtnConectaClick);
}

void TF_FTP::ReadFocusedListAgain()
{
    // The folder field is matched through isAncestorOf because the focus may sit on a widget
    // inside it. Focus elsewhere reads nothing again.
    QWidget* focused = focusWidget();
    if (focused == ListBox1) {
        if (controller_->Connected())
            controller_->ReadRemoteAgain();
    } else if (focused == DirectoryListBox1 || focused == FileListBox1 || drctredtPadrao->isAncestorOf(focused)) {
        DirectoryListBox1->Reread();
        FileListBox1->Reread();
    }
}

// ---- Automatic mode

void TF_FTP::chckbxAutomaticoClick()
{
    // Taking the focus away from the check box makes FocusLeaveFilter run the leave step; the
    // direct call below may therefore be its second run.
    ListBox1->setFocus();
    // Without an active window no focus moves; the leave step must run all the same.
    chckbxAutomaticoExit();
}

// Can run several times in a row: an equal interval is not set again and an active timer is not
// restarted, so leaving the check box does not postpone the next tick.
void TF_FTP::chckbxAutomaticoExit()
{
    // Set before the timer starts, so the first countdown already uses it. If the minutes cannot
    // be read this throws, the timer stays as it was, and Guarded reports the failure.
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

// ---- What the controller shows

void TF_FTP::ShowState(TControlState state, bool connected)
{
    // Enabled while an operation is under way, which is any state but Idle and Connected, and
    // disabled again once a cancel has begun.
    btnCancelar->setEnabled(state != TControlState::Idle && state != TControlState::Connected &&
                            !controller_->Cancelling());
    // The Connect button's caption and the controls follow the connection the controller knows.
    if (connected)
        EnterConnectedLook();
    else
        EnterDisconnectedLook();
    // After the looks, because they set trayState_.connected, which the tray shows.
    UpdateTray();
}

void TF_FTP::EnterDisconnectedLook()
{
    for (QPushButton* button : {btbtnEnvia, btbtnApaga, btbtnBaixa})
        button->setEnabled(false);
    btbtnConecta->setText(kConnect);
    chckbxAutomatico->setEnabled(true);
    crrncedtEnviaMinuto->setEnabled(true);
    // The shown list and remoteNames_ are emptied together, since rows are looked up in one by
    // their index in the other.
    ListBox1->Clear();
    remoteNames_.clear();
    ShowRemoteFolder(std::string());
    // This also turns off Backspace in the remote list, whose shortcut checks this button.
    btnSubir->setEnabled(false);
    trayState_.connected = false;
}

// Runs at every state change while connected, so it leaves the remote list and folder on view
// untouched.
void TF_FTP::EnterConnectedLook()
{
    btbtnConecta->setText(kDisconnect);
    chckbxAutomatico->setEnabled(false);
    crrncedtEnviaMinuto->setEnabled(false);
    for (QPushButton* button : {btbtnEnvia, btbtnApaga, btbtnBaixa, btnSubir})
        button->setEnabled(true);
    trayState_.connected = true;
}

void TF_FTP::ReplaceLog(const std::vector<std::string>& lines)
{
    // Lines still waiting go into the old log and vanish with it; painted later, they would turn
    // up below the new text.
    FlushDisplay();
    QStringList shown;
    for (const std::string& line : lines)
        shown << Text(line);
    Memo1->setPlainText(shown.join(QLatin1Char('\n')));
}

void TF_FTP::AppendLog(const std::string& line)
{
    // What the job reported before comes first.
    if (DisplayPending())
        FlushDisplay();
    Memo1->appendPlainText(Text(line));
}

void TF_FTP::AppendTimedLog(const std::string& line)
{
    if (DisplayPending())
        FlushDisplay();
    Memo1->appendPlainText(TimedLine(Text(line)));
}

// Fills two parallel lists in one pass: the server's own names for commands, readable ones for the
// screen. Neither may be sorted or filtered alone, or a row would act on another file.
void TF_FTP::ShowRemoteEntries(const std::vector<TRemoteEntry>& entries)
{
    remoteNames_.clear();
    remoteNames_.reserve(entries.size());
    QStringList shown;
    shown.reserve(static_cast<qsizetype>(entries.size()));
    std::vector<bool> folders;
    folders.reserve(entries.size());
    for (const TRemoteEntry& entry : entries) {
        remoteNames_.push_back(entry.name);
        shown.append(ReadableName(entry.name));
        folders.push_back(entry.folder);
    }
    ListBox1->SetTexts(std::move(shown), std::move(folders));
}

std::string TF_FTP::CurrentRemoteEntry() const
{
    const int row = ListBox1->CurrentRow();
    // A negative row means no current entry. With three names, rows 0 to 2 are valid, and -1 or 3
    // raises the index error.
    if (row < 0 || row >= static_cast<int>(remoteNames_.size()))
        throw EStringListError(Format(RSText::ListIndexError, row));
    return remoteNames_[static_cast<size_t>(row)];
}

void TF_FTP::ShowRemoteFolder(const std::string& folder)
{
    lblPastaFTP->setText(folder.empty() ? QString() : QStringLiteral("Pasta: ") + ReadableName(folder));
    lblPastaFTP->setToolTip(ReadableName(folder));
}

void TF_FTP::ResetProgress()
{
    SetProgress(0);
}

void TF_FTP::ClearFileCounter()
{
    lblArquivos->clear();
    ClearTransfer();
}

void TF_FTP::ShowError(const std::string& text)
{
    ReportError(text);
}

void TF_FTP::ShowEntryMessage(const std::string& text)
{
    // Paints what is waiting first, so the window behind the message is up to date while the
    // operator reads it.
    FlushDisplay();
    notifier_->ShowEntryMessage(text);
}

bool TF_FTP::ConfirmDelete(const std::vector<std::string>& entries)
{
    QStringList names;
    for (const std::string& entry : entries)
        names << ReadableName(entry);
    QString question = names.size() == 1 ? QStringLiteral("Apagar do servidor \"%1\"?").arg(names.front())
                                         : QStringLiteral("Apagar do servidor estes %1 itens?").arg(names.size());
    if (names.size() > 1) {
        question += QLatin1String("\n");
        // With 12 entries the first ten are named and the line after the loop adds "... e mais 2".
        // A single entry is named in the question itself.
        for (int i = 0; i < std::min<int>(names.size(), kNamedEntries); ++i)
            question += QLatin1String("\n") + names[i];
        if (names.size() > kNamedEntries)
            question += QStringLiteral("\n... e mais %1").arg(names.size() - kNamedEntries);
    }
    question += QStringLiteral("\n\nUma pasta só é apagada se estiver vazia. Não há como desfazer.");
    return notifier_->Confirm(Bytes(question), "&Apagar");
}

bool TF_FTP::ConfirmCancelOnClose(TTransferKind kind)
{
    FlushDisplay();
    if (kind == TTransferKind::Download)
        return notifier_->AskYesNo("Um download está em andamento. Cancelar o download e fechar o Remessor?\n\n"
                                   "O arquivo em download é interrompido e nada dele fica na pasta local.");
    return notifier_->AskYesNo("Um envio está em andamento. Cancelar o envio e fechar o Remessor?\n\n"
                               "O arquivo em envio é interrompido e os seguintes não são enviados.");
}

void TF_FTP::ShowServer(const std::string& server)
{
    // Only recorded; the tip shows it at the next UpdateTray. RememberDelivery works the same way.
    trayState_.server = server;
}

void TF_FTP::RememberDelivery(int files)
{
    trayState_.lastDelivery = TTrayState::Clock::now();
    trayState_.lastDeliveryCount = files;
}

void TF_FTP::ShowTickFailing(bool failing)
{
    tickFailed_ = failing;
    UpdateTray();
}

// Does not block: open() returns at once, and the decision arrives later through `answered`, when
// the dialog finishes.
void TF_FTP::AskTrust(const TUnknownIdentity& identity, std::function<void(TCertificateAnswer)> answered)
{
    auto* dialog = identity.kind == TUnknownIdentity::TKind::HostKey
                       ? new TCertificateDialog(identity.server, {identity.keyType, identity.fingerprint}, this)
                       : new TCertificateDialog(identity.server, identity.certificate, identity.kept, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted for accepting and rejecting alike, so closing the dialog answers too.
    // The pointer is cleared before the callback, so a new question opened from it is not
    // forgotten afterwards. The dialog can still be read here, as its deletion waits for the event
    // loop.
    connect(dialog, &QDialog::finished, this, [this, dialog, answered = std::move(answered)] {
        certificateDialog_ = nullptr;
        answered(dialog->Answer());
    });
    certificateDialog_ = dialog;
    dialog->open();
}

void TF_FTP::DropTrustQuestion()
{
    // Rejecting runs the finished handler above, so whoever waits for the answer still gets one.
    if (certificateDialog_)
        certificateDialog_->reject();
}

void TF_FTP::StoreSetting(const std::string& section, const std::string& key, const std::string& value)
{
    ::WriteSetting(SettingsPath(), section, key, value);
}

void TF_FTP::ShowOperationEnded()
{
    emit OperationEnded();
}

void TF_FTP::CloseNow()
{
    // Queued, so the window closes from the event loop after the controller's current call has
    // returned, not from within it.
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

// ---- Progress display

void TF_FTP::ShowLater(const TDisplayChange& change)
{
    // A batch of small files changes the display thousands of times a second; painting each
    // change would cost more than the transfers.
    pendingDisplay_.Merge(change);
    // The painting already due takes the merged change along, so the last state of a burst reaches
    // the screen.
    if (displayTimer_->isActive())
        return;
    const std::chrono::milliseconds wait = pacing_.Wait(TTransferProgress::Clock::now());
    if (wait.count() == 0)
        FlushDisplay();
    else
        displayTimer_->start(wait);
}

void TF_FTP::FlushDisplay()
{
    // Other callers flush too, not only the timer; left running, it would fire again with nothing
    // to paint.
    displayTimer_->stop();
    // Emptied before painting, so a change arriving meanwhile is kept for the next refresh and
    // DisplayPending() is already false.
    const TDisplayChange change = std::exchange(pendingDisplay_, TDisplayChange {});
    pacing_.Painted(TTransferProgress::Clock::now());
    if (change.bar)
        SetProgress(*change.bar);
    if (change.label) {
        tbytes->setText(*change.label);
        CentreStatusLabel();
    }
    if (change.counter)
        lblArquivos->setText(*change.counter);
    // Only a flag: the texts are taken from transfer_ now, so figures merged over several changes
    // appear at their latest value.
    if (change.transfer) {
        lblTransferencia->setText(Text(transfer_.StatusText()));
        trayState_.transfer = transfer_.TipText();
        UpdateTray();
    }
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
    // The label must have its new width before it is centred. A bar of 400 and a label of 101 give
    // 200 - 50.5 = 149.5, cut to 149; a label wider than the bar gets a negative position.
    tbytes->adjustSize();
    const int left = static_cast<int>(std::trunc(progress->width() / 2.0 - tbytes->width() / 2.0));
    tbytes->move(left, tbytes->y());
}

void TF_FTP::ftpStatus(TIdComponent*, TIdStatus, const std::string& statusText)
{
    TDisplayChange change;
    change.label = Text(StatusWording(statusText));
    ShowLater(change);
}

void TF_FTP::TransferStarted(const std::string& name, int64_t size, bool download)
{
    transfer_.Started(ReadableName(name).toStdString(), size == kUnknownTransferSize ? -1 : size,
                      TTransferProgress::Clock::now(), download);
    TDisplayChange change;
    change.transfer = true;
    ShowLater(change);
}

// Clears the display directly instead of through ShowLater, so the file's name is gone when this
// returns.
void TF_FTP::ClearTransfer()
{
    transfer_.Clear();
    // What waits for its painting would show the file again.
    pendingDisplay_.transfer = false;
    lblTransferencia->clear();
    trayState_.transfer.clear();
    UpdateTray();
}

void TF_FTP::ftpWork(TIdComponent*, TWorkMode, int64_t workCount)
{
    // Comes before the size check, so the status bar follows the file even when no percentage can
    // be worked out.
    if (transfer_.Active()) {
        transfer_.Moved(workCount, TTransferProgress::Clock::now());
        TDisplayChange change;
        change.transfer = true;
        ShowLater(change);
    }
    // Also keeps the division below from meeting a zero.
    if (expectedSize_ <= 0)
        return;
    // Cut, not rounded: 999 of 1000 bytes is 99.9 and shows 99, so the bar is not full before the
    // last byte. More bytes than expected, say 1500 of 1000, give 150 and are clamped to 100.
    const double percent = std::trunc(static_cast<double>(workCount) / static_cast<double>(expectedSize_) * 100.0);
    TDisplayChange change;
    change.bar = static_cast<int>(std::clamp(percent, 0.0, 100.0));
    change.label = QString::number(workCount) + QStringLiteral(" bytes transferidos");
    ShowLater(change);
}
