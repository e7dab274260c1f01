#pragma once

#include <QListView>
#include <QStringList>

#include <vector>

class QMouseEvent;
class TTextListModel;

// A list with several selectable entries that reports every double click of the left button: on an
// entry (which the click has made the current one) and on the empty area below the entries, which
// leaves no entry current. Every entry is one line of text of the same height, held as one string
// in the list's own model, so that a list of a hundred thousand entries lays out at once and stays small.
class TListBox : public QListView {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

    // Replaces every entry with these texts, in one insertion; nothing stays selected or current.
    // The rows `folders` marks show the style's folder icon, and say "(pasta)" in their tip.
    void SetTexts(QStringList texts, std::vector<bool> folders = {});
    // Removes every entry.
    void Clear();
    int Count() const;
    // The text of the entry in `row`; empty outside the entries.
    QString Text(int row) const;
    // Whether the entry in `row` is marked as a folder; false outside the entries.
    bool IsFolder(int row) const;
    bool IsSelected(int row) const;
    // Whether each row is selected, asked of the selection once: row by row costs a large list dearly.
    std::vector<bool> SelectedRows() const;
    // The row of the current entry; -1 when none is current.
    int CurrentRow() const;

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    TTextListModel* model_;
};
