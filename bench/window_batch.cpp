// window_batch: sends every file of a local folder through Remessor's window, offscreen, the way an
// operator does with a base date: connect, then "Enviar". Prints the seconds from the click to the
// count line in the log. Used by bench/run; not a test.
//
// The window's FTP work runs on a thread of its own: after each click the window's event loop runs
// until the operation has shown its result, as it would for an operator.

#include "app/DateEdit.h"
#include "app/DirectoryEdit.h"
#include "app/U_ftp.h"
#include "app/UserNotifier.h"

#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Failures go to standard error instead of modal boxes, and are counted.
class TPrintingNotifier : public TUserNotifier {
public:
    void ShowErrorReport(const std::string& text) override { Print("error report", text); }
    void ShowEntryMessage(const std::string& text) override { Print("entry message", text); }
    void ShowNotification(const std::string& text) override { Print("notification", text); }
    bool Confirm(const std::string&, const std::string&) override { return true; }  // the bench only sends
    int failures = 0;

private:
    void Print(const char* kind, const std::string& text)
    {
        ++failures;
        std::fprintf(stderr, "window_batch: %s: %s\n", kind, text.c_str());
    }
};

template <typename T>
T* Control(const QObject& window, const char* name)
{
    T* control = window.findChild<T*>(QLatin1String(name));
    if (!control) {
        std::fprintf(stderr, "window_batch: the window has no control named %s\n", name);
        std::exit(2);
    }
    return control;
}

// Runs the window's events until its operation has shown its result; false after ten minutes.
bool WaitForOperationEnd(TF_FTP& window)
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

QString LastLine(const QPlainTextEdit& log)
{
    const QStringList lines = log.toPlainText().split(QLatin1Char('\n'));
    return lines.isEmpty() ? QString() : lines.last();
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 5) {
        std::fputs("usage: window_batch PORT LOCAL_FOLDER REMOTE_FOLDER EXPECTED_COUNT\n"
                   "Anonymous login on 127.0.0.1; runs offscreen unless QT_QPA_PLATFORM says otherwise.\n",
                   stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);

    // The settings file, the password key and the delivery journal live and die with this run.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 2;
    qputenv("XDG_CONFIG_HOME", scratch.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", scratch.filePath(QStringLiteral("data")).toLocal8Bit());

    TPrintingNotifier notifier;
    TF_FTPSetup setup;
    setup.settingsPath = scratch.filePath(QStringLiteral("ConfigFTP.ini")).toStdString();
    setup.notifier = &notifier;
    setup.notificationArea = [] { return false; };
    TF_FTP window(setup);
    window.show();  // reads the (absent) settings first, so the fields below stay as set

    Control<QLineEdit>(window, "edtFTP")->setText(QStringLiteral("127.0.0.1:") + QString::fromLocal8Bit(argv[1]));
    Control<QLineEdit>(window, "edtLogin")->setText(QStringLiteral("anonymous"));
    Control<QLineEdit>(window, "edtSenha")->setText(QStringLiteral("bench@"));
    Control<TDirectoryEdit>(window, "drctredtPadrao")->SetText(QString::fromLocal8Bit(argv[2]));
    Control<QLineEdit>(window, "edtMascara")->setText(QStringLiteral("*.*"));
    Control<QLineEdit>(window, "edtCaminhoFTP")->setText(QString::fromLocal8Bit(argv[3]));
    Control<TDateEdit>(window, "dtedtDataBase")
        ->SetText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));

    Control<QPushButton>(window, "btbtnConecta")->click();
    auto* send = Control<QPushButton>(window, "btbtnEnvia");
    if (!WaitForOperationEnd(window) || notifier.failures > 0 || !send->isEnabled()) {
        std::fputs("window_batch: the window did not connect\n", stderr);
        return 1;
    }

    // The count line is the batch's last step.
    const auto start = std::chrono::steady_clock::now();
    send->click();
    const bool ended = WaitForOperationEnd(window);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!ended) {
        std::fputs("window_batch: the batch did not end\n", stderr);
        return 1;
    }

    const QString expected = QString::fromLocal8Bit(argv[4]) + QStringLiteral(" Arquivo(s) Enviado(s)");
    const QString last = LastLine(*Control<QPlainTextEdit>(window, "Memo1"));
    if (notifier.failures > 0 || last != expected) {
        std::fprintf(stderr, "window_batch: the log ends with \"%s\", not \"%s\"\n", last.toLocal8Bit().constData(),
                     expected.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%.6f\n", elapsed.count());
    return 0;
}
