/*
 * Builds the dialog that asks whether to trust a server, in two forms: one for a TLS certificate,
 * one for an SSH host key. Each constructor stacks a warning, a form of details and the same row
 * of three buttons, then hands the finished layout to the base class. A click on one of the
 * buttons goes through Choose, which stores the answer and closes the dialog. Nothing here saves
 * the trust or connects.
 */
#include "app/CertificateDialog.h"

#include "app/Hint.h"
#include "app/TextBytes.h"
#include "delivery/failure/CertificateText.h"
#include "delivery/session/TlsTexts.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Pairs of the fingerprint on one line: 32 pairs read as two rows of 16.
constexpr int kPairsPerLine = 16;

// Makes a value label whose text can be selected with the mouse, to copy a fingerprint or a name.
// It has no parent yet: the layout it is added to gives it one. The object name lets the label be
// found from outside.
QLabel* Value(const QString& text, const char* name)
{
    auto* label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// The fingerprint in fixed type, in two rows, so that it can be read out pair by pair.
QLabel* Fingerprint(const std::string& fingerprint, const char* name)
{
    QStringList pairs = Text(fingerprint).split(QLatin1Char(':'));
    QStringList lines;
    // Each pass takes up to 16 pairs and drops them from the list; `mid` past the end gives an
    // empty list, which ends the loop. With 32 pairs that makes two lines, with 20 a line of 16
    // and one of 4. The colon between two lines is left out.
    while (!pairs.isEmpty()) {
        lines << pairs.mid(0, kPairsPerLine).join(QLatin1Char(':'));
        pairs = pairs.mid(kPairsPerLine);
    }
    QLabel* label = Value(lines.join(QLatin1Char('\n')), name);
    // Undoes the wrapping set by Value, since a narrow dialog would otherwise break the rows at
    // other places and the pairs would no longer line up.
    label->setWordWrap(false);
    label->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    return label;
}

// The warning's first line, larger and in bold.
void AddHeadline(QVBoxLayout* content, const QString& text)
{
    auto* headline = new QLabel(text);
    headline->setObjectName(QStringLiteral("lblAviso"));
    QFont font = headline->font();
    font.setBold(true);
    // Scales the style's own size, so a 10 point font gives a headline of 11.5.
    font.setPointSizeF(font.pointSizeF() * 1.15);
    headline->setFont(font);
    content->addWidget(headline);
}

}  // namespace

// `pin` is the fingerprint trusted before. It is shown only when the certificate counts as
// changed, the same test that picks the warning, so the text about a change and the older
// fingerprint appear together.
TCertificateDialog::TCertificateDialog(const std::string& server, const TIdCertificateInfo& certificate,
                                       const std::string& pin, QWidget* parent)
    : THintedDialog(parent)
{
    setObjectName(QStringLiteral("CertificadoServidor"));
    setWindowTitle(QStringLiteral("Certificado do servidor"));
    setMinimumWidth(560);

    auto* content = new QVBoxLayout;
    AddWarning(content, TServerTrust::CertificateChanged(certificate));
    content->addLayout(CreateDetails(server, certificate, pin));
    AddButtons(content, false);
    SetContent(content);
}

// The host key form has no previous fingerprint and no validity to show, only the key's type and
// its fingerprint.
TCertificateDialog::TCertificateDialog(const std::string& server, const THostKey& hostKey, QWidget* parent)
    : THintedDialog(parent)
{
    setObjectName(QStringLiteral("ChaveServidor"));
    setWindowTitle(QStringLiteral("Chave do servidor"));
    setMinimumWidth(560);

    auto* content = new QVBoxLayout;
    AddHostKeyWarning(content);
    auto* details = new QFormLayout;
    details->addRow(QStringLiteral("Servidor:"), Value(Text(server), "lblServidor"));
    details->addRow(QStringLiteral("Tipo da chave:"), Value(Text(hostKey.keyType), "lblTipoChave"));
    // Shown as it comes, on one line and in fixed type, without the split into pairs that the
    // certificate's fingerprint gets. It shares the object name with that one, as only one of the
    // two forms exists in a dialog.
    QLabel* fingerprint = Value(Text(hostKey.fingerprint), "lblImpressao");
    fingerprint->setWordWrap(false);
    fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    details->addRow(QStringLiteral("Impressão digital:"), fingerprint);
    content->addLayout(details);
    AddButtons(content, true);
    SetContent(content);
}

// The text promises that nothing, not even the password, has been sent yet, so this dialog has to
// be shown before the login starts. Moving the question later in the connection would make the
// text false.
void TCertificateDialog::AddHostKeyWarning(QVBoxLayout* content)
{
    AddHeadline(content, QStringLiteral("A chave SSH do servidor é desconhecida."));

    auto* explanation = new QLabel(QStringLiteral(
        "Este servidor não consta em ~/.ssh/known_hosts e nenhuma chave foi confiada para ele. Confira a "
        "impressão digital com o administrador do servidor (ssh-keygen -lf na chave dele) antes de confiar "
        "nela: nada, nem a senha, foi enviado ainda. Com \"Confiar sempre\", esta chave, e nenhuma outra, passa "
        "a ser aceita nas próximas conexões."));
    explanation->setObjectName(QStringLiteral("lblExplicacao"));
    explanation->setWordWrap(true);
    content->addWidget(explanation);
    content->addSpacing(6);
}

