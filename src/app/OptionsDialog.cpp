/*
 * Lets the operator edit the delivery options, the TLS mode and the SSH login. The constructor
 * builds three sections of controls, fills them from the values it is given and then greys out
 * what the chosen protocol or after-delivery action does not use. OK and Cancel just close the
 * dialog; the edited values are read back from the controls through Options(), TlsMode() and
 * Ssh(). The host key pin is kept in a member beside its label, while the certificate's pin stays
 * in its label's status tip, with a flag that tells whether it was forgotten. That state must be
 * set before ProtocolChanged() reads it.
 */
#include "app/OptionsDialog.h"

#include "app/Hint.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

namespace {

// The combo box shows the rows in this order and keeps the mode as the item's data. Selecting and
// reading go by that data, so rows can be moved or added without touching other code.
constexpr struct {
    TIdTLSMode mode;
    const char* caption;
} kTlsModes[] = {
    {tmOff, "Sem TLS (FTP comum)"},
    {tmWhenOffered, "TLS quando o servidor oferecer"},
    {tmRequired, "TLS obrigatório"},
};

// The first row is what the combo box shows when the stored value matches none, so the entry that
// leaves the files alone belongs there.
constexpr struct {
    TAfterDelivery after;
    const char* caption;
} kAfterDelivery[] = {
    {TAfterDelivery::Keep, "Manter na pasta"},
    {TAfterDelivery::Archive, "Mover para a pasta de arquivo"},
    {TAfterDelivery::Remove, "Apagar"},
};

// As with the other tables, the data identifies the row; the first one stands when no value
// matches.
constexpr struct {
    TDeliveryProtocol protocol;
    const char* caption;
} kProtocols[] = {
    {TDeliveryProtocol::Ftp, "FTP"},
    {TDeliveryProtocol::Sftp, "SFTP (SSH)"},
};

// Opens at the present key file, or in ~/.ssh when there is none. Cancelling gives an empty
// string, which the caller takes as no change.
QString ChooseKeyFileWithSystemDialog(QWidget* parent, const QString& current)
{
    const QString start = current.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : current;
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Chave privada SSH"), start);
}

}  // namespace

// Without an SSH login the SSH controls start from the values of a default TSshLogin.
TDeliveryOptionsDialog::TDeliveryOptionsDialog(const TDeliveryOptions& options, const TServerTrust& trust,
                                               QWidget* parent)
    : TDeliveryOptionsDialog(options, trust, TSshLogin(), parent)
{
}

