#include "app/FileListBox.h"

#include "app/TextBytes.h"
#include "delivery/FileMask.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QScrollBar>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kNameRole = Qt::UserRole;

struct Entry {
    std::string name;
    QString shown;
};

// The matching plain files of a folder, sorted by their readable form; none when it cannot be read.
std::vector<Entry> ReadFolder(const QString& folder, const QString& mask)
{
    const TFileMask matcher(Bytes(mask));
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(FileNameBytes(folder), error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        std::string name = it->path().filename().native();
        QString shown = ReadableName(name);
        if (name.front() != '.' && it->is_regular_file(kindError) && matcher.Matches(name))
            entries.push_back({std::move(name), std::move(shown)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = a.shown.compare(b.shown, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
}

QByteArray Key(const std::string& name)
{
    return QByteArray::fromStdString(name);
}

}  // namespace

TFileListBox::TFileListBox(QWidget* parent)
    : TListBox(parent),
      directory_(QDir::currentPath()),
      mask_(QStringLiteral("*.*")),
      watcher_(new QFileSystemWatcher(this)),
      settle_(new QTimer(this))
{
    settle_->setSingleShot(true);
    settle_->setInterval(kSettleTime);
    // Each change in the folder starts the wait again; the folder is read once it is quiet.
    connect(watcher_, &QFileSystemWatcher::directoryChanged, settle_, qOverload<>(&QTimer::start));
    connect(settle_, &QTimer::timeout, this, &TFileListBox::Reread);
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

std::string TFileListBox::Name(int row) const
{
    const QListWidgetItem* entry = item(row);
    return entry ? entry->data(kNameRole).toByteArray().toStdString() : std::string();
}

void TFileListBox::Reread()
{
    settle_->stop();
    Watch();
    QSet<QByteArray> selected;
    for (const QListWidgetItem* entry : selectedItems())
        selected.insert(entry->data(kNameRole).toByteArray());
    const QByteArray current = currentItem() ? currentItem()->data(kNameRole).toByteArray() : QByteArray();

    const int scrolled = verticalScrollBar()->value();
    clear();
    for (const Entry& entry : ReadFolder(directory_, mask_)) {
        auto* row = new QListWidgetItem(entry.shown, this);  // the list owns it
        row->setData(kNameRole, Key(entry.name));
        if (Key(entry.name) == current)
            setCurrentItem(row, QItemSelectionModel::NoUpdate);
        row->setSelected(selected.contains(Key(entry.name)));
    }
    verticalScrollBar()->setValue(scrolled);
    emit EntriesRead();
}

void TFileListBox::Watch()
{
    const QStringList watched = watcher_->directories();
    if (watched.size() == 1 && watched.front() == directory_)
        return;
    if (!watched.isEmpty())
        watcher_->removePaths(watched);
    watcher_->addPath(directory_);
}
