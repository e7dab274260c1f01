#include "app/SessionAutostart.h"

#include "app/TextBytes.h"
#include "settings/SettingsIdentity.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QString>

namespace {

// Before the file's own identity: the hash of its absolute path, as Qt spells it.
std::string FormerName(const std::string& settingsPath)
{
    const QString settings = QFileInfo(Text(settingsPath)).absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(settings.toUtf8(), QCryptographicHash::Sha256).toHex();
    return "remessor-" + hash.left(12).toStdString();
}

}  // namespace

TAutostartEntry SessionAutostart(const std::string& program, const std::string& settingsPath)
{
    return TAutostartEntry(program, "remessor-" + SettingsIdentityTag(settingsPath, 12), {FormerName(settingsPath)});
}
