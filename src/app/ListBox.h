#pragma once

#include <QListWidget>

class QMouseEvent;

// A list with several selectable entries that reports every double click of the left button: on an
// entry (which the click has made the current one) and on the empty area below the entries, which
// leaves no entry current. QListWidget itself reports only the former.
class TListBox : public QListWidget {
    Q_OBJECT

public:
    explicit TListBox(QWidget* parent = nullptr);

signals:
    void DblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
