#pragma once

#include <QListWidget>
#include <QString>

// The local folder tree: the chain of folders from the root down to the open folder, then the open
// folder's subfolders (hidden ones left out). The owner opens an activated entry with OpenEntry, since
// that can fail and the owner reports failures.
class TDirectoryListBox : public QListWidget {
    Q_OBJECT

public:
    // Starts at the process's current folder.
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    const QString& Directory() const { return directory_; }
    // Opens `folder`, a relative one taken from the open folder. The same folder changes nothing.
    // Throws EFOpenFolderError with the system's reason when the folder cannot be listed; nothing changes then.
    void SetDirectory(const QString& folder);
    // Opens the folder of one of the list's entries.
    void OpenEntry(const QListWidgetItem* item);
    // Lists the open folder's subfolders again (folders made or removed meanwhile).
    void Reread() { Fill(); }

signals:
    void DirectoryChanged(const QString& folder);

private:
    void Fill();

    QString directory_;
};
