#include "app/ListBox.h"

#include <QMouseEvent>

TListBox::TListBox(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
}

void TListBox::SetTexts(const QStringList& texts)
{
    clear();
    // Row by row, each entry would cost a model signal and a layout pass of its own.
    insertItems(0, texts);
}

void TListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (!itemAt(event->position().toPoint()))
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    emit DblClick();
}
