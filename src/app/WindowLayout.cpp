/*
 * Holds three tables: the main window's controls, its decoration and the tray icon's menu. Each is
 * built on the first call of its function and handed out by reference. Rows are put together by
 * small nested helpers: Control and Caption make a row, while WithPicture, WithIcon and Growing
 * take one by value and return it with something added. Positions are meant for a panel of
 * kPanelWidth by kPanelHeight, and a row's growth says what share of the extra room its edges
 * follow. Names and texts are string literals, so the plain pointers in the rows stay valid for
 * the whole run.
 */
#include "app/WindowLayout.h"

namespace {

using K = TControlKind;

// The first six values are matched to TControlLayout's members by position, so reordering those
// members silently changes what a row means. What is not set here keeps its default: no picture,
// standardIcon -1, iconSize 0 and no growth.
TControlLayout Control(const char* name, K kind, int left, int top, int width, int height, const char* caption,
                       const char* hint, int tab)
{
    TControlLayout control {name, kind, left, top, width, height};
    control.caption = caption;
    control.hint = hint;
    control.tab = tab;
    return control;
}

// For a picture from the resources; standardIcon stays -1, since a row carries one or the other.
TControlLayout WithPicture(TControlLayout control, const char* picture)
{
    control.picture = picture;
    control.iconSize = 24;
    return control;
}

// The enum value is kept in a plain int, which leaves -1 free to mean no icon. A size of 0 leaves
// the choice to the style, as btnSubir does for its 22-pixel-high button.
TControlLayout WithIcon(TControlLayout control, QStyle::StandardPixmap icon, int size)
{
    control.standardIcon = icon;
    control.iconSize = size;
    return control;
}

// A text that nothing refers to, hence the null name. Width and height 0 make it as large as its
// text, and tab 0 keeps it out of the tab order. Without a growth argument it stays where it is
// placed.
TControlLayout Caption(const char* text, int left, int top, TGrowth growth = {})
{
    TControlLayout control = Control(nullptr, K::Label, left, top, 0, 0, text, nullptr, 0);
    control.growth = growth;
    return control;
}

// Replaces the row's growth as a whole, so a second Growing around the same row would undo the
// first.
TControlLayout Growing(TControlLayout control, TGrowth growth)
{
    control.growth = growth;
    return control;
}

// The room beyond the panel's size goes to the lists and the log: the remote column takes this part
// of the extra width, the folder tree the part up to kTreeRight, the local files and the fields at the
// right the rest; the local lists take this part of the extra height, the log the rest.
constexpr double kRemoteRight = 0.4;
// With a window 100 pixels wider, DirectoryListBox1 has its left edge moved by 40 (346 to 386) and
// its right edge by 60 (544 to 604), so it gains 20. FileListBox1 starts 60 further right and ends
// 100 further right, gaining the other 40.
constexpr double kTreeRight = 0.6;
// With 100 pixels more height, the bottom of the local lists goes from 314 to 364 and the top of
// Memo1 from 341 to 391. The log's own bottom follows the full 100, so both gain 50 and the gap
// between them is kept.
constexpr double kListsBottom = 0.5;

// Edges that follow the window's right edge, the remote column's or the tree's; and the same down.
constexpr TGrowth kRemoteWidth {0, kRemoteRight, 0, 0};
// Equal shares for left and right move a control without resizing it; this one keeps its distance
// to the right end of the remote column.
constexpr TGrowth kAtRemoteRight {kRemoteRight, kRemoteRight, 0, 0};
constexpr TGrowth kAtRight {1, 1, 0, 0};
// The width follows the remote list, while top and bottom both take the full extra height: the
// control slides down and keeps its height.
constexpr TGrowth kUnderRemoteList {0, kRemoteRight, 1, 1};

}  // namespace

