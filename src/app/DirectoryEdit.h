#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

// A folder field: a line edit and a button that opens a folder chooser, in which a new folder can be
// made as well.
class TDirectoryEdit : public QWidget {
    Q_OBJECT

public:
    explicit TDirectoryEdit(QWidget* parent = nullptr);

    QString Text() const;
    void SetText(const QString& text);

signals:
    void TextChanged(const QString& text);

private:
    void Browse();

    QLineEdit* edit_;
    QToolButton* button_;
};
