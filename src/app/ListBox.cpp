#include "app/ListBox.h"

#include "app/TextListModel.h"

#include <QMouseEvent>
#include <QPixmap>
#include <QStyle>

#include <utility>

TListBox::TListBox(QWidget* parent) : QListView(parent), model_(new TTextListModel(this))
{
    setModel(model_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    // Every row's decoration asked at one size: the blank one then takes as much room as the folder's.
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
    setIconSize(QSize(side, side));
    QPixmap blank(side, side);
    blank.fill(Qt::transparent);
    model_->SetFolderIcon(style()->standardIcon(QStyle::SP_DirIcon, nullptr, this), QIcon(blank));
}

void TListBox::SetTexts(QStringList texts, std::vector<bool> folders)
{
    // One model reset: row by row, each entry would cost a model signal and a layout pass of its own.
    model_->SetTexts(std::move(texts), std::move(folders));
}

void TListBox::Clear()
{
    model_->SetTexts(QStringList());
}

int TListBox::Count() const
{
    return model_->rowCount();
}

QString TListBox::Text(int row) const
{
    return model_->Text(row);
}

bool TListBox::IsFolder(int row) const
{
    return model_->IsFolder(row);
}

bool TListBox::IsSelected(int row) const
{
    return selectionModel()->isSelected(model_->index(row, 0));
}

std::vector<bool> TListBox::SelectedRows() const
{
    std::vector<bool> selected(static_cast<size_t>(Count()));
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            selected[static_cast<size_t>(row)] = true;
    return selected;
}

int TListBox::CurrentRow() const
{
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListView::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (!indexAt(event->position().toPoint()).isValid())
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    emit DblClick();
}
