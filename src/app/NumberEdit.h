#pragma once

#include <QDoubleSpinBox>

// A numeric field that keeps two decimals but shows its value as a whole number with digit grouping.
// Minimum 1, no practical maximum.
class TNumberEdit : public QDoubleSpinBox {
    Q_OBJECT

public:
    explicit TNumberEdit(QWidget* parent = nullptr);

protected:
    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& position) const override;
};
