/*
 * Shows one absolute, normalised path as a tree and rebuilds the rows from it when the folder
 * changes or is reread. Each row carries its full path as item data, so opening an entry needs no
 * parsing of the indented caption. SetDirectory first tests the target, then stores it, refills
 * the list and only then signals, so listeners find the new rows in place.
 */
#include "app/DirectoryListBox.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"

#include <QStyle>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr int kPathRole = Qt::UserRole;

fs::path ToPath(const QString& text)
{
    return fs::path(text.toLocal8Bit().toStdString());
}

QString FromPath(const fs::path& path)
{
    return QString::fromLocal8Bit(path.native());
}

// An absolute path without "." or ".." steps and without a trailing separator (except the root).
fs::path Normal(const fs::path& path)
{
    fs::path normal = path.lexically_normal();
    // "/home/user/" has an empty last part, and its parent path is "/home/user"; the root has no
    // relative part and stays "/".
    if (normal.has_relative_path() && !normal.has_filename())
        normal = normal.parent_path();
    return normal;
}

void AddEntry(QListWidget* list, const fs::path& folder, const QString& caption, int depth, const QIcon& icon)
{
    list->addItem(QString(depth * 2, QLatin1Char(' ')) + caption);
    QListWidgetItem* item = list->item(list->count() - 1);
    item->setIcon(icon);
    item->setData(kPathRole, FromPath(folder));
    // The whole path, where a narrow tree cuts a deep folder's name.
    item->setToolTip(FromPath(folder));
}

}  // namespace

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : QListWidget(parent)
{
    std::error_code error;
    directory_ = FromPath(Normal(fs::current_path(error)));
    if (directory_.isEmpty())
        directory_ = QStringLiteral("/");
    Fill();
}

void TDirectoryListBox::SetDirectory(const QString& folder)
{
    if (folder.isEmpty())
        return;
    // An absolute `folder` replaces the left side; ".." in "/home/user" gives "/home". The step is
    // taken on the text alone, without following symbolic links.
    const fs::path target = Normal(ToPath(directory_) / ToPath(folder));
    if (FromPath(target) == directory_)
        return;
    std::error_code error;
    fs::directory_iterator probe(target, error);
    if (error)
        throw EFOpenFolderError(Format("Cannot open folder \"%s\". %s", target.native(), error.message()),
                                target.native(), error.value());
    directory_ = FromPath(target);
    Fill();
    emit DirectoryChanged(directory_);
}

void TDirectoryListBox::OpenEntry(const QListWidgetItem* item)
{
    // The path is copied out before SetDirectory, whose refill deletes `item`; the caller must not
    // use the item after a change of folder.
    if (item)
        SetDirectory(item->data(kPathRole).toString());
}

void TDirectoryListBox::Fill()
{
    clear();
    const fs::path open = ToPath(directory_);
    int depth = 0;
    fs::path chain;
    // For "/home/user" the rows are "/", "home" and "user" at depths 0, 1 and 2, and its
    // subfolders follow at depth 3.
    for (const fs::path& step : open) {
        chain /= step;
        const QString caption = chain == open.root_path() ? FromPath(chain) : FromPath(step);
        AddEntry(this, chain, caption, depth++, style()->standardIcon(QStyle::SP_DirOpenIcon));
    }
    // Has to run before the subfolders are added, while the open folder is the last row.
    setCurrentRow(count() - 1);

    std::vector<fs::path> subfolders;
    std::error_code error;
    // A read error ends the loop without a throw, and the subfolders found so far are still
    // listed.
    for (fs::directory_iterator it(open, error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        const std::string name = it->path().filename().native();
        if (!name.empty() && name.front() != '.' && it->is_directory(kindError))
            subfolders.push_back(it->path());
    }
    std::sort(subfolders.begin(), subfolders.end(), [](const fs::path& a, const fs::path& b) {
        return FromPath(a.filename()).compare(FromPath(b.filename()), Qt::CaseInsensitive) < 0;
    });
    for (const fs::path& folder : subfolders)
        AddEntry(this, folder, FromPath(folder.filename()), depth, style()->standardIcon(QStyle::SP_DirClosedIcon));
}
