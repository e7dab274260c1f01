// The transfer console of the main window: connecting, the remote browser, the send batch, the
// automatic mode and the progress display.

#include "app/U_ftp.h"

#include "app/DateEdit.h"
#include "app/DirectoryListBox.h"
#include "app/FileListBox.h"
#include "delivery/LocalFileInfo.h"
#include "app/NumberEdit.h"
#include "settings/ServerAddress.h"
#include "app/TextBytes.h"
#include "common/TrimPrintable.h"
#include "app/UserNotifier.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"
#include "ftp/IdFTP.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

const QString kConnect = QStringLiteral("Conectar");
const QString kDisconnect = QStringLiteral("Desconectar");

// A download always lands inside the local folder: a remote name cannot climb out of it.
void CheckDownloadName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
        throw Exception(Format("Nome de arquivo inválido para baixar: \"%s\"", name));
}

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
    ftp = std::make_unique<TIdFTP>();
    ftp->SetPassive(true);
    ftp->SetMaxLineAction(maException);
    ftp->SetProxySettings(TIdFtpProxySettings {});
    // A server that stops answering, or stalls a transfer, fails within this limit instead of
    // holding the window's one thread for ever.
    ftp->SetReadTimeout(setup_.readTimeLimit.value_or(kReadTimeLimit));
    ftp->OnStatus = [this](TIdComponent* sender, TIdStatus status, const std::string& text) {
        ftpStatus(sender, status, text);
    };
    ftp->OnWork = [this](TIdComponent* sender, TWorkMode mode, int64_t count) { ftpWork(sender, mode, count); };
    ftp->OnConnected = [this](TIdComponent*) { ftpConnected(); };
}

