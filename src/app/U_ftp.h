#pragma once

// The main window: every field the operator fills in, the two file lists, the log, the progress bar and
// the tray icon. The fields and the delivery options are kept between runs in the settings file.

#include "app/DisplayChange.h"
#include "app/TrayTip.h"
#include "app/WorkerReport.h"
#include "component/IdComponent.h"
#include "delivery/control/ControlView.h"
#include "delivery/control/TransferProgress.h"
#include "delivery/control/WindowGeometry.h"
#include "delivery/rules/DeliveryCore.h"
#include "delivery/profile/DeliveryProfile.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class TAutostartEntry;
class TCertificateDialog;
class TDateEdit;
class TDeliveryController;
class TDeliveryOptionsDialog;
class THistoryWindow;
class TDirectoryEdit;
class TDirectoryListBox;
class TFileListBox;
class TFtpWorker;
class TGrowingPanel;
class TWorkerJobRunner;
class TListBox;
class TLinkLabel;
class TNumberEdit;
class TTrayIcon;
class TUserNotifier;
struct TControlLayout;
struct TListEntry;

// What the window is given from outside; the defaults are those of the program.
struct TF_FTPSetup {
    // The settings file; empty: the usual place, worked out again for every read and write.
    std::string settingsPath;
    // Where failures are shown; null: modal message boxes.
    TUserNotifier* notifier = nullptr;
    // Whether the desktop has a notification area; empty: ask the desktop.
    std::function<bool()> notificationArea;
    // Milliseconds the client waits for a silent server; empty: the client set-up's (TFtpSetup).
    std::optional<int32_t> readTimeLimit;
    // Asks where the history's export goes; empty: a save dialog.
    std::function<QString(QWidget* parent)> chooseExportFile;
    // Lines the log keeps, the oldest going first; 0: TF_FTP::kLogLines.
    int logLines = 0;
    // The program "Iniciar com a sessão" starts; empty: the one running.
    std::string autostartProgram;
};

// The window shows what its controller (TDeliveryController) decides: each handler reads the
// widgets and calls the controller, which holds the rules and tells the window what to show.
class TF_FTP : public QMainWindow, private TControlView {
    Q_OBJECT

public:
    explicit TF_FTP(TF_FTPSetup setup = {}, QWidget* parent = nullptr);
    ~TF_FTP() override;

    // Starts behind the tray icon: the settings load as at a show, and the window stays hidden.
    // Without a notification area it starts minimized instead, never out of reach.
    void StartHidden();
    // Another start asked for this window: the restore steps, as from the tray menu.
    void ComeForward();

    // Runs a handler's body; a failure that leaves it goes to the application's error report.
    // Returns false when the body failed.
    bool Guarded(const std::function<void()>& body);

    // One tick of the automatic mode: sends while connected, connects otherwise. Does nothing
    // while another FTP operation runs.
    void Timer1Timer();
    // From a click (or tick) that starts an FTP operation until its result is shown. The client
    // works on a thread of its own meanwhile, and the window paints and answers.
    bool OperationRunning() const;
    // The client's status and work events: the label shows the text or the byte count, the bar
    // the percentage of ExpectedSize.
    void ftpStatus(TIdComponent* sender, TIdStatus status, const std::string& statusText);
    void ftpWork(TIdComponent* sender, TWorkMode workMode, int64_t workCount);
    // Changes of the label, the bar, the file counter and the log reach the screen at most every
    // kDisplayRefresh ms; true while one waits for its turn.
    bool DisplayPending() const { return !pendingDisplay_.Empty(); }
    // The size the transfer under way is measured against; 0 or less shows no progress.
    int64_t ExpectedSize() const { return expectedSize_; }
    void SetExpectedSize(int64_t size) { expectedSize_ = size; }
    // What a download is measured against: the server announces no size, so the bar stays at 0
    // while the label counts the bytes.
    static constexpr int64_t kUnknownSize = kUnknownTransferSize;
    // Milliseconds between two paintings of the progress display while it changes.
    static constexpr int kDisplayRefresh = static_cast<int>(TDisplayPacing::kRefresh.count());
    // Lines the log keeps: a window left to its timer for weeks must not grow without end.
    static constexpr int kLogLines = 10000;

signals:
    // The window has closed for good; the program ends.
    void Closed();
    // An FTP operation has shown its result; OperationRunning() is false again.
    void OperationEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Tab and Shift+Tab go round the controls in the layout table's order and wrap, whatever
    // else of the window could take focus.
    bool focusNextPrevChild(bool next) override;

private:
    // The panel's controls, from the layout table (WindowLayout.h).
    void CreateControls();
    QWidget* CreateControl(QWidget* panel, const TControlLayout& control);
    void CreateDecoration(QWidget* panel);
    // The credit strip: bold, white on the program's colour.
    static QLabel* CreateHeader(QWidget* panel, const QString& caption);
    void CreateTrayMenu();
    // Opens at the kept place when it lies wholly on a screen, else at the panel's size (centred
    // on the screen, shrunk to fit a smaller one); maximized when it was left so.
    void PlaceWindow(const TWindowPlace& kept);
    TWindowPlace WindowPlace() const;
    void SetTabOrder();
    // The controls of the tab order, in it.
    std::vector<QWidget*> TabOrder() const;
    void LinkControls();

