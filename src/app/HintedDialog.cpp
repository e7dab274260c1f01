#include "app/HintedDialog.h"

#include <QApplication>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QVBoxLayout>

THintedDialog::THintedDialog(QWidget* parent) : QDialog(parent), hints_(new QStatusBar(this))
{
    hints_->setObjectName(QStringLiteral("StatusBar1"));
    hints_->setSizeGripEnabled(false);
    focusWatch_ =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusMoved(now); });
}

THintedDialog::~THintedDialog()
{
    disconnect(focusWatch_);
}

void THintedDialog::SetContent(QLayout* content)
{
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(content);
    layout->addWidget(hints_);
}

bool THintedDialog::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        // The mouse left a control: the hint of the one with the focus comes back.
        hints_->showMessage(tip.isEmpty() && focusWidget() ? focusWidget()->statusTip() : tip);
        return true;
    }
    return QDialog::event(event);
}

void THintedDialog::FocusMoved(QWidget* now)
{
    // Someone working with the keyboard sees the hint of where the focus went.
    if (now && isAncestorOf(now))
        hints_->showMessage(now->statusTip());
}
