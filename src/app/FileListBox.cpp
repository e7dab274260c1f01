#include "app/FileListBox.h"

#include "app/TextBytes.h"
#include "delivery/local/ArchiveFolder.h"
#include "delivery/local/FileMask.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QItemSelection>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The matching plain files of a folder in the order the folder gave them.
struct TFolderEntries {
    QStringList shown;
    // Matching symbolic links that lead out of the folder: not shown, since they are not sent.
    std::vector<TLinkOutside> linksOutside;
    // The names that their shown text does not spell in UTF-8, by position in `shown`.
    std::unordered_map<qsizetype, std::string> otherNames;

    std::string Name(qsizetype at) const
    {
        const auto other = otherNames.find(at);
        return other != otherNames.end() ? other->second : Utf8Bytes(shown[at]);
    }
};

// The matching plain files of a folder (and, with the tree's subfolders, of those, by their
// relative paths), no hidden ones; none when it cannot be read. The kind comes with the folder's
// entry: no file is opened, and only symbolic links are examined one by one. They are listed as
// the batch sends them (see EntryKind). The subfolders read go to `subfolders`.
TFolderEntries ReadFolder(const QString& folder, const QString& mask, const TFolderTree& tree,
                          std::vector<std::string>& subfolders)
{
    const TFileMask matcher(Bytes(mask));
    TFolderEntries entries;
    ForEachMatchingEntry(
        FileNameBytes(folder), matcher, tree,
        [&](std::string name, const fs::directory_entry& entry) {
            std::string target;
            const TEntryKind kind = ListedEntryKind(entry, &target);
            if (kind == TEntryKind::LinkOutside)
                entries.linksOutside.push_back({std::move(name), std::move(target)});
            if (kind != TEntryKind::File)
                return;
            QString shown = ReadableName(name);
            if (shown.toUtf8() != QByteArrayView(name.data(), static_cast<qsizetype>(name.size())))
                entries.otherNames.emplace(entries.shown.size(), std::move(name));
            entries.shown.append(std::move(shown));
        },
        &subfolders);
    return entries;
}

// The positions of the entries sorted by their readable form without regard to case, then by name.
// Positions and a parallel list of keys, not records of name, text and key: on a hundred thousand
// files the reading's peak is 5 MB lower and the sort no slower.
std::vector<uint32_t> SortedOrder(const TFolderEntries& entries)
{
    QStringList folded;
    folded.reserve(entries.shown.size());
    // Case-folded once, not at every comparison; a name already folded shares its text.
    for (const QString& text : entries.shown)
        folded.append(text.toCaseFolded());
    const QStringList& keys = folded;  // read-only: no detach check at every comparison
    std::vector<uint32_t> order(static_cast<size_t>(entries.shown.size()));
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int byKey = keys[a].compare(keys[b]);
        return byKey != 0 ? byKey < 0 : entries.Name(a) < entries.Name(b);
    });
    return order;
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

void TFileListBox::SetTree(bool subfolders, const std::string& archiveSetting)
{
    // Without subfolders the archive folder is never read anyway.
    const bool changes = subfolders != subfolders_ || (subfolders && archiveSetting != archiveSetting_);
    subfolders_ = subfolders;
    archiveSetting_ = archiveSetting;
    if (changes)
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
    if (row < 0 || row >= Count())
        return std::string();
    const auto spelled = otherNames_.find(row);
    return spelled != otherNames_.end() ? spelled->second : Utf8Bytes(Text(row));
}

void TFileListBox::Reread()
{
    settle_->stop();
    std::unordered_set<std::string> selected;
    const std::vector<bool> marks = SelectedRows();
    for (size_t row = 0; row < marks.size(); ++row)
        if (marks[row])
            selected.insert(Name(static_cast<int>(row)));
    const bool hasCurrent = CurrentRow() >= 0;
    const std::string current = hasCurrent ? Name(CurrentRow()) : std::string();

    const int scrolled = verticalScrollBar()->value();
    // The old entries go before the new are read, and the reading's own lists while the rows are
    // put in order: a large folder is held about once at a time, not two or three times.
    Clear();
    otherNames_.clear();
    QStringList rows;
    std::vector<std::string> subfolders;
    {
        const std::string folder = FileNameBytes(directory_);
        const TFolderTree tree {subfolders_, ArchiveFolderPath(folder, archiveSetting_)};
        TFolderEntries entries = ReadFolder(directory_, mask_, tree, subfolders);
        linksOutside_ = std::move(entries.linksOutside);
        const std::vector<uint32_t> order = SortedOrder(entries);
        rows.reserve(entries.shown.size());
        for (const uint32_t at : order) {
            if (!entries.otherNames.empty()) {
                const auto other = entries.otherNames.find(at);
                if (other != entries.otherNames.end())
                    otherNames_.emplace(static_cast<int>(rows.size()), std::move(other->second));
            }
            rows.append(std::move(entries.shown[at]));
        }
    }
    SetTexts(std::move(rows));
    Watch(subfolders);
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
        for (int row = 0; row <= Count(); ++row) {
            const bool on = row < Count() && selected.count(Name(row));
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
    for (int row = 0; row < Count(); ++row) {
        if (Name(row) == *current) {
            selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

void TFileListBox::Watch(const std::vector<std::string>& subfolders)
{
    QStringList wanted {directory_};
    for (const std::string& folder : subfolders)
        wanted.append(QFile::decodeName(QByteArray::fromStdString(folder)));
    QStringList watched = watcher_->directories();
    QStringList gone;
    for (const QString& path : watched)
        if (!wanted.contains(path))
            gone.append(path);
    if (!gone.isEmpty())
        watcher_->removePaths(gone);
    QStringList added;
    for (const QString& path : wanted)
        if (!watched.contains(path))
            added.append(path);
    if (added.isEmpty())
        return;
    watcher_->addPaths(added);
    // What a new subfolder received before it was watched is read once more.
    if (added.size() < wanted.size())
        settle_->start();
}
