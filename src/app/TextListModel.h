#pragma once

#include <QAbstractListModel>
#include <QStringList>

// One line of text per row, and nothing else: a list of a hundred thousand names costs about a
// QString each, not an item object with its own data and value list.
class TTextListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit TTextListModel(QObject* parent = nullptr);

    // Replaces every row with these texts in one model reset (views keep no selection or current row).
    void SetTexts(QStringList texts);
    // The text of `row`; empty outside the rows.
    QString Text(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The row's text for the display and the tool tip roles; nothing for any other role.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QStringList texts_;
};
