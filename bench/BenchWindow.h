#pragma once

// What the window benchmarks share: an offscreen window on settings of its own run, failures printed
// instead of shown in boxes, controls found by name, and waiting for the window's operation to end.

#include "app/U_ftp.h"
#include "app/UserNotifier.h"

#include <QEventLoop>
#include <QLineEdit>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

// Offscreen unless QT_QPA_PLATFORM chose otherwise; before the QApplication is made.
inline void OffscreenUnlessChosen()
{
    if (qgetenv("QT_QPA_PLATFORM").isEmpty())
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The settings file, the password key and the delivery journal live and die with this run.
class TBenchScratch {
public:
    TBenchScratch()
    {
        qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", dir_.filePath(QStringLiteral("data")).toLocal8Bit());
    }
    bool IsValid() const { return dir_.isValid(); }
    std::string SettingsPath() const { return dir_.filePath(QStringLiteral("ConfigFTP.ini")).toStdString(); }

private:
    QTemporaryDir dir_;
};

// Failures go to standard error instead of modal boxes, and are counted.
class TPrintingNotifier : public TUserNotifier {
public:
    explicit TPrintingNotifier(const char* program) : program_(program) {}
    void ShowErrorReport(const std::string& text) override { Print("error report", text); }
    void ShowEntryMessage(const std::string& text) override { Print("entry message", text); }
    void ShowNotification(const std::string& text) override { Print("notification", text); }
    bool Confirm(const std::string&, const std::string&) override { return true; }  // the benches only send
    int failures = 0;

private:
    void Print(const char* kind, const std::string& text)
    {
        ++failures;
        std::fprintf(stderr, "%s: %s: %s\n", program_, kind, text.c_str());
    }
    const char* program_;
};

template <typename T>
T* Control(const QObject& window, const char* name)
{
    T* control = window.findChild<T*>(QLatin1String(name));
    if (!control) {
        std::fprintf(stderr, "the window has no control named %s\n", name);
        std::exit(2);
    }
    return control;
}

// Runs the window's events until its operation has shown its result; false after ten minutes.
inline bool WaitForOperationEnd(TF_FTP& window)
{
    QEventLoop loop;
    QObject::connect(&window, &TF_FTP::OperationEnded, &loop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    limit.start(10 * 60 * 1000);
    if (window.OperationRunning())
        loop.exec();
    return !window.OperationRunning();
}

// A window on `settingsPath` whose failures go to `notifier` and that never hides in a tray.
inline TF_FTPSetup BenchSetup(const std::string& settingsPath, TUserNotifier& notifier)
{
    TF_FTPSetup setup;
    setup.settingsPath = settingsPath;
    setup.notifier = &notifier;
    setup.notificationArea = [] { return false; };
    return setup;
}

// The bench server's anonymous account on 127.0.0.1:`port`.
inline void FillAnonymousAccount(const QObject& window, const char* port)
{
    Control<QLineEdit>(window, "edtFTP")->setText(QStringLiteral("127.0.0.1:") + QString::fromLocal8Bit(port));
    Control<QLineEdit>(window, "edtLogin")->setText(QStringLiteral("anonymous"));
    Control<QLineEdit>(window, "edtSenha")->setText(QStringLiteral("bench@"));
}

// One bench run's window, made after the QApplication: settings of its own run (which `prepare` may
// write before the window reads them), failures printed, shown offscreen. The scratch folder
// outlives the window.
class TBenchRun {
public:
    explicit TBenchRun(const char* program, const std::function<void(const std::string& settingsPath)>& prepare = {})
        : notifier_(program)
    {
        if (!scratch_.IsValid()) {
            std::fprintf(stderr, "%s: no temporary folder for the run\n", program);
            std::exit(2);
        }
        if (prepare)
            prepare(scratch_.SettingsPath());
        window_ = std::make_unique<TF_FTP>(BenchSetup(scratch_.SettingsPath(), notifier_));
        window_->show();
    }

    TF_FTP& Window() { return *window_; }
    int Failures() const { return notifier_.failures; }

private:
    TBenchScratch scratch_;
    TPrintingNotifier notifier_;
    std::unique_ptr<TF_FTP> window_;
};
