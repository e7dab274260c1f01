#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One window per settings file: the first start listens on a local socket named after the settings
// file's identity (SettingsIdentity.h), in the user's own runtime folder; a later start with the same settings file asks the
// first to come forward and then ends.
//
//     TSingleInstance instance(settingsPath);
//     if (instance.HandOver())
//         return 0;                       // the first window came forward
//     connect(&instance, &TSingleInstance::Raise, ...);
class TSingleInstance : public QObject {
    Q_OBJECT

public:
    explicit TSingleInstance(const QString& settingsPath, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // True when another instance of the same settings file took the request to come forward (this
    // one should end); else this one becomes the instance the next starts talk to.
    bool HandOver();
    // The socket's path: the same for every start with the same settings file and user.
    const QString& ServerName() const { return serverName_; }

signals:
    // A later start asked this instance's window to come forward. The handler answers by returning;
    // the later start ends once it has.
    void Raise();

private:
    bool AskFirst();
    void Answer();

    QString serverName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};
