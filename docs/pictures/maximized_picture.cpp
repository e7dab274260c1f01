// Saves a picture of the main window for the README: the real window, opened with a settings file,
// painted on the offscreen platform and grabbed once its folder is read.
//
//     QT_QPA_PLATFORM=offscreen maximized_picture ConfigFTP.ini docs/picture.png

#include "app/U_ftp.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "uso: maximized_picture ARQUIVO_DE_CONFIGURACAO IMAGEM.png\n");
        return 2;
    }
    QApplication application(argc, argv);
    TF_FTPSetup setup;
    setup.settingsPath = argv[1];
    setup.notificationArea = [] { return false; };
    TF_FTP window(setup);
    window.show();
    int result = 1;
    // The lists are read and laid out after the first events.
    QTimer::singleShot(1500, &window, [&] {
        result = window.grab().save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
        QApplication::exit(result);
    });
    application.exec();
    return result;
}
