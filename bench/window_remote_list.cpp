// window_remote_list: connects Remessor's window, offscreen, to an anonymous server on 127.0.0.1 with
// a remote folder set, and prints the seconds from the click on "Conectar" until the remote list
// shows the folder's names. Used by bench/run; not a test.

#include "BenchWindow.h"
#include "app/ListBox.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: window_remote_list PORT REMOTE_FOLDER EXPECTED_COUNT\n", stderr);
        return 2;
    }
    OffscreenUnlessChosen();
    QApplication application(argc, argv);
    TBenchRun run("window_remote_list");
    TF_FTP& window = run.Window();
    FillAnonymousAccount(window, argv[1]);
    Control<QLineEdit>(window, "edtCaminhoFTP")->setText(QString::fromLocal8Bit(argv[2]));

    const auto start = std::chrono::steady_clock::now();
    Control<QPushButton>(window, "btbtnConecta")->click();
    const bool ended = WaitForOperationEnd(window);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const int shown = Control<TListBox>(window, "ListBox1")->Count();
    if (!ended || run.Failures() > 0 || shown != std::stoi(argv[3])) {
        std::fprintf(stderr, "window_remote_list: %d names shown, not %s\n", shown, argv[3]);
        return 1;
    }
    std::printf("%.6f\n", elapsed.count());
    return 0;
}
