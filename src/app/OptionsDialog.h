#pragma once

#include "app/HintedDialog.h"
#include "delivery/rules/DeliveryOptions.h"
#include "delivery/session/ServerTrust.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

// "Opções de entrega": the delivery options (only new, stable, temporary name, what becomes of a
// delivered file, subfolders) and the connection's TLS, each with a short
// explanation. It only edits a copy; the window takes Options(), TlsMode() and PinForgotten() when
// the operator confirms, and keeps them in the settings file.
class TDeliveryOptionsDialog : public THintedDialog {
    Q_OBJECT

public:
    TDeliveryOptionsDialog(const TDeliveryOptions& options, const TServerTrust& trust, QWidget* parent = nullptr);

    // The options as the dialog shows them.
    TDeliveryOptions Options() const;
    TIdTLSMode TlsMode() const;
    // "Esquecer" was pressed: the pinned certificate goes.
    bool PinForgotten() const { return pinForgotten_; }

private:
    // The section "Envio": what each file's delivery does.
    QGroupBox* CreateSendingSection();
    // The section "Pasta local": what becomes of a delivered file, and the subfolders.
    QGroupBox* CreateFolderSection();
    // The archive folder's field counts only when files are archived.
    void ShowArchiveFolder();
    // The section "Conexão": TLS, and the certificate trusted by the operator.
    QGroupBox* CreateConnectionSection(const TServerTrust& trust);
    void ShowPin(const std::string& pin);
    // One option's explanation, in smaller type under its control.
    static void AddExplanation(QVBoxLayout* layout, const QString& text);

    QCheckBox* chckbxSomenteNovos = nullptr;
    QSpinBox* spnEstavelSegundos = nullptr;
    QCheckBox* chckbxNomeTemporario = nullptr;
    QComboBox* cmbAposEnvio = nullptr;
    QLineEdit* edtPastaArquivo = nullptr;
    QCheckBox* chckbxSubpastas = nullptr;
    QComboBox* cmbTls = nullptr;
    QLabel* lblCertificado = nullptr;
    QPushButton* btnEsquecer = nullptr;
    bool pinForgotten_ = false;
};
