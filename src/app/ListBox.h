#pragma once

#include <QListWidget>

class QMouseEvent;

// A list with several selectable entries that reports every double click of the left button: on an
// entry (which the click has made the current one) and on the empty area below the entries, which
// leaves no entry current. QListWidget itself reports only the former. Every entry is one line
// of text of the same height, so that a list of a hundred thousand entries lays out at once.
class TListBox : public QListWidget {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

    // Replaces every entry with these texts, in one insertion; nothing stays selected or current.
    void SetTexts(const QStringList& texts);

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
