#include "app/QtTranslations.h"
#include "app/SingleInstance.h"
#include "app/TextBytes.h"
#include "app/U_ftp.h"
#include "common/FileSizeSignal.h"
#include "settings/Settings.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    IgnoreFileSizeSignal();
    QApplication application(argc, argv);
    // The window may sit hidden behind its tray icon, and an error box may be the only window on screen;
    // the program ends when the main window closes, not when the last visible window does.
    application.setQuitOnLastWindowClosed(false);
    LoadQtTranslations(application);

    // One window per settings file: a second start brings the first forward and ends.
    TSingleInstance instance(Text(SettingsFilePath()));
    if (instance.HandOver())
        return 0;

    TF_FTP F_FTP;
    QObject::connect(&F_FTP, &TF_FTP::Closed, &application, &QCoreApplication::quit, Qt::QueuedConnection);
    QObject::connect(&instance, &TSingleInstance::Raise, &F_FTP, &TF_FTP::ComeForward);
    if (application.arguments().contains(QStringLiteral("--minimized")))
        F_FTP.StartHidden();
    else
        F_FTP.show();
    return application.exec();
}
