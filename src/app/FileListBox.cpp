#include "app/FileListBox.h"

#include "app/FileMask.h"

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
    const TFileMask mask(mask_);
    QStringList names;
    std::error_code error;
    for (fs::directory_iterator it(directory_.toLocal8Bit().toStdString(), error), end; !error && it != end;
         it.increment(error)) {
        std::error_code kindError;
        const QString name = QString::fromLocal8Bit(it->path().filename().native());
        if (!name.startsWith(QLatin1Char('.')) && it->is_regular_file(kindError) && mask.Matches(name))
            names.push_back(name);
    }
    names.sort(Qt::CaseInsensitive);
    clear();
    addItems(names);
}
