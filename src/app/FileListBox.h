#pragma once

#include "app/ListBox.h"
#include "delivery/local/LocalFolder.h"

#include <QString>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QFileSystemWatcher;
class QTimer;

// The local file list: the plain files of one folder that match the mask, no hidden ones (names
// beginning with "."), sorted by name; a symbolic link shows when it leads to a plain file inside
// the folder, as the send batch takes it; several entries can be selected. Each entry keeps its name's
// bytes as the file system gave them and shows a readable form of them. The list follows its folder:
// files that arrive or leave show once the folder has been quiet for kSettleTime ms (a burst of
// changes costs one reading), the selected and the current entry kept by name.
class TFileListBox : public TListBox {
    Q_OBJECT

public:
    // Starts at the process's current folder with the mask "*.*".
    explicit TFileListBox(QWidget* parent = nullptr);

    const QString& Directory() const { return directory_; }
    // Reads the new folder; the one already shown is left as it is (Reread reads it again).
    void SetDirectory(const QString& folder);
    const QString& Mask() const { return mask_; }
    // With `subfolders`, the files of the subfolders too (by their relative paths, "2026/1-nfe.xml")
    // and the subfolders watched, new ones included; never hidden ones, links to folders or the
    // archive folder that `archiveSetting` (pasta_arquivo) names. Reads the folder again when it
    // changes anything.
    void SetTree(bool subfolders, const std::string& archiveSetting);
    // Reads the folder again with the new mask; the same mask changes nothing.
    void SetMask(const QString& mask);
    // The name of the entry in `row` as the file system spells it.
    std::string Name(int row) const;
    // Reads the folder again, keeping the selected and the current entry by name.
    void Reread();
    // The matching symbolic links that the last reading left out because they lead out of the
    // folder: the batch would not send them.
    const std::vector<TLinkOutside>& LinksOutside() const { return linksOutside_; }

    static constexpr int kSettleTime = 250;

signals:
    // The folder was read again.
    void EntriesRead();


private:
    // Watches the folder and the subfolders read, and no other.
    void Watch(const std::vector<std::string>& subfolders);
    // Selects the rows of these names and makes the row of `current` the current one.
    void Restore(const std::unordered_set<std::string>& selected, const std::string* current);

    QString directory_;
    QString mask_;
    bool subfolders_ = false;
    std::string archiveSetting_;
    // The names of the rows whose text does not spell them in UTF-8 (bytes of another encoding);
    // every other row's name is its text. A name per row would cost a large folder megabytes.
    std::unordered_map<int, std::string> otherNames_;
    std::vector<TLinkOutside> linksOutside_;
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
};
