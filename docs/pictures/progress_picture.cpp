// progress_picture: the README's picture of a large upload under way. Opens the real window
// offscreen, connects to a local server that reads slowly, sends the one file of the local folder,
// and once the speed and the time left show, saves the window's picture; then cancels the upload
// and ends. Driven by scripts/pictures; not a test.

#include "BenchWindow.h"
#include "app/DirectoryEdit.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPixmap>
#include <QPushButton>

#include <chrono>
#include <cstdio>

namespace {

// Runs the window's events until `done` holds; false after `limit`.
template <typename Condition>
bool RunUntil(Condition done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fputs("usage: progress_picture PORT LOCAL_FOLDER PICTURE\nThe account: remessa, \"senha da remessa\".\n", stderr);
        return 2;
    }
    OffscreenUnlessChosen();
    QApplication application(argc, argv);
    TBenchRun run("progress_picture");
    TF_FTP& window = run.Window();

    Control<QLineEdit>(window, "edtFTP")->setText(QStringLiteral("127.0.0.1:") + QString::fromLocal8Bit(argv[1]));
    Control<QLineEdit>(window, "edtLogin")->setText(QStringLiteral("remessa"));
    Control<QLineEdit>(window, "edtSenha")->setText(QStringLiteral("senha da remessa"));
    Control<TDirectoryEdit>(window, "drctredtPadrao")->SetText(QString::fromLocal8Bit(argv[2]));
    Control<QLineEdit>(window, "edtMascara")->setText(QStringLiteral("*.*"));
    Control<QLineEdit>(window, "edtCaminhoFTP")->setText(QStringLiteral("/"));
    Control<QPushButton>(window, "btbtnConecta")->click();
    if (!WaitForOperationEnd(window) || run.Failures() > 0) {
        std::fputs("progress_picture: the window did not connect\n", stderr);
        return 1;
    }
    auto* files = Control<QListView>(window, "FileListBox1");
    if (!RunUntil([files] { return files->model()->rowCount() > 0; }, std::chrono::seconds(10))) {
        std::fputs("progress_picture: the local folder lists no file\n", stderr);
        return 1;
    }
    files->selectionModel()->select(files->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    Control<QPushButton>(window, "btbtnEnvia")->click();

    auto* progress = Control<QLabel>(window, "lblTransferencia");
    if (!RunUntil([progress] { return progress->text().contains(QStringLiteral("restam")); },
                  std::chrono::seconds(60))) {
        std::fprintf(stderr, "progress_picture: no time left shown (%s)\n", progress->text().toLocal8Bit().data());
        return 1;
    }
    // A few seconds more: the speed settles.
    RunUntil([] { return false; }, std::chrono::seconds(4));
    if (!window.grab().save(QString::fromLocal8Bit(argv[3]))) {
        std::fputs("progress_picture: the picture could not be saved\n", stderr);
        return 1;
    }
    Control<QPushButton>(window, "btnCancelar")->click();
    WaitForOperationEnd(window);
    return 0;
}