TDeliveryOptionsDialog::TDeliveryOptionsDialog(const TDeliveryOptions& options, const TServerTrust& trust,
                                               const TSshLogin& ssh, QWidget* parent)
    : THintedDialog(parent), hostKeyPin_(ssh.hostKeyPin), chooseKeyFile_(ChooseKeyFileWithSystemDialog)
{
    setObjectName(QStringLiteral("OpcoesEntrega"));
    setWindowTitle(QStringLiteral("Opções de entrega"));
    setMinimumWidth(520);

    // The sections come before the values: they create the controls that the lines further down
    // fill in.
    auto* content = new QVBoxLayout;
    content->addWidget(CreateSendingSection());
    content->addWidget(CreateFolderSection());
    content->addWidget(CreateConnectionSection(trust));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Ok)->setStatusTip(QStringLiteral("Guardar as opções"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancelar"));
    buttons->button(QDialogButtonBox::Cancel)->setStatusTip(QStringLiteral("Fechar sem mudar nada"));
    // Accepting stores nothing by itself; it closes the dialog with the accepted result, and the
    // values stay in the controls.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    content->addWidget(buttons);
    SetContent(content);

    chckbxSomenteNovos->setChecked(options.onlyNew);
    // The spin box clamps to its range, so a negative number of seconds shows as 0.
    spnEstavelSegundos->setValue(options.stableSeconds);
    chckbxNomeTemporario->setChecked(options.temporaryName);
    // Looks the value up in the items' data. When none matches, the first item stays current,
    // which the combo box chose when it was added.
    for (int i = 0; i < cmbAposEnvio->count(); ++i)
        if (cmbAposEnvio->itemData(i).toInt() == static_cast<int>(options.afterDelivery))
            cmbAposEnvio->setCurrentIndex(i);
    // Local 8-bit in both directions: Options() converts the folder back the same way. The key
    // file's path below is UTF-8 instead, and Ssh() matches that.
    edtPastaArquivo->setText(QString::fromLocal8Bit(options.archiveFolder));
    chckbxSubpastas->setChecked(options.subfolders);
    // Called directly because the signal may not come: selecting the item that is already current,
    // such as the first, emits nothing.
    ShowArchiveFolder();
    for (int i = 0; i < cmbProtocolo->count(); ++i)
        if (cmbProtocolo->itemData(i).toInt() == static_cast<int>(ssh.protocol))
            cmbProtocolo->setCurrentIndex(i);
    edtChavePrivada->setText(QString::fromStdString(ssh.privateKeyFile));
    // Comes before ProtocolChanged(), which reads the pin to decide whether its button can be
    // pressed.
    ShowHostKey(ssh.hostKeyPin);
    ProtocolChanged();
    // Connected after the controls are filled, so the state is worked out once here and then again
    // at each change by the operator.
    connect(cmbProtocolo, &QComboBox::currentIndexChanged, this, [this] { ProtocolChanged(); });
    chckbxSomenteNovos->setFocus();
}

// The section belongs to the dialog and the controls to the section, so Qt's parents delete them
// and the members are plain pointers. The letters marked with & differ across the three sections;
// a letter used twice would be ambiguous and would no longer reach its control directly.
QGroupBox* TDeliveryOptionsDialog::CreateSendingSection()
{
    auto* section = new QGroupBox(QStringLiteral("Envio"), this);
    auto* layout = new QVBoxLayout(section);

    chckbxSomenteNovos = new QCheckBox(QStringLiteral("Enviar somente arquivos &novos ou alterados"), section);
    chckbxSomenteNovos->setObjectName(QStringLiteral("chckbxSomenteNovos"));
    SetHint(chckbxSomenteNovos, QStringLiteral("Não enviar de novo o que já foi entregue sem mudança"));
    layout->addWidget(chckbxSomenteNovos);
    AddExplanation(layout, QStringLiteral("Um arquivo já entregue a este servidor e usuário, com o mesmo nome, "
                                          "tamanho e data de modificação, não é enviado de novo. O registro de "
                                          "entregas guarda o que foi enviado. Sem Data Base, o envio automático "
                                          "leva todos os arquivos da lista (os novos que chegarem também); sem "
                                          "esta opção nem Data Base, só os arquivos selecionados."));

    auto* stable = new QHBoxLayout;
    auto* stableLabel = new QLabel(QStringLiteral("&Esperar o arquivo ficar parado por"), section);
    spnEstavelSegundos = new QSpinBox(section);
    spnEstavelSegundos->setObjectName(QStringLiteral("spnEstavelSegundos"));
    // From 0, which means no waiting, up to the largest int, so there is no practical limit.
    spnEstavelSegundos->setRange(0, std::numeric_limits<int>::max());
    spnEstavelSegundos->setSuffix(QStringLiteral(" segundos"));
    // A label takes no focus itself; through the buddy, its Alt letter goes to the spin box.
    stableLabel->setBuddy(spnEstavelSegundos);
    SetHint(spnEstavelSegundos, QStringLiteral("Tempo sem mudança antes que o envio automático leve o arquivo"));
    stable->addWidget(stableLabel);
    stable->addWidget(spnEstavelSegundos);
    stable->addStretch();
    layout->addLayout(stable);
    AddExplanation(layout, QStringLiteral("No envio automático, um arquivo alterado há menos tempo que isso fica "
                                          "para o envio seguinte, para não sair pela metade enquanto ainda é "
                                          "gravado. 0: não espera. O botão Enviar não espera."));

    chckbxNomeTemporario =
        new QCheckBox(QStringLiteral("Enviar com nome &temporário e renomear ao terminar"), section);
    chckbxNomeTemporario->setObjectName(QStringLiteral("chckbxNomeTemporario"));
    SetHint(chckbxNomeTemporario, QStringLiteral("Só dar o nome final ao arquivo depois que chegou inteiro"));
    layout->addWidget(chckbxNomeTemporario);
    AddExplanation(layout, QStringLiteral("Cada arquivo chega ao servidor como .nome.part e só recebe o nome "
                                          "final depois de completo e conferido: quem busca *.xml na pasta nunca "
                                          "pega um arquivo pela metade. O servidor precisa permitir renomear."));
    return section;
}

QGroupBox* TDeliveryOptionsDialog::CreateFolderSection()
{
    auto* section = new QGroupBox(QStringLiteral("Pasta local"), this);
    auto* layout = new QVBoxLayout(section);

    auto* after = new QHBoxLayout;
    auto* afterLabel = new QLabel(QStringLiteral("&Depois do envio:"), section);
    cmbAposEnvio = new QComboBox(section);
    cmbAposEnvio->setObjectName(QStringLiteral("cmbAposEnvio"));
    for (const auto& entry : kAfterDelivery)
        cmbAposEnvio->addItem(QString::fromUtf8(entry.caption), static_cast<int>(entry.after));
    afterLabel->setBuddy(cmbAposEnvio);
    SetHint(cmbAposEnvio, QStringLiteral("O que fazer com cada arquivo depois de entregue"));
    after->addWidget(afterLabel);
    after->addWidget(cmbAposEnvio);
    after->addStretch();
    layout->addLayout(after);

    auto* archive = new QHBoxLayout;
    auto* archiveLabel = new QLabel(QStringLiteral("Pasta de a&rquivo:"), section);
    edtPastaArquivo = new QLineEdit(section);
    edtPastaArquivo->setObjectName(QStringLiteral("edtPastaArquivo"));
    edtPastaArquivo->setPlaceholderText(QStringLiteral("enviados"));
    archiveLabel->setBuddy(edtPastaArquivo);
    SetHint(edtPastaArquivo, QStringLiteral("Para onde vão os arquivos entregues; um nome simples fica dentro da "
                                            "pasta local"));
    archive->addWidget(archiveLabel);
    archive->addWidget(edtPastaArquivo, 1);
    layout->addLayout(archive);
    AddExplanation(layout, QStringLiteral("Um arquivo só é movido ou apagado depois que o servidor confirmou o "
                                          "recebimento e o registro de entregas o anotou; um arquivo alterado "
                                          "durante o envio fica e vai de novo. Na pasta de arquivo cada mês tem "
                                          "sua subpasta (2026-12), e um nome repetido ganha um número, sem "
                                          "substituir o anterior. Se mover falhar, o arquivo fica e não é "
                                          "enviado de novo enquanto não mudar."));
    // Connected after the items and the folder field exist. Adding the first item already changes
    // the current index, and the slot uses the field.
    connect(cmbAposEnvio, &QComboBox::currentIndexChanged, this, [this] { ShowArchiveFolder(); });

    chckbxSubpastas = new QCheckBox(QStringLiteral("Enviar também as s&ubpastas"), section);
    chckbxSubpastas->setObjectName(QStringLiteral("chckbxSubpastas"));
    SetHint(chckbxSubpastas, QStringLiteral("Levar os arquivos das subpastas para as mesmas subpastas no servidor"));
    layout->addWidget(chckbxSubpastas);
    AddExplanation(layout, QStringLiteral("Os arquivos das subpastas vão para o mesmo caminho dentro da pasta do "
                                          "servidor, que é criado onde faltar. Pastas ocultas, a pasta de "
                                          "arquivo e links para pastas ficam de fora."));
    return section;
}

// The folder matters just for archiving. Greying the field out keeps its text, so switching away
// and back loses nothing, and Options() returns the folder either way.
void TDeliveryOptionsDialog::ShowArchiveFolder()
{
    edtPastaArquivo->setEnabled(cmbAposEnvio->currentData().toInt() == static_cast<int>(TAfterDelivery::Archive));
}

// Takes the TLS mode and the pin from `trust` while building. The SSH values are filled in later,
// by the constructor.
QGroupBox* TDeliveryOptionsDialog::CreateConnectionSection(const TServerTrust& trust)
{
    auto* section = new QGroupBox(QStringLiteral("Conexão"), this);
    auto* layout = new QVBoxLayout(section);

    auto* protocol = new QHBoxLayout;
    auto* protocolLabel = new QLabel(QStringLiteral("&Protocolo:"), section);
    cmbProtocolo = new QComboBox(section);
    cmbProtocolo->setObjectName(QStringLiteral("cmbProtocolo"));
    for (const auto& entry : kProtocols)
        cmbProtocolo->addItem(QString::fromUtf8(entry.caption), static_cast<int>(entry.protocol));
    protocolLabel->setBuddy(cmbProtocolo);
    SetHint(cmbProtocolo, QStringLiteral("Como o servidor recebe os arquivos: FTP ou SFTP"));
    protocol->addWidget(protocolLabel);
    protocol->addWidget(cmbProtocolo);
    protocol->addStretch();
    layout->addLayout(protocol);
    AddExplanation(layout, QStringLiteral("Use o que o servidor aceita. SFTP passa por SSH, sempre cifrado, na "
                                          "porta 22 quando o campo do servidor não diz outra; as opções de TLS "
                                          "valem só para FTP."));

    auto* tls = new QHBoxLayout;
    auto* tlsLabel = new QLabel(QStringLiteral("&Segurança:"), section);
    cmbTls = new QComboBox(section);
    cmbTls->setObjectName(QStringLiteral("cmbTls"));
    for (const auto& entry : kTlsModes) {
        cmbTls->addItem(QString::fromUtf8(entry.caption), static_cast<int>(entry.mode));
        // The row just added is the last, count() - 1, so the mode in use is selected as the list
        // is built.
        if (entry.mode == trust.Mode())
            cmbTls->setCurrentIndex(cmbTls->count() - 1);
    }
    tlsLabel->setBuddy(cmbTls);
    SetHint(cmbTls, QStringLiteral("FTP sobre TLS: senha, comandos e arquivos cifrados"));
    tls->addWidget(tlsLabel);
    tls->addWidget(cmbTls);
    tls->addStretch();
    layout->addLayout(tls);
    AddExplanation(layout, QStringLiteral("Com TLS, a senha, os comandos e os arquivos viajam cifrados. "
                                          "\"Obrigatório\" não conecta a um servidor sem TLS, e a senha nunca sai "
                                          "às claras; \"quando o servidor oferecer\" segue sem proteção com um "
                                          "servidor que não oferece TLS. Um certificado em que o sistema não confia "
                                          "é mostrado para você decidir."));

    auto* pin = new QHBoxLayout;
    pin->addWidget(new QLabel(QStringLiteral("Certificado confiado:"), section));
    lblCertificado = new QLabel(section);
    lblCertificado->setObjectName(QStringLiteral("lblCertificado"));
    // Makes the text selectable, so that it can be copied with the mouse.
    lblCertificado->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pin->addWidget(lblCertificado, 1);
    btnEsquecer = new QPushButton(QStringLiteral("Es&quecer"), section);
    btnEsquecer->setObjectName(QStringLiteral("btnEsquecer"));
    // A push button in a dialog is an automatic default unless told otherwise, and Enter could
    // then press this one in place of OK.
    btnEsquecer->setAutoDefault(false);
    SetHint(btnEsquecer, QStringLiteral("Voltar a confiar só nas autoridades certificadoras do sistema"));
    // Emptying the label does not tell a forgotten pin from one that was not there at the start;
    // the flag records that the operator dropped it.
    connect(btnEsquecer, &QPushButton::clicked, this, [this] {
        pinForgotten_ = true;
        ShowPin({});
    });
    pin->addWidget(btnEsquecer);
    layout->addLayout(pin);
    // Has to follow the creation of both the label and the button, since ShowPin() changes the
    // two.
    ShowPin(trust.Pin());
    CreateSshLines(layout, section);
    return section;
}

// Adds the private key and host key lines to the connection section. They are built for FTP as
// well; ProtocolChanged() decides whether they can be used.
void TDeliveryOptionsDialog::CreateSshLines(QVBoxLayout* layout, QWidget* section)
{
    auto* key = new QHBoxLayout;
    auto* keyLabel = new QLabel(QStringLiteral("C&have privada:"), section);
    edtChavePrivada = new QLineEdit(section);
    edtChavePrivada->setObjectName(QStringLiteral("edtChavePrivada"));
    edtChavePrivada->setPlaceholderText(QStringLiteral("nenhuma: entrar com a senha"));
    keyLabel->setBuddy(edtChavePrivada);
    SetHint(edtChavePrivada, QStringLiteral("Arquivo da chave SSH usada no login, no formato do OpenSSH"));
    btnEscolherChave = new QPushButton(QStringLiteral("Esco&lher..."), section);
    btnEscolherChave->setObjectName(QStringLiteral("btnEscolherChave"));
    btnEscolherChave->setAutoDefault(false);
    SetHint(btnEscolherChave, QStringLiteral("Procurar o arquivo da chave privada"));
    // The chooser is read from the member at each click, so one put there later is used. It gets
    // the field's present text as the place to start, and an empty answer leaves the field as it
    // is.
    connect(btnEscolherChave, &QPushButton::clicked, this, [this] {
        const QString chosen = chooseKeyFile_(this, edtChavePrivada->text());
        if (!chosen.isEmpty())
            edtChavePrivada->setText(chosen);
    });
    key->addWidget(keyLabel);
    key->addWidget(edtChavePrivada, 1);
    key->addWidget(btnEscolherChave);
    layout->addLayout(key);
    AddExplanation(layout, QStringLiteral("Com uma chave (Ed25519, ECDSA ou RSA), o campo Senha da janela guarda a "
                                          "frase da chave, se ela tiver uma, e não é enviado ao servidor. Sem "
                                          "chave, o login usa a senha. Um agente SSH em execução também é "
                                          "consultado."));

    auto* hostKey = new QHBoxLayout;
    hostKey->addWidget(new QLabel(QStringLiteral("Chave do servidor confiada:"), section));
    lblChaveServidor = new QLabel(section);
    lblChaveServidor->setObjectName(QStringLiteral("lblChaveServidor"));
    lblChaveServidor->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hostKey->addWidget(lblChaveServidor, 1);
    btnEsquecerChave = new QPushButton(QStringLiteral("Esque&cer"), section);
    btnEsquecerChave->setObjectName(QStringLiteral("btnEsquecerChave"));
    btnEsquecerChave->setAutoDefault(false);
    SetHint(btnEsquecerChave, QStringLiteral("Voltar a confiar só nas chaves de ~/.ssh/known_hosts"));
    // Clears the member as well as the label, so Ssh() then returns an empty pin. No flag is
    // needed here, unlike for the certificate.
    connect(btnEsquecerChave, &QPushButton::clicked, this, [this] { ShowHostKey({}); });
    hostKey->addWidget(btnEsquecerChave);
    layout->addLayout(hostKey);
    AddExplanation(layout, QStringLiteral("O servidor SFTP se identifica por uma chave. Vale a que estiver em "
                                          "~/.ssh/known_hosts ou a confiada aqui; uma chave desconhecida ou "
                                          "diferente da conhecida impede a conexão, e o registro mostra a "
                                          "impressão digital dela para conferir com o responsável pelo servidor."));
}

void TDeliveryOptionsDialog::ShowPin(const std::string& pin)
{
    // The start of the fingerprint tells certificates apart; the certificate dialog shows it whole.
    constexpr int kShown = 23;
    // A pin of up to 23 characters shows whole; a longer one shows its first 23 and three dots.
    const QString text = QString::fromStdString(pin);
    lblCertificado->setText(text.isEmpty() ? QStringLiteral("nenhum")
                                           : text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text);
    // Holds the whole pin, and ProtocolChanged() tests it to learn whether there is one. Putting
    // another text here would wrongly enable the button.
    lblCertificado->setStatusTip(text);
    // Does not look at the protocol: while building, ProtocolChanged() runs later and corrects it,
    // and after that the pin is just emptied.
    btnEsquecer->setEnabled(!text.isEmpty());
}

void TDeliveryOptionsDialog::ShowHostKey(const std::string& fingerprint)
{
    // The member is what Ssh() returns; the label may hold the word for none and is not read back.
    hostKeyPin_ = fingerprint;
    const QString text = QString::fromStdString(fingerprint);
    lblChaveServidor->setText(text.isEmpty() ? QStringLiteral("nenhuma") : text);
    lblChaveServidor->setStatusTip(text);
    // The key field is enabled just for SFTP, so its state tells the protocol. While the dialog is
    // being built it is still enabled, and ProtocolChanged() then sets the button anew.
    btnEsquecerChave->setEnabled(!text.isEmpty() && edtChavePrivada->isEnabled());
}

// Enables the TLS controls for FTP and the key controls for SFTP, and each button that forgets
// something just when there is something to forget. Disabled controls keep their values, so
// TlsMode() and Ssh() return them whatever the protocol, and a change back and forth loses
// nothing.
void TDeliveryOptionsDialog::ProtocolChanged()
{
    const bool sftp = static_cast<TDeliveryProtocol>(cmbProtocolo->currentData().toInt()) == TDeliveryProtocol::Sftp;
    cmbTls->setEnabled(!sftp);
    btnEsquecer->setEnabled(!sftp && !lblCertificado->statusTip().isEmpty());
    edtChavePrivada->setEnabled(sftp);
    btnEscolherChave->setEnabled(sftp);
    btnEsquecerChave->setEnabled(sftp && !hostKeyPin_.empty());
}

void TDeliveryOptionsDialog::AddExplanation(QVBoxLayout* layout, const QString& text)
{
    // Made without a parent: adding it to the layout gives it to the section that the layout
    // belongs to.
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    // Indents the text 22 pixels from the left and leaves 8 below it, before the next control.
    label->setContentsMargins(22, 0, 0, 8);
    QFont font = label->font();
    // Scales the style's own font, so 10 points become 9 and the text follows the system's size.
    font.setPointSizeF(font.pointSizeF() * 0.9);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(label);
}

TDeliveryOptions TDeliveryOptionsDialog::Options() const
{
    TDeliveryOptions options;
    options.onlyNew = chckbxSomenteNovos->isChecked();
    options.stableSeconds = spnEstavelSegundos->value();
    options.temporaryName = chckbxNomeTemporario->isChecked();
    options.afterDelivery = static_cast<TAfterDelivery>(cmbAposEnvio->currentData().toInt());
    // Blanks around the name are dropped, and a blank field means "enviados", the name shown as
    // its placeholder, so the result is not empty.
    const QString archive = edtPastaArquivo->text().trimmed();
    options.archiveFolder = archive.isEmpty() ? std::string("enviados") : archive.toLocal8Bit().toStdString();
    options.subfolders = chckbxSubpastas->isChecked();
    return options;
}

TIdTLSMode TDeliveryOptionsDialog::TlsMode() const
{
    // Reads the mode from the item's data, not from its position in the list.
    return static_cast<TIdTLSMode>(cmbTls->currentData().toInt());
}

TSshLogin TDeliveryOptionsDialog::Ssh() const
{
    TSshLogin ssh;
    ssh.protocol = static_cast<TDeliveryProtocol>(cmbProtocolo->currentData().toInt());
    // Trimmed, so a field with just blanks counts as no key file.
    ssh.privateKeyFile = edtChavePrivada->text().trimmed().toStdString();
    // Taken from the member, which is empty if the key was forgotten in this dialog.
    ssh.hostKeyPin = hostKeyPin_;
    return ssh;
}
