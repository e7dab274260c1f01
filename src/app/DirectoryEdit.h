#pragma once

#include <QString>
#include <QWidget>

class QAction;
class QLineEdit;
class QToolButton;

// A folder field: a line edit and a button that opens a folder chooser, in which a new folder can be
// made as well. What the operator types and what the program sets are told apart, so that typing is
// never interrupted by a failure the owner would report for a stored text.
class TDirectoryEdit : public QWidget {
    Q_OBJECT

public:
    explicit TDirectoryEdit(QWidget* parent = nullptr);

    QString Text() const;
    // Sets the text; emits TextChanged when it differs from the one held.
    void SetText(const QString& text);
    // Marks the text as naming no folder that can be opened, with `problem` as the field's status
    // text; an empty `problem` takes the mark away.
    void SetProblem(const QString& problem);
    QString Problem() const { return problem_; }

signals:
    // The program (or the folder chooser) changed the text.
    void TextChanged(const QString& text);
    // The operator changed the text by typing, one signal per change.
    void Edited(const QString& text);

private:
    void Browse();

    QLineEdit* edit_;
    QToolButton* button_;
    QAction* mark_;
    QString problem_;
    QString hint_;
};
