/*
 * Serves list rows from two parallel containers, texts and folder marks, which SetTexts() replaces
 * together inside one reset and data() reads by the same row number.
 */
#include "app/TextListModel.h"

#include <algorithm>
#include <utility>

TTextListModel::TTextListModel(QObject* parent) : QAbstractListModel(parent) {}

void TTextListModel::SetTexts(QStringList texts, std::vector<bool> folders)
{
    beginResetModel();
    texts_ = std::move(texts);
    folders_ = std::move(folders);
    // Pads missing marks with false and cuts surplus ones, so that a row valid for the texts is
    // valid here too.
    folders_.resize(static_cast<size_t>(texts_.size()), false);
    // Found once per reset, so data() need not search the marks for each row it decorates.
    anyFolder_ = std::find(folders_.begin(), folders_.end(), true) != folders_.end();
    endResetModel();
}

bool TTextListModel::IsFolder(int row) const
{
    return row >= 0 && row < texts_.size() && folders_[static_cast<size_t>(row)];
}

// Sends no change signal: icons set after SetTexts() appear when a view next asks for them.
void TTextListModel::SetFolderIcon(const QIcon& folder, const QIcon& blank)
{
    folderIcon_ = folder;
    blankIcon_ = blank;
}

QString TTextListModel::Text(int row) const
{
    return row >= 0 && row < texts_.size() ? texts_[row] : QString();
}

int TTextListModel::rowCount(const QModelIndex& parent) const
{
    // A list: only the root has rows.
    return parent.isValid() ? 0 : static_cast<int>(texts_.size());
}

QVariant TTextListModel::data(const QModelIndex& index, int role) const
{
    // Turns away invalid and out-of-range indexes, so the lookups below need no bounds check.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const bool folder = folders_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return texts_[index.row()];
    case Qt::ToolTipRole:
        // The tip shows the whole name where a narrow list cuts it.
        return folder ? texts_[index.row()] + QStringLiteral(" (pasta)") : texts_[index.row()];
    case Qt::DecorationRole:
        if (!anyFolder_)
            return QVariant();
        return folder ? folderIcon_ : blankIcon_;
    default:
        return QVariant();
    }
}
