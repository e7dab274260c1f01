#include "app/SingleInstance.h"

#include "settings/SettingsIdentity.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <unistd.h>

namespace {

constexpr int kAnswerWait = 5000;  // ms a later start waits for the first window to come forward
const QByteArray kRequest = "mostrar\n";
const QByteArray kAnswer = "ok\n";

// The user's runtime folder is private to the user; /tmp is the fallback, with the user in the name.
QString SocketFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

}  // namespace

TSingleInstance::TSingleInstance(const QString& settingsPath, QObject* parent) : QObject(parent)
{
    // However the file was reached (a relative path, a link to it or to its folder): its identity.
    const std::string tag = SettingsIdentityTag(QFile::encodeName(settingsPath).toStdString(), 16);
    serverName_ = SocketFolder() + QStringLiteral("/remessor-%1-%2").arg(getuid()).arg(QString::fromStdString(tag));
}

TSingleInstance::~TSingleInstance() = default;

bool TSingleInstance::HandOver()
{
    // Two starts at the same moment: one at a time looks for a first instance and, finding none,
    // becomes it, so the second finds the first.
    lock_ = std::make_unique<QLockFile>(serverName_ + QStringLiteral(".lock"));
    lock_->lock();
    if (AskFirst()) {
        lock_->unlock();
        return true;
    }
    QLocalServer::removeServer(serverName_);  // left by an instance that crashed
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::Answer);
    server_->listen(serverName_);
    lock_->unlock();
    return false;
}

bool TSingleInstance::AskFirst()
{
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    if (!socket.waitForConnected(kAnswerWait))
        return false;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(kAnswerWait))
        return false;
    while (socket.bytesAvailable() < kAnswer.size())
        if (!socket.waitForReadyRead(kAnswerWait))
            return false;
    return socket.readAll().startsWith(kAnswer);
}

void TSingleInstance::Answer()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() != kRequest) {
                socket->disconnectFromServer();
                return;
            }
            emit Raise();
            socket->write(kAnswer);
            socket->flush();
        });
    }
}
