#pragma once

// The main window: every field the operator fills in, the two file lists, the log, the progress bar and
// the tray icon. The nine fields are kept between runs in the settings file.

#include "component/IdComponent.h"

#include <QMainWindow>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTimer;
class TDateEdit;
class TIdFTP;
class TDirectoryEdit;
class TDirectoryListBox;
class TFileListBox;
class TLinkLabel;
class TNumberEdit;
class TTrayIcon;
class TUserNotifier;

// What the window is given from outside; the defaults are those of the program.
struct TF_FTPSetup {
    // The settings file; empty: the usual place, worked out again for every read and write.
    std::string settingsPath;
    // Where failures are shown; null: modal message boxes.
    TUserNotifier* notifier = nullptr;
    // Whether the desktop has a notification area; empty: ask the desktop.
    std::function<bool()> notificationArea;
    // Milliseconds the client waits for a silent server; empty: TF_FTP::kReadTimeLimit.
    std::optional<int32_t> readTimeLimit;
};

class TF_FTP : public QMainWindow {
    Q_OBJECT

public:
    explicit TF_FTP(TF_FTPSetup setup = {}, QWidget* parent = nullptr);
    ~TF_FTP() override;

    // Runs a handler's body; a failure that leaves it goes to the application's error report.
    // Returns false when the body failed.
    bool Guarded(const std::function<void()>& body);

    // One tick of the automatic mode: sends while connected, connects otherwise. Does nothing
    // while another FTP operation runs.
    void Timer1Timer();
    // The client's status and work events: the label shows the text or the byte count, the bar
    // the percentage of ExpectedSize; pending window messages are processed meanwhile.
    void ftpStatus(TIdComponent* sender, TIdStatus status, const std::string& statusText);
    void ftpWork(TIdComponent* sender, TWorkMode workMode, int64_t workCount);
    // The size the transfer under way is measured against; 0 or less shows no progress.
    int64_t ExpectedSize() const { return expectedSize_; }
    void SetExpectedSize(int64_t size) { expectedSize_ = size; }
    // What a download is measured against: the server announces no size, so the bar stays at 0
    // while the label counts the bytes and the window keeps handling its messages.
    static constexpr int64_t kUnknownSize = INT64_MAX;
    // Milliseconds between two paintings of the status label and the bar while they change.
    static constexpr int kDisplayRefresh = 40;
    // Milliseconds the window's client waits for a server that has stopped answering.
    static constexpr int32_t kReadTimeLimit = 60000;

signals:
    // The window has closed for good; the program ends.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    void CreateDecoration(QWidget* panel);
    void CreateTrayMenu();
    void SetTabOrder();
    void LinkControls();

    void CreateClient();
    void LinkConsole();

    void FormCreate();
    void FormShow();
    void FormClose();
    void FormDestroy();
    // The FTP client's Disconnect goes here once the window owns its client.
    void DisconnectClient();

    void drctredtPadraoChange();
    void edtMascaraChange();
    void RxLabel1Click();
    void TrayIconRightClick();
    void TrayIconDoubleClick();
    void Restaurar1Click();
    void Ocultar1Click();
    void EncerrarMonitor1Click();
    void ApplicationMinimize();

    // Transfer console handlers.
    void btbtnConectaClick();
    void ConnectPath();
    void DisconnectPath();
    void EnterDisconnectedLook();
    void ftpConnected();
    void ListBox1DblClick();
    void btbtnCriarPastaClick();
    void btbtnApagaClick();
    void btbtnBaixaClick();
    void btbtnEnviaClick();
    void FileListBox1DblClick();
    void chckbxAutomaticoClick();
    void chckbxAutomaticoExit();
    void crrncedtEnviaMinutoChange();
    // Runs one FTP operation; while one runs, another (a tick, a click) does nothing.
    void RunOperation(const std::function<void()>& body);
    // ListFolder into the remote list.
    void Relist();
    void AppendLog(const std::string& line);
    // The current entry of the remote list, as the server sent it; an index error without one.
    std::string CurrentRemoteEntry() const;
    void SetTimerInterval(int milliseconds);
    void CentreStatusLabel();
    void SetProgress(int position);
    void HoldDisplay();
    // Runs one entry of a loop over list entries; its failure is shown in a box of its own.
    void EntryStep(const std::function<void()>& body);

    std::string SettingsPath() const;
    std::string Setting(const char* section, const char* key) const;
    void StoreSetting(const char* section, const char* key, const std::string& value) const;
    // A base date is set when the date field's trimmed text is not that of the empty field.
    bool BaseDateSet() const;
    // The timer's interval for the minutes field: its whole minutes in milliseconds.
    int TimerInterval() const;
    void ReportError(const std::string& message);

    TF_FTPSetup setup_;
    std::unique_ptr<TUserNotifier> ownNotifier_;
    TUserNotifier* notifier_;
    bool shownOnce_ = false;

    std::unique_ptr<TIdFTP> ftp;
    int64_t expectedSize_ = 0;
    bool operationRunning_ = false;
    bool closeRequested_ = false;
    bool displayHeld_ = false;
    // The remote list's entries exactly as the server sent them (the list shows them decoded).
    std::vector<std::string> remoteNames_;

    QPushButton* btbtnConecta = nullptr;
    QPushButton* btbtnEnvia = nullptr;
    QPushButton* btbtnApaga = nullptr;
    QPushButton* btbtnBaixa = nullptr;
    QCheckBox* chckbxAutomatico = nullptr;
    TNumberEdit* crrncedtEnviaMinuto = nullptr;
    QLineEdit* edtCaminhoFTP = nullptr;
    QPushButton* btbtnCriarPasta = nullptr;
    QListWidget* ListBox1 = nullptr;
    QLabel* tbytes = nullptr;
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
};