// The order of the rows is the order of building, while the keyboard's path follows the tab
// numbers. These run from 1 to 23 with each used once, so a new control needs 24 or a renumbering
// of the rest. The letters marked with & must stay distinct too: "C&riar" uses its r because
// "&Conectar" already holds the c.
const std::vector<TControlLayout>& MainWindowLayout()
{
    // Neighbours must agree on their shared edge, or they overlap or drift apart when the window
    // grows. ListBox1 takes the whole extra height with its bottom edge, so the rows below it
    // (tbytes, lblArquivos, progress, btnCancelar) move down by all of it. The label tbytes moves
    // by half of the column's share: 100 extra pixels widen the column by 40 and shift the label
    // by 20.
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
                         "Opções de entrega: somente novos, arquivo parado, nome temporário", 19),
                 QStyle::SP_FileDialogDetailedView, 24),
        WithIcon(Control("btnHistorico", K::Button, 449, 31, 95, 42, "&Histórico",
                         "Histórico de entregas: o que foi enviado, quando e com que resultado", 20),
                 QStyle::SP_FileDialogInfoView, 24),
        Control("chckbxAutomatico", K::CheckBox, 8, 83, 128, 17, "Envio automático ?",
                "Realizar o envio automático dos arquivos para o servidor FTP.", 14),
        Control("crrncedtEnviaMinuto", K::NumberEdit, 236, 81, 57, 21, nullptr,
                "Informe neste campo de quanto em quanto tempo deseja enviar os arquivos automaticamente.", 15),
        Control("chckbxSessao", K::CheckBox, 352, 83, 170, 17, "Iniciar com a sessão",
                "Iniciar o Remessor oculto na bandeja quando a sessão do usuário começar.", 22),
        Growing(Control("edtCaminhoFTP", K::LineEdit, 8, 123, 287, 21, nullptr, nullptr, 17),
                kRemoteWidth),
        Growing(Control("btbtnCriarPasta", K::Button, 298, 119, 41, 26, "C&riar", "Botão utilizado para criar pasta",
                        18),
                kAtRemoteRight),
        Growing(Control("lblPastaFTP", K::Label, 9, 147, 300, 20, nullptr, "Pasta do servidor que a lista mostra", 0),
                kRemoteWidth),
        Growing(WithIcon(Control("btnSubir", K::Button, 313, 146, 28, 22, nullptr,
                                 "Subir para a pasta de cima (Backspace na lista)", 21),
                         QStyle::SP_FileDialogToParent, 0),
                kAtRemoteRight),
        Growing(Control("ListBox1", K::ListBox, 8, 170, 333, 265, nullptr,
                "Clique duas vezes para abrir uma pasta ou voltar a pasta anterior (clique no ... )", 5),
                {0, kRemoteRight, 0, 1}),
        Growing(Control("tbytes", K::Label, 9, 437, 0, 0, "Processamento", nullptr, 0),
                {kRemoteRight / 2, kRemoteRight / 2, 1, 1}),
        Growing(Control("progress", K::ProgressBar, 8, 452, 332, 16, nullptr, nullptr, 0),
                kUnderRemoteList),
        Growing(Control("lblArquivos", K::Label, 240, 437, 100, 13, nullptr, nullptr, 0),
                {kRemoteRight, kRemoteRight, 1, 1}),
        Growing(Control("btnCancelar", K::Button, 240, 476, 100, 24, "Cancelar",
                        "Cancelar a operação em andamento: o arquivo em envio é interrompido (Esc)", 23),
                {kRemoteRight, kRemoteRight, 1, 1}),
        Growing(Control("drctredtPadrao", K::DirectoryEdit, 346, 123, 198, 21, nullptr, nullptr, 9),
                {kRemoteRight, kTreeRight, 0, 0}),
        Growing(Control("DirectoryListBox1", K::DirectoryListBox, 346, 147, 198, 167, nullptr, nullptr, 8),
                {kRemoteRight, kTreeRight, 0, kListsBottom}),
        Growing(Control("edtMascara", K::LineEdit, 549, 123, 329, 21, "*.*",
                "Tipo de arquivo que deseja filtrar para XML utilize (*-nfe.xml)", 13),
                {kTreeRight, 1, 0, 0}),
        Growing(Control("FileListBox1", K::FileListBox, 549, 147, 331, 167, nullptr,
                "Duplo clique para enviar um arquivo ou selecione mais de um e depois clique no botão \"Enviar\"", 7),
                {kTreeRight, 1, 0, kListsBottom}),
        Growing(Control("dtedtDataBase", K::DateEdit, 758, 317, 121, 21, nullptr,
                "Informe a data para enviar somente os novos arquivos ou alterados maior ou igual esta data.", 16),
                {1, 1, kListsBottom, kListsBottom}),
        Growing(Control("Memo1", K::Log, 346, 341, 534, 126, nullptr, nullptr, 6),
                {kRemoteRight, 1, kListsBottom, 1}),
        Growing(Control("edtFTP", K::LineEdit, 724, 24, 153, 19, nullptr, nullptr, 10),
                kAtRight),
        Growing(Control("edtLogin", K::LineEdit, 724, 48, 153, 19, nullptr, nullptr, 11),
                kAtRight),
        Growing(Control("edtSenha", K::PasswordEdit, 724, 72, 153, 19, nullptr, nullptr, 12),
                kAtRight),
        Caption("Arquivos do FTP", 128, 107),
        Caption("FTP :", 696, 26, kAtRight),
        Caption("Caminho dos Arquivos", 348, 109, kAtRemoteRight),
        Caption("Login :", 686, 50, kAtRight),
        Caption("Senha :", 681, 74, kAtRight),
        Caption("Tipo de arquivo (*.*)", 550, 109, {kTreeRight, kTreeRight, 0, 0}),
        Caption("Enviar a cada", 158, 84),
        Caption("minutos", 298, 84),
        Caption("Data Base :", 692, 321, {1, 1, kListsBottom, kListsBottom}),
        Caption("Caminho", 8, 107),
    };
    return layout;
}

