#pragma once

#include "app/HintedDialog.h"
#include "delivery/profile/DeliveryProfile.h"
#include "delivery/rules/DeliveryOptions.h"
#include "delivery/session/ServerTrust.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

// "Opções de entrega": the delivery options (only new, stable, temporary name, what becomes of a
// delivered file, subfolders) and the connection (the protocol; TLS for FTP; the key file and the
// kept host key for SFTP), each with a short explanation. It only edits a copy; the window takes
// Options(), TlsMode(), PinForgotten() and Ssh() when the operator confirms, and keeps them in the
// settings file.
class TDeliveryOptionsDialog : public THintedDialog {
    Q_OBJECT

public:
    // Picks a key file: the dialog, and the file shown so far; an empty name when none was picked.
    using TKeyFileChooser = std::function<QString(QWidget* parent, const QString& current)>;

    TDeliveryOptionsDialog(const TDeliveryOptions& options, const TServerTrust& trust, QWidget* parent = nullptr);
    TDeliveryOptionsDialog(const TDeliveryOptions& options, const TServerTrust& trust, const TSshLogin& ssh,
                           QWidget* parent = nullptr);

    // The options as the dialog shows them.
    TDeliveryOptions Options() const;
    TIdTLSMode TlsMode() const;
    // "Esquecer" was pressed: the pinned certificate goes.
    bool PinForgotten() const { return pinForgotten_; }
    // The protocol, the key file and the kept host key ("Esquecer" empties it) as the dialog shows them.
    TSshLogin Ssh() const;
    // The file chooser of "Escolher..."; by default the system's file dialog.
    void SetKeyFileChooser(TKeyFileChooser chooser) { chooseKeyFile_ = std::move(chooser); }

private:
    // The section "Envio": what each file's delivery does.
    QGroupBox* CreateSendingSection();
    // The section "Pasta local": what becomes of a delivered file, and the subfolders.
    QGroupBox* CreateFolderSection();
    // The archive folder's field counts only when files are archived.
    void ShowArchiveFolder();
    // The section "Conexão": TLS, and the certificate trusted by the operator.
    QGroupBox* CreateConnectionSection(const TServerTrust& trust);
    // The section's SSH lines: the key file and the kept host key.
    void CreateSshLines(QVBoxLayout* layout, QWidget* section);
    void ShowPin(const std::string& pin);
    void ShowHostKey(const std::string& fingerprint);
    // TLS for FTP, the key and the host key for SFTP: what the other protocol does not use is off.
    void ProtocolChanged();
    // One option's explanation, in smaller type under its control.
    static void AddExplanation(QVBoxLayout* layout, const QString& text);

    QCheckBox* chckbxSomenteNovos = nullptr;
    QSpinBox* spnEstavelSegundos = nullptr;
    QCheckBox* chckbxNomeTemporario = nullptr;
    QComboBox* cmbAposEnvio = nullptr;
    QLineEdit* edtPastaArquivo = nullptr;
    QCheckBox* chckbxSubpastas = nullptr;
    QComboBox* cmbProtocolo = nullptr;
    QComboBox* cmbTls = nullptr;
    QLabel* lblCertificado = nullptr;
    QPushButton* btnEsquecer = nullptr;
    QLineEdit* edtChavePrivada = nullptr;
    QPushButton* btnEscolherChave = nullptr;
    QLabel* lblChaveServidor = nullptr;
    QPushButton* btnEsquecerChave = nullptr;
    bool pinForgotten_ = false;
    std::string hostKeyPin_;
    TKeyFileChooser chooseKeyFile_;
};
