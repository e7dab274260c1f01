#include "app/U_ftp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The window may sit hidden behind its tray icon, and an error box may be the only window on screen;
    // the program ends when the main window closes, not when the last visible window does.
    application.setQuitOnLastWindowClosed(false);

    TF_FTP F_FTP;
    QObject::connect(&F_FTP, &TF_FTP::Closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    F_FTP.show();
    return application.exec();
}
