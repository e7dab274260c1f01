#include "app/OptionsDialog.h"

#include "app/Hint.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

TDeliveryOptionsDialog::TDeliveryOptionsDialog(const TDeliveryOptions& options, QWidget* parent)
    : THintedDialog(parent)
{
    setObjectName(QStringLiteral("OpcoesEntrega"));
    setWindowTitle(QStringLiteral("Opções de entrega"));
    setMinimumWidth(520);

    auto* content = new QVBoxLayout;
    content->addWidget(CreateSendingSection());
    // The connection's settings (TLS) come here, as a section of their own below "Envio".

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("btnOK"));
    buttons->button(QDialogButtonBox::Ok)->setStatusTip(QStringLiteral("Guardar as opções"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("btnCancelar"));
    buttons->button(QDialogButtonBox::Cancel)->setStatusTip(QStringLiteral("Fechar sem mudar nada"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    content->addWidget(buttons);
    SetContent(content);

    chckbxSomenteNovos->setChecked(options.onlyNew);
    spnEstavelSegundos->setValue(options.stableSeconds);
    chckbxNomeTemporario->setChecked(options.temporaryName);
    chckbxSomenteNovos->setFocus();
}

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
                                          "entregas guarda o que foi enviado."));

    auto* stable = new QHBoxLayout;
    auto* stableLabel = new QLabel(QStringLiteral("&Esperar o arquivo ficar parado por"), section);
    spnEstavelSegundos = new QSpinBox(section);
    spnEstavelSegundos->setObjectName(QStringLiteral("spnEstavelSegundos"));
    spnEstavelSegundos->setRange(0, std::numeric_limits<int>::max());
    spnEstavelSegundos->setSuffix(QStringLiteral(" segundos"));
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

void TDeliveryOptionsDialog::AddExplanation(QVBoxLayout* layout, const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setContentsMargins(22, 0, 0, 8);
    QFont font = label->font();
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
    return options;
}