void TF_FTP::LinkConsole()
{
    connect(btbtnConecta, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnConectaClick(); }); });
    connect(btbtnEnvia, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnEnviaClick(); }); });
    connect(btbtnApaga, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnApagaClick(); }); });
    connect(btbtnBaixa, &QPushButton::clicked, this, [this] { RunOperation([this] { btbtnBaixaClick(); }); });
    connect(btbtnCriarPasta, &QPushButton::clicked, this,
            [this] { RunOperation([this] { btbtnCriarPastaClick(); }); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this,
            [this] { RunOperation([this] { ListBox1DblClick(); }); });
    connect(FileListBox1, &QListWidget::itemDoubleClicked, this,
            [this] { RunOperation([this] { FileListBox1DblClick(); }); });
    connect(chckbxAutomatico, &QCheckBox::toggled, this, [this] { Guarded([this] { chckbxAutomaticoClick(); }); });
    chckbxAutomatico->installEventFilter(
        new FocusLeaveFilter(this, [this] { Guarded([this] { chckbxAutomaticoExit(); }); }));
    connect(crrncedtEnviaMinuto, &TNumberEdit::valueChanged, this, [this] { crrncedtEnviaMinutoChange(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// ---- One operation at a time

void TF_FTP::RunOperation(const std::function<void()>& body)
{
    if (operationRunning_)
        return;
    operationRunning_ = true;
    Guarded(body);
    operationRunning_ = false;
    if (closeRequested_) {
        closeRequested_ = false;
        QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    }
}

void TF_FTP::EntryStep(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Exception& error) {
        notifier_->ShowEntryMessage(error.Message());
    } catch (const std::exception& error) {
        notifier_->ShowEntryMessage(error.what());
    }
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
    ftp->Disconnect();
    const TServerAddress server = ParseServerAddress(Bytes(edtFTP->text()));
    ftp->SetHost(server.host);
    ftp->SetPort(server.port);
    ftp->SetUsername(Bytes(edtLogin->text()));
    ftp->SetPassword(Bytes(edtSenha->text()));
    try {
        ftp->Connect(true, TimeLimitDefault);
    } catch (...) {
        // The client is closed again; the window must not pretend otherwise.
        EnterDisconnectedLook();
        throw;
    }
    const std::string path = TrimPrintable(Bytes(edtCaminhoFTP->text()));
    if (!path.empty()) {
        try {
            ftp->ChangeFolder(path);
        } catch (const Exception&) {
            // A remote path that does not exist leaves the login folder in view.
        }
    }
    Relist();
    QStringList greeting;
    for (const std::string& line : ftp->Greeting().Text())
        greeting << Text(line);
    Memo1->setPlainText(greeting.join(QLatin1Char('\n')));
    AppendLog("Conectado...");
}

void TF_FTP::DisconnectPath()
{
    ftp->Disconnect();
    EnterDisconnectedLook();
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

void TF_FTP::Relist()
{
    TStringList names;
    ftp->ListFolder(&names, "", false);
    remoteNames_ = names.Items();
    ListBox1->clear();
    for (const std::string& name : remoteNames_)
        ListBox1->addItem(Text(name));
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
    if (entry == "..") {
        ftp->ChangeFolderUp();
    } else {
        try {
            ftp->ChangeFolder(entry);
        } catch (const Exception&) {
            // A file name is no folder: the list is only read again.
        }
    }
    Relist();
}

void TF_FTP::btbtnCriarPastaClick()
{
    ftp->MakeFolder(TrimPrintable(Bytes(edtCaminhoFTP->text())));
    Relist();
}

void TF_FTP::btbtnApagaClick()
{
    int count = 0;
    const int entries = ListBox1->count();
    const std::string folder = FileNameBytes(FileListBox1->Directory());
    for (int i = 0; i < entries && !closeRequested_; ++i) {
        EntryStep([&] {
            QListWidgetItem* item = ListBox1->item(i);
            if (!item || !item->isSelected() || i >= static_cast<int>(remoteNames_.size()))
                return;
            const std::string name = remoteNames_[static_cast<size_t>(i)];
            expectedSize_ = LocalFileSize(folder, name);
            try {
                ftp->DeleteRemoteFile(name);
            } catch (const Exception&) {
                // Not a file: perhaps an empty folder.
                ftp->RemoveFolder(name);
            }
            ++count;
            SetProgress(0);
        });
    }
    Relist();
    AppendLog(std::to_string(count) + "Arquivo(s) Deletado(s)");
}

void TF_FTP::btbtnBaixaClick()
{
    const std::string name = CurrentRemoteEntry();
    CheckDownloadName(name);
    std::string folder = FileNameBytes(DirectoryListBox1->Directory());
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    expectedSize_ = kUnknownSize;
    ftp->RetrieveFile(name, folder + name, false, false);
    AppendLog("Arquivo Baixado");
    SetProgress(0);
}

// ---- Send batch

void TF_FTP::btbtnEnviaClick()
{
    int count = 0;
    const int entries = FileListBox1->count();
    const std::string folder = FileNameBytes(FileListBox1->Directory());
    for (int i = 0; i < entries && !closeRequested_; ++i) {
        EntryStep([&] {
            QListWidgetItem* item = FileListBox1->item(i);
            if (!item)
                return;
            const std::string name = FileNameBytes(item->text());
            bool send = false;
            if (BaseDateSet())
                send = !(dtedtDataBase->Date() > LocalFileCreated(folder, name));
            else
                send = item->isSelected();
            if (send) {
                expectedSize_ = LocalFileSize(folder, name);
                ftp->StoreFile(LocalPath(folder, name), TrimPrintable(Bytes(edtCaminhoFTP->text())) + name, false);
                ++count;
            }
            SetProgress(0);
        });
    }
    Relist();
    AppendLog(std::to_string(count) + " Arquivo(s) Enviado(s)");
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
        if (ftp->IsConnected()) {
            btbtnEnviaClick();
        } else {
            btbtnConecta->setText(kConnect);
            btbtnConectaClick();
        }
    });
}

// ---- Progress display

void TF_FTP::HoldDisplay()
{
    // A batch of small files changes the label and the bar thousands of times a second; the panel
    // that holds them is painted at most every kDisplayRefresh ms meanwhile, while their texts and
    // values, and the handling of every other message, stay current. The whole panel, because the
    // label's moves and resizes would otherwise repaint the panel under it each time.
    if (displayHeld_)
        return;
    displayHeld_ = true;
    QWidget* panel = tbytes->parentWidget();
    panel->setUpdatesEnabled(false);
    QTimer::singleShot(kDisplayRefresh, this, [this, panel] {
        displayHeld_ = false;
        panel->setUpdatesEnabled(true);
    });
}

void TF_FTP::SetProgress(int position)
{
    if (progress->value() == position)
        return;
    HoldDisplay();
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
    HoldDisplay();
    tbytes->setText(Text(statusText));
    CentreStatusLabel();
    QCoreApplication::processEvents();
}

void TF_FTP::ftpWork(TIdComponent*, TWorkMode, int64_t workCount)
{
    if (expectedSize_ <= 0)
        return;
    const double percent = std::trunc(static_cast<double>(workCount) / static_cast<double>(expectedSize_) * 100.0);
    SetProgress(static_cast<int>(std::clamp(percent, 0.0, 100.0)));
    HoldDisplay();
    tbytes->setText(QString::number(workCount) + QStringLiteral(" bytes transferidos"));
    CentreStatusLabel();
    QCoreApplication::processEvents();
}
