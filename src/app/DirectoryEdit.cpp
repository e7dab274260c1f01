/*
 * Tells two sources of change apart by signal: the line edit's textEdited fires for typing only
 * and becomes Edited, while SetText, which the chooser also goes through, emits TextChanged
 * itself. The problem mark is independent of the text: neither path clears it, so the owner calls
 * SetProblem again after a change.
 */
#include "app/DirectoryEdit.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

TDirectoryEdit::TDirectoryEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)),
      mark_(new QAction(style()->standardIcon(QStyle::SP_MessageBoxWarning), QString(), this))
{
    button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);
    mark_->setObjectName(QStringLiteral("actPastaInvalida"));
    // Hidden once added: the line edit shows the button of an action added while hidden anyway.
    edit_->addAction(mark_, QLineEdit::TrailingPosition);
    mark_->setVisible(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);

    connect(edit_, &QLineEdit::textEdited, this, &TDirectoryEdit::Edited);
    connect(button_, &QToolButton::clicked, this, &TDirectoryEdit::Browse);
}

QString TDirectoryEdit::Text() const
{
    return edit_->text();
}

void TDirectoryEdit::SetText(const QString& text)
{
    if (text == edit_->text())
        return;
    edit_->setText(text);
    emit TextChanged(text);
}

void TDirectoryEdit::SetProblem(const QString& problem)
{
    if (problem == problem_)
        return;
    // The normal status tip is saved only when the first problem appears. Saving again when one
    // problem replaces another would keep the old problem's text as the tip to restore.
    if (problem_.isEmpty())
        hint_ = statusTip();
    problem_ = problem;
    const QString tip = problem.isEmpty() ? hint_ : problem;
    setStatusTip(tip);
    edit_->setStatusTip(tip);
    mark_->setStatusTip(tip);
    mark_->setVisible(!problem.isEmpty());
    edit_->setAccessibleDescription(problem);
    // Starting from the widget's own palette brings the normal text colour back once the problem
    // is empty.
    QPalette colours = palette();
    if (!problem.isEmpty())
        colours.setColor(QPalette::Text, Qt::darkRed);
    edit_->setPalette(colours);
}

void TDirectoryEdit::Browse()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Selecione a pasta"), Text());
    // A cancelled chooser returns an empty text, which leaves the field as it was.
    if (!folder.isEmpty())
        SetText(folder);
}
