#include "app/FileListBox.h"

#include "delivery/FileMask.h"

#include <QDir>
#include <QStringList>

#include <filesystem>

namespace fs = std::filesystem;

TFileListBox::TFileListBox(QWidget* parent)
    : QListWidget(parent), directory_(QDir::currentPath()), mask_(QStringLiteral("*.*"))
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    Reread();
}

void TFileListBox::SetDirectory(const QString& folder)
{
    directory_ = folder;
    Reread();
}

void TFileListBox::SetMask(const QString& mask)
{
    mask_ = mask;
    Reread();
}

QString TFileListBox::FullPath(const QString& name) const
{
    return QDir(directory_).filePath(name);
}

void TFileListBox::Reread()
{
    const TFileMask mask(mask_.toLocal8Bit().toStdString());
    QStringList names;
    std::error_code error;
    for (fs::directory_iterator it(directory_.toLocal8Bit().toStdString(), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kindError;
        const std::string bytes = it->path().filename().native();
        const QString name = QString::fromLocal8Bit(bytes);
        if (!name.startsWith(QLatin1Char('.')) && it->is_regular_file(kindError) && mask.Matches(bytes))
            names.push_back(name);
    }
    names.sort(Qt::CaseInsensitive);
    clear();
    addItems(names);
}
