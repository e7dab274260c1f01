#pragma once

#include <QDialog>

class QLayout;
class QStatusBar;

// A dialog with a status bar at its foot where the hints of its controls show, as in the main
// window: the hint of the control under the mouse, else that of the control with the keyboard focus.
class THintedDialog : public QDialog {
    Q_OBJECT

public:
    explicit THintedDialog(QWidget* parent = nullptr);
    ~THintedDialog() override;

protected:
    // Lays out the dialog: `content` above the status bar.
    void SetContent(QLayout* content);
    QStatusBar* HintBar() const { return hints_; }
    bool event(QEvent* event) override;

private:
    void FocusMoved(QWidget* now);

    QStatusBar* hints_;
    // Dropped by the destructor: the controls go later, in QWidget's, and move the focus as they go.
    QMetaObject::Connection focusWatch_;
};