// The order matters because later widgets lie over earlier ones. The band's row comes before the
// three links that stand on it, and the whole table is made before the controls, since btnCancelar
// (476 to 500) reaches into the band, which starts at 703 - 230 = 473.
const std::vector<TControlLayout>& MainWindowDecoration()
{
    constexpr int kHeaderHeight = 20;
    constexpr int kBandHeight = 230;
    // The band stays at the bottom, as high as ever: the lists and the log take the height.
    constexpr TGrowth kOnTheBand {0, 0, 1, 1};
    // The band's top is worked out from the panel's height, but the links' tops are fixed numbers.
    // A change of kPanelHeight or kBandHeight therefore means moving the links by hand.
    static const std::vector<TControlLayout> decoration {
        Growing(Control("lblCabecalho", K::Header, 0, 0, kPanelWidth, kHeaderHeight,
                        "  Remessor 1.0  ·  entrega de arquivos por FTP, software livre", nullptr, 0),
                {0, 1, 0, 0}),
        Growing(WithPicture(Control("imgFaixa", K::Picture, 0, kPanelHeight - kBandHeight, kPanelWidth, kBandHeight,
                                    nullptr, nullptr, 0),
                            ":/pictures/faixa.jpg"),
                {0, 1, 1, 1}),
        Growing(Control("RxLabel1", K::Link, 20, 648, 0, 0, kWebAddress, nullptr, 0), kOnTheBand),
        Growing(Control("RxLabel2", K::Link, 20, 662, 0, 0, "contato@remessor.example.org", nullptr, 0), kOnTheBand),
        Growing(Control("RxLabel3", K::Link, 20, 676, 0, 0, "Suporte: pela página ou pelo e-mail do projeto", nullptr,
                        0),
                kOnTheBand),
    };
    return decoration;
}

// Entries with a name alone, N1 and N2, keep a null caption and so become separators. Renaming any
// other entry also means changing the handler that is looked up by that name.
const std::vector<TMenuItem>& TrayMenuLayout()
{
    static const std::vector<TMenuItem> menu {
        {"Restaurar1", "Restaurar", ":/pictures/restaurar.png"},
        {"Ocultar1", "Ocultar", ":/pictures/ocultar.png"},
        {"N1"},
        {"OpcoesEntrega1", "Opções de entrega..."},
        {"HistoricoEntregas1", "Histórico de entregas..."},
        {"N2"},
        {"EncerrarMonitor1", "Encerrar FTP", ":/pictures/encerrar.png"},
    };
    return menu;
}
