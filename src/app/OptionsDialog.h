#pragma once

#include "app/HintedDialog.h"
#include "delivery/DeliveryOptions.h"

class QCheckBox;
class QGroupBox;
class QSpinBox;
class QVBoxLayout;

// "Opções de entrega": the three delivery options, each with a short explanation. It only edits a
// copy; the window takes Options() when the operator confirms, and keeps them in the settings file.
class TDeliveryOptionsDialog : public THintedDialog {
    Q_OBJECT

public:
    explicit TDeliveryOptionsDialog(const TDeliveryOptions& options, QWidget* parent = nullptr);

    // The options as the dialog shows them.
    TDeliveryOptions Options() const;

private:
    // The section "Envio": what each file's delivery does.
    QGroupBox* CreateSendingSection();
    // One option's explanation, in smaller type under its control.
    static void AddExplanation(QVBoxLayout* layout, const QString& text);

    QCheckBox* chckbxSomenteNovos = nullptr;
    QSpinBox* spnEstavelSegundos = nullptr;
    QCheckBox* chckbxNomeTemporario = nullptr;
};
