#include "app/TextListModel.h"

#include <utility>

TTextListModel::TTextListModel(QObject* parent) : QAbstractListModel(parent) {}

void TTextListModel::SetTexts(QStringList texts)
{
    beginResetModel();
    texts_ = std::move(texts);
    endResetModel();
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
    // The tip shows the whole name where a narrow list cuts it.
    if ((role != Qt::DisplayRole && role != Qt::ToolTipRole) || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    return texts_[index.row()];
}
