// window_batch: sends every file of a local folder through Remessor's window, offscreen, the way an
// operator does with a base date: connect, then "Enviar". Prints the seconds from the click to the
// count line in the log. Used by bench/run; not a test.
//
// The window's FTP work runs on a thread of its own: after each click the window's event loop runs
// until the operation has shown its result, as it would for an operator.

#include "BenchWindow.h"
#include "app/DateEdit.h"
#include "app/DirectoryEdit.h"

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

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
    OffscreenUnlessChosen();
    QApplication application(argc, argv);

    TBenchRun run("window_batch");  // reads the (absent) settings first, so the fields below stay as set
    TF_FTP& window = run.Window();

    FillAnonymousAccount(window, argv[1]);
    Control<TDirectoryEdit>(window, "drctredtPadrao")->SetText(QString::fromLocal8Bit(argv[2]));
    Control<QLineEdit>(window, "edtMascara")->setText(QStringLiteral("*.*"));
    Control<QLineEdit>(window, "edtCaminhoFTP")->setText(QString::fromLocal8Bit(argv[3]));
    Control<TDateEdit>(window, "dtedtDataBase")
        ->SetText(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));

    Control<QPushButton>(window, "btbtnConecta")->click();
    auto* send = Control<QPushButton>(window, "btbtnEnvia");
    if (!WaitForOperationEnd(window) || run.Failures() > 0 || !send->isEnabled()) {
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
    if (run.Failures() > 0 || last != expected) {
        std::fprintf(stderr, "window_batch: the log ends with \"%s\", not \"%s\"\n", last.toLocal8Bit().constData(),
                     expected.toLocal8Bit().constData());
        return 1;
    }
    std::printf("%.6f\n", elapsed.count());
    return 0;
}
