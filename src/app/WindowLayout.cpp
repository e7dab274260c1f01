#include "app/WindowLayout.h"

namespace {

using K = TControlKind;

TControlLayout Control(const char* name, K kind, int left, int top, int width, int height, const char* caption,
                       const char* hint, int tab)
{
    TControlLayout control {name, kind, left, top, width, height};
    control.caption = caption;
    control.hint = hint;
    control.tab = tab;
    return control;
}

TControlLayout WithPicture(TControlLayout control, const char* picture)
{
    control.picture = picture;
    control.iconSize = 24;
    return control;
}

TControlLayout WithIcon(TControlLayout control, QStyle::StandardPixmap icon, int size)
{
    control.standardIcon = icon;
    control.iconSize = size;
    return control;
}

TControlLayout Caption(const char* text, int left, int top)
{
    return Control(nullptr, K::Label, left, top, 0, 0, text, nullptr, 0);
}

}  // namespace

const std::vector<TControlLayout>& MainWindowLayout()
{
    static const std::vector<TControlLayout> layout {
        WithPicture(Control("btbtnConecta", K::Button, 8, 31, 111, 42, "&Conectar",
                            "Conectar e desconectar no servidor FTP", 1),
                    ":/pictures/conectar.png"),
        WithPicture(Control("btbtnEnvia", K::Button, 121, 31, 73, 42, "&Enviar", "Enviar arquivo para o servidor", 2),
                    ":/pictures/enviar.png"),
        WithPicture(Control("btbtnApaga", K::Button, 196, 31, 73, 42, "&Apagar",
                            "Apagar arquivos e pastas do servidor.", 3),
                    ":/pictures/apagar.png"),
        WithPicture(Control("btbtnBaixa", K::Button, 271, 31, 73, 42, "&Baixar",
                            "Baixar aquivos do servidor FTP para seu computador", 4),
                    ":/pictures/baixar.png"),
        WithIcon(Control("btnOpcoes", K::Button, 352, 31, 95, 42, "&Opções",
                         "Opções de entrega: somente novos, arquivo parado, nome temporário", 5),
                 QStyle::SP_FileDialogDetailedView, 24),
        WithIcon(Control("btnHistorico", K::Button, 449, 31, 95, 42, "&Histórico",
                         "Histórico de entregas: o que foi enviado, quando e com que resultado", 6),
                 QStyle::SP_FileDialogInfoView, 24),
        Control("chckbxAutomatico", K::CheckBox, 8, 83, 128, 17, "Envio automático ?",
                "Realizar o envio automático dos arquivos para o servidor FTP.", 17),
        Control("crrncedtEnviaMinuto", K::NumberEdit, 236, 81, 57, 21, nullptr,
                "Informe neste campo de quanto em quanto tempo deseja enviar os arquivos automaticamente.", 18),
        Control("chckbxSessao", K::CheckBox, 352, 83, 170, 17, "Iniciar com a sessão",
                "Iniciar o Remessor oculto na bandeja quando a sessão do usuário começar.", 19),
        Control("edtCaminhoFTP", K::LineEdit, 8, 123, 287, 21, nullptr, nullptr, 21),
        Control("btbtnCriarPasta", K::Button, 298, 119, 41, 26, "C&riar", "Botão utilizado para criar pasta", 22),
        Control("lblPastaFTP", K::Label, 9, 147, 300, 20, nullptr, "Pasta do servidor que a lista mostra", 0),
        WithIcon(Control("btnSubir", K::Button, 313, 146, 28, 22, nullptr,
                         "Subir para a pasta de cima (Backspace na lista)", 7),
                 QStyle::SP_FileDialogToParent, 0),
        Control("ListBox1", K::ListBox, 8, 170, 333, 265, nullptr,
                "Clique duas vezes para abrir uma pasta ou voltar a pasta anterior (clique no ... )", 8),
        Control("tbytes", K::Label, 9, 437, 0, 0, "Processamento", nullptr, 0),
        Control("progress", K::ProgressBar, 8, 452, 332, 16, nullptr, nullptr, 0),
        Control("lblArquivos", K::Label, 240, 437, 100, 13, nullptr, nullptr, 0),
        Control("btnCancelar", K::Button, 240, 476, 100, 24, "Cancelar",
                "Cancelar a operação em andamento: o arquivo em envio é interrompido (Esc)", 23),
        Control("drctredtPadrao", K::DirectoryEdit, 346, 123, 198, 21, nullptr, nullptr, 12),
        Control("DirectoryListBox1", K::DirectoryListBox, 346, 147, 198, 167, nullptr, nullptr, 11),
        Control("edtMascara", K::LineEdit, 549, 123, 329, 21, "*.*",
                "Tipo de arquivo que deseja filtrar para XML utilize (*-nfe.xml)", 16),
        Control("FileListBox1", K::FileListBox, 549, 147, 331, 167, nullptr,
                "Duplo clique para enviar um arquivo ou selecione mais de um e depois clique no botão \"Enviar\"", 10),
        Control("dtedtDataBase", K::DateEdit, 758, 317, 121, 21, nullptr,
                "Informe a data para enviar somente os novos arquivos ou alterados maior ou igual esta data.", 20),
        Control("Memo1", K::Log, 346, 341, 534, 126, nullptr, nullptr, 9),
        Control("edtFTP", K::LineEdit, 724, 24, 153, 19, nullptr, nullptr, 13),
        Control("edtLogin", K::LineEdit, 724, 48, 153, 19, nullptr, nullptr, 14),
        Control("edtSenha", K::PasswordEdit, 724, 72, 153, 19, nullptr, nullptr, 15),
        Caption("Arquivos do FTP", 128, 107),
        Caption("FTP :", 696, 26),
        Caption("Caminho dos Arquivos", 348, 109),
        Caption("Login :", 686, 50),
        Caption("Senha :", 681, 74),
        Caption("Tipo de arquivo (*.*)", 550, 109),
        Caption("Enviar a cada", 158, 84),
        Caption("minutos", 298, 84),
        Caption("Data Base :", 692, 321),
        Caption("Caminho", 8, 107),
    };
    return layout;
}
