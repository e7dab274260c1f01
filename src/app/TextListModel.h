#pragma once

#include <QAbstractListModel>
#include <QIcon>
#include <QStringList>

#include <vector>

// One line of text per row, and a mark for the rows that are folders: a list of a hundred thousand
// names costs about a QString each, not an item object with its own data and value list.
class TTextListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit TTextListModel(QObject* parent = nullptr);

    // Replaces every row with these texts in one model reset (views keep no selection or current row).
    // `folders` marks the rows that are folders, by row; rows past its end are not.
    void SetTexts(QStringList texts, std::vector<bool> folders = {});
    // The text of `row`; empty outside the rows.
    QString Text(int row) const;
    bool IsFolder(int row) const;
    // The decoration of a folder's row; rows of other entries get a blank one of the same size, so
    // that the names line up, and a list without folders gets none.
    void SetFolderIcon(const QIcon& folder, const QIcon& blank);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row's text for the display role, the text (followed by "(pasta)" for a folder) for the
    // tool tip role, the decoration as above; nothing for any other role.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList texts_;
    std::vector<bool> folders_;
    bool anyFolder_ = false;
    QIcon folderIcon_;
    QIcon blankIcon_;
};
