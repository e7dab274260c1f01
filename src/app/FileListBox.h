#pragma once

#include <QListWidget>
#include <QString>

// The local file list: bare names of the plain files of one folder that match the mask, no hidden ones
// (names beginning with "."), sorted by name. Several entries can be selected.
class TFileListBox : public QListWidget {
    Q_OBJECT

public:
    // Starts at the process's current folder with the mask "*.*".
    explicit TFileListBox(QWidget* parent = nullptr);

    const QString& Directory() const { return directory_; }
    void SetDirectory(const QString& folder);
    const QString& Mask() const { return mask_; }
    void SetMask(const QString& mask);
    // The full path of a listed name.
    QString FullPath(const QString& name) const;
    // Reads the folder again.
    void Reread();

private:
    QString directory_;
    QString mask_;
};