// `changed` picks both the headline and the explanation. A changed certificate gets the sterner
// text, which names another machine posing as the server as a possible cause; otherwise the text
// says that no authority the system trusts vouches for it.
void TCertificateDialog::AddWarning(QVBoxLayout* content, bool changed)
{
    AddHeadline(content, changed ? QStringLiteral("O certificado do servidor mudou.")
                                 : QStringLiteral("O certificado do servidor não é confiável."));

    const QString text =
        changed ? QStringLiteral("O servidor apresentou um certificado diferente do que foi confiado antes. Pode "
                                 "ser uma troca de certificado no servidor, ou outra máquina se passando por ele. "
                                 "Confirme a nova impressão digital com o administrador do servidor antes de "
                                 "confiar nela.")
                : QStringLiteral("Nenhuma autoridade em que o sistema confia garante que este certificado é do "
                                 "servidor. Confira a impressão digital com o administrador do servidor antes de "
                                 "confiar nele. Com \"Confiar sempre\", este certificado, e nenhum outro, passa a ser "
                                 "aceito nas próximas conexões.");
    auto* explanation = new QLabel(text);
    explanation->setObjectName(QStringLiteral("lblExplicacao"));
    explanation->setWordWrap(true);
    content->addWidget(explanation);
    content->addSpacing(6);
}

QFormLayout* TCertificateDialog::CreateDetails(const std::string& server, const TIdCertificateInfo& certificate,
                                               const std::string& pin)
{
    auto* details = new QFormLayout;
    details->addRow(QStringLiteral("Servidor:"), Value(Text(server), "lblServidor"));
    details->addRow(QStringLiteral("Emitido para:"), Value(Text(certificate.Subject), "lblEmitidoPara"));
    details->addRow(QStringLiteral("Emitido por:"), Value(Text(certificate.Issuer), "lblEmitidoPor"));
    details->addRow(QStringLiteral("Validade:"),
                    Value(QStringLiteral("de %1 até %2")
                              .arg(Text(CertificateDateText(certificate.NotBefore)),
                                   Text(CertificateDateText(certificate.NotAfter))),
                          "lblValidade"));
    details->addRow(QStringLiteral("Motivo:"), Value(Text(CertificateProblemText(certificate)), "lblMotivo"));
    details->addRow(QStringLiteral("Impressão digital SHA-256:"), Fingerprint(certificate.Fingerprint, "lblImpressao"));
    // Placed right under the new fingerprint and split into the same rows, so the two can be
    // compared pair by pair.
    if (TServerTrust::CertificateChanged(certificate))
        details->addRow(QStringLiteral("Confiada antes:"), Fingerprint(pin, "lblImpressaoAnterior"));
    return details;
}

// `hostKey` changes only the hints' wording, key or certificate; names, captions, order and
// answers are the same in both forms. The & in a caption makes the letter after it the Alt
// shortcut: S for always, V for this time only.
void TCertificateDialog::AddButtons(QVBoxLayout* content, bool hostKey)
{
    const struct {
        const char* name;
        QString caption;
        QString hint;
        TCertificateAnswer answer;
    } buttons[] = {
        {"btnConfiarSempre", QStringLiteral("Confiar &sempre"),
         hostKey ? QStringLiteral("Guardar esta chave e aceitá-la nas próximas conexões")
                 : QStringLiteral("Guardar este certificado e aceitá-lo nas próximas conexões"),
         TCertificateAnswer::TrustAlways},
        {"btnSoDestaVez", QStringLiteral("Só desta &vez"),
         hostKey ? QStringLiteral("Conectar agora com esta chave, sem guardá-la")
                 : QStringLiteral("Conectar agora com este certificado, sem guardá-lo"),
         TCertificateAnswer::TrustOnce},
        {"btnCancelar", QStringLiteral("Cancelar"), QStringLiteral("Não conectar"), TCertificateAnswer::Cancel},
    };
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(entry.caption, this);
        button->setObjectName(QLatin1String(entry.name));
        SetHint(button, entry.hint);
        // Copied out of the table because the click comes after this method has returned, when
        // `buttons` and `entry` no longer exist.
        const TCertificateAnswer answer = entry.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] { Choose(answer); });
        row->addWidget(button);
        // Enter must never trust a certificate by accident.
        if (answer == TCertificateAnswer::Cancel) {
            button->setDefault(true);
            button->setFocus();
        } else {
            // A push button in a dialog is auto-default unless told otherwise and would take over
            // Enter once focused. With this off, Enter falls to the default button, Cancel, even
            // after tabbing to a trust button; Space still presses the focused one.
            button->setAutoDefault(false);
        }
    }
    content->addLayout(row);
}

// The answer is stored before the dialog closes, so that whoever reacts to the closing finds it
// set. Both trust answers end in `accept`, so the dialog's result alone can't tell always from
// once.
void TCertificateDialog::Choose(TCertificateAnswer answer)
{
    answer_ = answer;
    if (answer == TCertificateAnswer::Cancel)
        reject();
    else
        accept();
}
