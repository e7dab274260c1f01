#pragma once

// Reading and driving the window's text lists as the operator sees them: entries by their text,
// the current entry and the selection through the list's own selection model, double clicks with the mouse.

#include "app/ListBox.h"

#include <QIcon>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTest>

#include <stdexcept>
#include <string>
#include <vector>

inline std::vector<std::string> ListNames(const TListBox* list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list->Count(); ++i)
        names.push_back(list->Text(i).toStdString());
    return names;
}

// The entries marked as folders, by their text.
inline std::vector<std::string> FolderNames(const TListBox* list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list->Count(); ++i)
        if (list->IsFolder(i))
            names.push_back(list->Text(i).toStdString());
    return names;
}

// Whether the entry in `row` shows the style's folder icon, as the operator sees it.
inline bool ShowsFolderIcon(const TListBox* list, int row)
{
    const QIcon shown = list->model()->index(row, 0).data(Qt::DecorationRole).value<QIcon>();
    const QIcon folder = list->style()->standardIcon(QStyle::SP_DirIcon, nullptr, list);
    return !shown.isNull() && shown.pixmap(16).toImage() == folder.pixmap(16).toImage();
}

// The row of the one entry that reads `name`.
inline int RowNamed(const TListBox* list, const char* name)
{
    int found = -1;
    for (int row = 0; row < list->Count(); ++row) {
        if (list->Text(row) != QString::fromUtf8(name))
            continue;
        if (found >= 0)
            throw std::runtime_error(std::string("no single entry named ") + name);
        found = row;
    }
    if (found < 0)
        throw std::runtime_error(std::string("no single entry named ") + name);
    return found;
}

// Makes `row` the current entry (none for -1), changing the selection as `command` says; by default
// the row joins the selection.
inline void SetCurrentRow(TListBox* list, int row,
                          QItemSelectionModel::SelectionFlags command = QItemSelectionModel::SelectCurrent)
{
    list->selectionModel()->setCurrentIndex(list->model()->index(row, 0), command);
}

// Double-clicks a list with the mouse: on the row's entry, or on the empty area below the entries
// when `row` is -1. The press makes the entry under the mouse the current one, as any click does.
inline void MouseDoubleClick(TListBox* list, int row)
{
    QPoint point(list->viewport()->width() / 2, list->viewport()->height() - 4);
    if (row >= 0) {
        const QModelIndex entry = list->model()->index(row, 0);
        list->scrollTo(entry);
        point = list->visualRect(entry).center();
    }
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, point);
}