    void CreateClient();
    void LinkConsole();

    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    // The password field from the profile; a stored value no reachable key opens leaves it empty.
    void ShowStoredPassword(const TDeliveryProfile& profile);
    // A broken section header of the settings file, a key file that others may read: the log and
    // the status bar say so, and the window goes on.
    void ShowSettingsWarnings();
    // The client's Disconnect, waited for: the window closes only after it.
    void DisconnectClient();

    void drctredtPadraoChange();
    // Typing in the folder field: applied when the text names a folder, else marked; never a box.
    void drctredtPadraoEdited();
    void edtMascaraChange();
    // The local list's symbolic links that lead out of the folder, each logged once per run.
    void FileListBox1EntriesRead();
    void RxLabel1Click();
    void TrayIconRightClick();
    void TrayIconDoubleClick();
    void Restaurar1Click();
    void Ocultar1Click();
    void EncerrarMonitor1Click();
    void ApplicationMinimize();
    // "Iniciar com a sessão": writes or removes the session's autostart entry for this settings file.
    void chckbxSessaoClick();
    // Enter in an account field connects, as the button does, while disconnected.
    void AccountFieldEnter();
    // F5: the focused list read again, the remote one from the server.
    void ReadFocusedListAgain();
    // "Opções de entrega" and "Histórico de entregas", from their buttons and the tray menu.
    void OpcoesEntrega1Click();
    void HistoricoEntregas1Click();

    // Transfer console handlers: each reads the window and calls the controller, from inside
    // the controller's Operation (Operate).
    void Operate(void (TF_FTP::*handler)());
    void btbtnConectaClick();
    // "Cancelar" and Esc: the operation under way stops (the controller's Cancel).
    void btnCancelarClick();
    void ListBox1DblClick();
    // The remote folder above the one on view, on every server (not all of them list "..").
    void btnSubirClick();
    void btbtnCriarPastaClick();
    void btbtnApagaClick();
    void btbtnBaixaClick();
    void btbtnEnviaClick();
    void FileListBox1DblClick();
    void chckbxAutomaticoClick();
    void chckbxAutomaticoExit();
    void crrncedtEnviaMinutoChange();
    // Every value of the settings file as the fields hold it now: what is written on close and what
    // the session works from.
    TDeliveryProfile ProfileFromFields() const;
    // The send batch the fields and the local list ask for now.
    TSendRequest SendRequestFromFields() const;

    // ---- What the controller shows (TControlView)
    void ShowState(TControlState state, bool connected) override;
    void ReplaceLog(const std::vector<std::string>& lines) override;
    void AppendLog(const std::string& line) override;
    void AppendTimedLog(const std::string& line) override;
    void ShowRemoteEntries(const std::vector<TRemoteEntry>& entries) override;
    // The remote folder on view, as the server names it; empty: unknown.
    void ShowRemoteFolder(const std::string& folder) override;
    void ResetProgress() override;
    void ClearFileCounter() override;
    void ShowError(const std::string& text) override;
    void ShowEntryMessage(const std::string& text) override;
    // Where a notification shows: beside the tray icon, else in the status bar.
    void Notify(const std::string& text) override;
    // Asks before deleting, naming the entries.
    bool ConfirmDelete(const std::vector<std::string>& names) override;
    bool ConfirmCancelOnClose(TTransferKind kind) override;
    void ShowServer(const std::string& server) override;
    void RememberDelivery(int files) override;
    // A failure the operator was told about, for the tip.
    void RememberFailure(const std::string& text) override;
    void ShowTickFailing(bool failing) override;
    void AskTrust(const TUnknownIdentity& identity, std::function<void(TCertificateAnswer)> answered) override;
    void DropTrustQuestion() override;
    void StoreSetting(const std::string& section, const std::string& key, const std::string& value) override;
    void ShowOperationEnded() override;
    void CloseNow() override;

