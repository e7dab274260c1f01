#include "app/DirectoryEdit.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

TDirectoryEdit::TDirectoryEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this))
{
    button_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    button_->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(edit_);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);

    connect(edit_, &QLineEdit::textChanged, this, &TDirectoryEdit::TextChanged);
    connect(button_, &QToolButton::clicked, this, &TDirectoryEdit::Browse);
}

QString TDirectoryEdit::Text() const
{
    return edit_->text();
}

void TDirectoryEdit::SetText(const QString& text)
{
    edit_->setText(text);
}

void TDirectoryEdit::Browse()
{
    const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Selecione a pasta"), Text());
    if (!folder.isEmpty())
        SetText(folder);
}
