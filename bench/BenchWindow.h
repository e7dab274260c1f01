#pragma once

// What the window benchmarks share: failures printed instead of shown in boxes, controls found by
// name, and waiting for the window's operation to end.

#include "app/U_ftp.h"
#include "app/UserNotifier.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <string>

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