    void EnterDisconnectedLook();
    void EnterConnectedLook();
    // The tray icon's tip and picture for the state now.
    void UpdateTray();
    // The current entry of the remote list, as the server sent it; an index error without one.
    std::string CurrentRemoteEntry() const;
    void SetTimerInterval(int milliseconds);
    void CentreStatusLabel();
    void SetProgress(int position);
    // A file of a batch starts, or a download: the progress is measured against its size.
    void TransferStarted(const std::string& name, int64_t size, bool download);
    // No file under way: the status bar and the tip say nothing of one.
    void ClearTransfer();
    // Puts a change on the display: at once when the last painting is kDisplayRefresh ms old,
    // else merged with what waits for the next one.
    void ShowLater(const TDisplayChange& change);
    // Puts everything waiting on the display now.
    void FlushDisplay();

    std::string SettingsPath() const;
    // The date field holds a base date (HoldsBaseDate).
    bool BaseDateSet() const;
    // The timer's interval for the minutes field: its whole minutes in milliseconds.
    int TimerInterval() const;
    // The error report; `text` is already in the operator's words.
    void ReportError(const std::string& text);
    // The autostart entry of this settings file, named after its identity; it replaces one that
    // an earlier version named after the file's absolute path.
    TAutostartEntry Autostart() const;

    TF_FTPSetup setup_;
    std::unique_ptr<TUserNotifier> ownNotifier_;
    TUserNotifier* notifier_;
    bool shownOnce_ = false;
    // The stored password as read, when no reachable key opened it.
    std::string unopenedPassword_;

    // Owns the delivery session (the client, the journal) and the thread it works on.
    std::unique_ptr<TFtpWorker> worker_;
    std::unique_ptr<TWorkerJobRunner> runner_;
    // The window's rules: what runs, what a batch tells, the trust decision.
    std::unique_ptr<TDeliveryController> controller_;
    std::string journalPath_;
    TDeliveryOptions options_;
    // The protocol, the key file and the kept host key, as the file or "Opções" gave them.
    TSshLogin sshLogin_;
    int64_t expectedSize_ = 0;
    TDisplayChange pendingDisplay_;
    QTimer* displayTimer_ = nullptr;
    TDisplayPacing pacing_;
    // The file under way, for the status bar and the tray's tip.
    TTransferProgress transfer_;
    // The remote list's entries exactly as the server sent them (the list shows them readably).
    std::vector<std::string> remoteNames_;
    TTrayState trayState_;
    // A timer tick failed: the tray shows the failure icon until a batch goes through.
    bool tickFailed_ = false;
    QIcon programIcon_;

    TGrowingPanel* panel_ = nullptr;
    QPushButton* btbtnConecta = nullptr;
    QPushButton* btbtnEnvia = nullptr;
    QPushButton* btbtnApaga = nullptr;
    QPushButton* btbtnBaixa = nullptr;
    QCheckBox* chckbxAutomatico = nullptr;
    TNumberEdit* crrncedtEnviaMinuto = nullptr;
    QLineEdit* edtCaminhoFTP = nullptr;
    QPushButton* btbtnCriarPasta = nullptr;
    QLabel* lblPastaFTP = nullptr;
    QPushButton* btnSubir = nullptr;
    QCheckBox* chckbxSessao = nullptr;
    TListBox* ListBox1 = nullptr;
    QLabel* tbytes = nullptr;
    // "3 de 41": which file of a batch is under way.
    QLabel* lblArquivos = nullptr;
    // In the status bar: the file under way, its bytes of its size, percentage, speed, time left.
    QLabel* lblTransferencia = nullptr;
    // Enabled while an operation runs and no cancel is under way.
    QPushButton* btnCancelar = nullptr;
    QProgressBar* progress = nullptr;
    TDirectoryEdit* drctredtPadrao = nullptr;
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    QLineEdit* edtMascara = nullptr;
    TFileListBox* FileListBox1 = nullptr;
    TDateEdit* dtedtDataBase = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLineEdit* edtFTP = nullptr;
    QLineEdit* edtLogin = nullptr;
    QLineEdit* edtSenha = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* pmTray = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    TLinkLabel* RxLabel1 = nullptr;
    TTrayIcon* trayIcon_ = nullptr;
    QPushButton* btnOpcoes = nullptr;
    QPushButton* btnHistorico = nullptr;
    QPointer<TDeliveryOptionsDialog> optionsDialog_;
    // Open while the operator decides on a server certificate; the connect's operation waits.
    QPointer<TCertificateDialog> certificateDialog_;
    QPointer<THistoryWindow> historyWindow_;
};
