#pragma once

#include "app/ListBox.h"

#include <QString>

#include <string>

class QFileSystemWatcher;
class QTimer;

// The local file list: the plain files of one folder that match the mask, no hidden ones (names
// beginning with "."), sorted by name; several entries can be selected. Each entry keeps its name's
// bytes as the file system gave them and shows a readable form of them. The list follows its folder:
// files that arrive or leave show once the folder has been quiet for kSettleTime ms (a burst of
// changes costs one reading), the selected and the current entry kept by name.
class TFileListBox : public TListBox {
    Q_OBJECT

public:
    // Starts at the process's current folder with the mask "*.*".
    explicit TFileListBox(QWidget* parent = nullptr);

    const QString& Directory() const { return directory_; }
    void SetDirectory(const QString& folder);
    const QString& Mask() const { return mask_; }
    void SetMask(const QString& mask);
    // The name of the entry in `row` as the file system spells it.
    std::string Name(int row) const;
    // Reads the folder again, keeping the selected and the current entry by name.
    void Reread();

    static constexpr int kSettleTime = 250;

signals:
    // The folder was read again.
    void EntriesRead();

private:
    void Watch();

    QString directory_;
    QString mask_;
    QFileSystemWatcher* watcher_;
    QTimer* settle_;
};
