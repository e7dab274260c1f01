#include "app/FileListBox.h"

#include "app/TextBytes.h"
#include "delivery/FileMask.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QItemSelection>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Entry {
    std::string name;
    QString shown;
    QString key;  // `shown` case-folded once, not at every comparison of the sort
};

// The matching plain files of a folder, sorted by their readable form without regard to case;
// none when it cannot be read. The kind comes with the folder's entry: no file is opened or
// examined one by one.
std::vector<Entry> ReadFolder(const QString& folder, const QString& mask)
{
    const TFileMask matcher(Bytes(mask));
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(FileNameBytes(folder), error), end; !error && it != end; it.increment(error)) {
        std::error_code kindError;
        std::string name = it->path().filename().native();
        if (name.front() == '.' || !matcher.Matches(name) || !it->is_regular_file(kindError))
            continue;
        QString shown = ReadableName(name);
        QString key = shown.toCaseFolded();
        entries.push_back({std::move(name), std::move(shown), std::move(key)});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = a.key.compare(b.key);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return entries;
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
    // The same folder again is no reason to read it: a hundred thousand files take a while.
    if (folder == directory_)
        return;
    directory_ = folder;
    Reread();
}

void TFileListBox::SetMask(const QString& mask)
{
    if (mask == mask_)
        return;
    mask_ = mask;
    Reread();
}

std::string TFileListBox::Name(int row) const
{
    const QListWidgetItem* entry = item(row);
    if (!entry)
        return std::string();
    const auto spelled = otherNames_.find(row);
    return spelled != otherNames_.end() ? spelled->second : entry->text().toUtf8().toStdString();
}

void TFileListBox::Reread()
{
    settle_->stop();
    Watch();
    std::unordered_set<std::string> selected;
    for (const QModelIndex& index : selectionModel()->selectedIndexes())
        selected.insert(Name(index.row()));
    const bool hasCurrent = currentIndex().isValid();
    const std::string current = hasCurrent ? Name(currentIndex().row()) : std::string();

    const int scrolled = verticalScrollBar()->value();
    // The old entries go before the new are read, and the reading's own list before the new
    // entries are made: a large folder is held once at a time, not two or three times.
    clear();
    otherNames_.clear();
    QStringList shown;
    {
        std::vector<Entry> entries = ReadFolder(directory_, mask_);
        shown.reserve(static_cast<qsizetype>(entries.size()));
        for (Entry& entry : entries) {
            if (entry.shown.toUtf8() != QByteArrayView(entry.name.data(), static_cast<qsizetype>(entry.name.size())))
                otherNames_.emplace(static_cast<int>(shown.size()), std::move(entry.name));
            shown.append(std::move(entry.shown));
        }
    }
    SetTexts(shown);
    Restore(selected, hasCurrent ? &current : nullptr);
    verticalScrollBar()->setValue(scrolled);
    emit EntriesRead();
}

void TFileListBox::Restore(const std::unordered_set<std::string>& selected, const std::string* current)
{
    // One selection change for all the rows, in runs of neighbours.
    QItemSelection selection;
    if (!selected.empty()) {
        int first = -1;
        for (int row = 0; row <= count(); ++row) {
            const bool on = row < count() && selected.count(Name(row));
            if (on && first < 0)
                first = row;
            if (!on && first >= 0) {
                selection.select(model()->index(first, 0), model()->index(row - 1, 0));
                first = -1;
            }
        }
    }
    if (!selection.isEmpty())
        selectionModel()->select(selection, QItemSelectionModel::Select);
    if (!current)
        return;
    for (int row = 0; row < count(); ++row) {
        if (Name(row) == *current) {
            selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
            return;
        }
    }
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
