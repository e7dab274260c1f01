/*
 * Builds the main window from layout tables and ties its fields, lists, timer and tray icon to the
 * delivery controller. The constructor makes the widgets first, then links them, and makes the
 * tray icon last. Settings come in through FormShow once per start and go out through FormClose
 * when the window closes. Handlers that can fail run inside Guarded, which turns an exception into
 * a report and a line in the tray icon's tip. Hiding to the tray depends on the icon being shown;
 * otherwise the window minimizes as usual.
 */
#include "app/U_ftp.h"

#include "app/CertificateDialog.h"
#include "app/DateEdit.h"
#include "app/DirectoryEdit.h"
#include "app/AutostartEntry.h"
#include "app/SessionAutostart.h"
#include "app/DirectoryListBox.h"
#include "app/FailureIcon.h"
#include "app/FileListBox.h"
#include "app/FtpWorker.h"
#include "app/GrowingPanel.h"
#include "app/Hint.h"
#include "app/HistoryWindow.h"
#include "app/LinkLabel.h"
#include "app/ListBox.h"
#include "app/MessageBoxNotifier.h"
#include "app/NumberEdit.h"
#include "app/NumberText.h"
#include "app/OptionsDialog.h"
#include "settings/Settings.h"
#include "settings/SettingsWarnings.h"
#include "app/TextBytes.h"
#include "app/TrayIcon.h"
#include "app/TrayTip.h"
#include "app/UserNotifier.h"
#include "app/WindowLayout.h"
#include "app/WorkerJobRunner.h"
#include "common/DateTime.h"
#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "delivery/failure/OperatorText.h"
#include "delivery/profile/DeliveryProfile.h"
#include "delivery/local/LocalFileInfo.h"
#include "delivery/local/LocalFolder.h"
#include "delivery/control/DeliveryController.h"
#include "delivery/session/DeliverySession.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <iterator>
#include <map>

namespace {

// One line for the folder field's mark: "Não foi possível abrir a pasta /x: arquivo ou pasta inexistente."
QString FolderProblem(const Exception& error)
{
    return Text(OperatorSummary("", DescribeFailure(error)) + ".");
}

QIcon ProgramIcon()
{
    QIcon icon;
    // With several sizes in one icon Qt picks a fitting picture for each place, so a small tray
    // icon is not scaled down from a large one.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/remessor-%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

// Resources of a static library are linked only when named.
static void LoadPictures()
{
    // Q_INIT_RESOURCE cannot be used inside a namespace, which is why this function stands outside
    // the unnamed one above.
    Q_INIT_RESOURCE(remessor);
}

TF_FTP::TF_FTP(TF_FTPSetup setup, QWidget* parent) : QMainWindow(parent), setup_(std::move(setup))
{
    // Comes before anything that reads a picture from the resources, such as the buttons, the menu
    // and the program icon.
    LoadPictures();
    // A notifier handed in through the setup is used but not owned; otherwise the window makes and
    // owns one.
    if (setup_.notifier) {
        notifier_ = setup_.notifier;
    } else {
        // The lambda looks at trayIcon_ when it is called, not when it is made: the icon is
        // created at the end of the constructor, and a text that comes earlier goes to the status
        // bar.
        ownNotifier_ = std::make_unique<TMessageBoxNotifier>(this, [this](const std::string& text) {
            // Without a notification area the window is never hidden: its status bar shows it.
            if (!trayIcon_ || !trayIcon_->ShowMessage(windowTitle(), Text(text)))
                StatusBar1->showMessage(Text(text));
        });
        notifier_ = ownNotifier_.get();
    }
    setObjectName(QStringLiteral("F_FTP"));

    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    setFont(font);

    // The order matters: CreateControls fills panel_ and the control members, and the tab order
    // and the connections below use them without checking for null.
    CreateControls();
    CreateTrayMenu();
    SetTabOrder();
    LinkControls();
    CreateClient();
    LinkConsole();

    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    // An empty place gives the default size on the primary screen. FormShow calls this again with
    // the stored place.
    PlaceWindow({});

    FormCreate();
}

TF_FTP::~TF_FTP()
{
    // Hides the tray icon first, so it does not linger in the notification area while the client's
    // thread ends.
    FormDestroy();
    // The client's thread reports into the window and the controller; it ends before they go.
    worker_.reset();
    controller_.reset();
}

void TF_FTP::CreateControls()
{
    auto* panel = new TGrowingPanel(kPanelWidth, kPanelHeight);
    panel->setObjectName(QStringLiteral("pnlPainel"));
    panel_ = panel;
    // A screen smaller than the panel shows it whole by scrolling.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("scrPainel"));
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the panel follow the size of the scrolling area; without it the panel would keep its
    // own size when the window grows.
    scroller->setWidgetResizable(true);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidget(panel);
    setCentralWidget(scroller);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);
    // Decoration is made before the controls because later siblings stack above earlier ones, so a
    // picture band lies beneath a control that overlaps it.
    CreateDecoration(panel);

    for (const TControlLayout& control : MainWindowLayout()) {
        QWidget* widget = CreateControl(panel, control);
        // The last argument marks a row whose width and height are both 0, the same test by which
        // CreateControl lets the widget take its natural size.
        panel->Add(widget, {control.left, control.top, control.width, control.height}, control.growth,
                   control.width == 0 && control.height == 0);
    }
    // Finds a control by the object name its table row gave it and by its class. A renamed row or
    // a changed kind yields null, which the assertion catches in debug builds. Looking at direct
    // children alone keeps the inner parts of compound fields out of the search.
    const auto made = [panel]<typename Widget>(Widget*& member, const char* name) {
        member = panel->findChild<Widget*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        Q_ASSERT(member);
    };
    made(btbtnConecta, "btbtnConecta");
    made(btbtnEnvia, "btbtnEnvia");
    made(btbtnApaga, "btbtnApaga");
    made(btbtnBaixa, "btbtnBaixa");
    made(btnOpcoes, "btnOpcoes");
    made(btnHistorico, "btnHistorico");
    made(chckbxAutomatico, "chckbxAutomatico");
    made(crrncedtEnviaMinuto, "crrncedtEnviaMinuto");
    made(chckbxSessao, "chckbxSessao");
    made(edtCaminhoFTP, "edtCaminhoFTP");
    made(btbtnCriarPasta, "btbtnCriarPasta");
    made(lblPastaFTP, "lblPastaFTP");
    made(btnSubir, "btnSubir");
    made(ListBox1, "ListBox1");
    made(tbytes, "tbytes");
    made(progress, "progress");
    made(lblArquivos, "lblArquivos");
    made(btnCancelar, "btnCancelar");
    made(drctredtPadrao, "drctredtPadrao");
    made(DirectoryListBox1, "DirectoryListBox1");
    made(edtMascara, "edtMascara");
    made(FileListBox1, "FileListBox1");
    made(dtedtDataBase, "dtedtDataBase");
    made(Memo1, "Memo1");
    made(edtFTP, "edtFTP");
    made(edtLogin, "edtLogin");
    made(edtSenha, "edtSenha");

    // What a table row does not say.
    for (QPushButton* button : {btbtnEnvia, btbtnApaga, btbtnBaixa, btnSubir, btnCancelar})
        button->setEnabled(false);
    // The label's default mode guesses the format and would draw a text that looks like HTML as
    // markup; a folder name has to appear as it is written.
    lblPastaFTP->setTextFormat(Qt::PlainText);
    progress->setRange(0, 100);
    progress->setValue(0);
    progress->setTextVisible(false);
    lblArquivos->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Gives the file list its first folder by hand, since the connection that passes on later
    // changes is made in LinkControls.
    FileListBox1->SetDirectory(DirectoryListBox1->Directory());
    Memo1->setReadOnly(true);
    // Once the limit is reached the oldest lines drop out. A setup value of 0 or less takes
    // kLogLines, because Qt reads 0 as no limit and the log would grow for as long as the program
    // runs.
    Memo1->setMaximumBlockCount(setup_.logLines > 0 ? setup_.logLines : kLogLines);
    Memo1->setFocusPolicy(Qt::StrongFocus);
    Memo1->setTabChangesFocus(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette memoColours = Memo1->palette();
    memoColours.setColor(QPalette::Base, memoColours.color(QPalette::Button));
    Memo1->setPalette(memoColours);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
}

// Makes the widget for one table row, for controls and decoration alike. The switch picks the
// class and what is special to it; name, place and hint are then applied the same way to all
// kinds.
QWidget* TF_FTP::CreateControl(QWidget* panel, const TControlLayout& control)
{
    const QString caption = control.caption ? QString::fromUtf8(control.caption) : QString();
    // A new kind needs its own case below: the steps after the switch use the widget without
    // checking for null.
    QWidget* widget = nullptr;
    switch (control.kind) {
    case TControlKind::Button: {
        auto* button = new QPushButton(caption, panel);
        // A row's own picture wins over a standard icon, and a negative standardIcon means the
        // button has none.
        if (control.picture)
            button->setIcon(QIcon(QLatin1String(control.picture)));
        else if (control.standardIcon >= 0)
            button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(control.standardIcon)));
        if (control.iconSize > 0)
            button->setIconSize(QSize(control.iconSize, control.iconSize));
        widget = button;
        break;
    }
    case TControlKind::CheckBox:
        widget = new QCheckBox(caption, panel);
        break;
    case TControlKind::LineEdit:
        widget = new QLineEdit(caption, panel);
        break;
    case TControlKind::PasswordEdit: {
        auto* edit = new QLineEdit(caption, panel);
        edit->setEchoMode(QLineEdit::Password);
        widget = edit;
        break;
    }
    case TControlKind::NumberEdit:
        widget = new TNumberEdit(panel);
        break;
    case TControlKind::DateEdit:
        widget = new TDateEdit(panel);
        break;
    case TControlKind::DirectoryEdit:
        widget = new TDirectoryEdit(panel);
        break;
    case TControlKind::Label:
        widget = new QLabel(caption, panel);
        break;
    case TControlKind::ListBox:
        widget = new TListBox(panel);
        break;
    case TControlKind::DirectoryListBox:
        widget = new TDirectoryListBox(panel);
        break;
    case TControlKind::FileListBox:
        widget = new TFileListBox(panel);
        break;
    case TControlKind::Log:
        widget = new QPlainTextEdit(panel);
        break;
    case TControlKind::ProgressBar:
        widget = new QProgressBar(panel);
        break;
    case TControlKind::Header:
        widget = CreateHeader(panel, caption);
        break;
    case TControlKind::Picture: {
        auto* band = new QLabel(panel);
        band->setPixmap(QPixmap(QLatin1String(control.picture)));
        // The picture stretches with the label, so the band stays filled when the panel grows.
        band->setScaledContents(true);
        band->setAlignment(Qt::AlignCenter);
        widget = band;
        break;
    }
    case TControlKind::Link: {
        auto* link = new TLinkLabel(caption, panel);
        QPalette linkColours = panel->palette();
        linkColours.setColor(QPalette::WindowText, Qt::white);
        link->setPalette(linkColours);
        widget = link;
        break;
    }
    }
    // CreateControls, CreateDecoration and TabOrder find the widgets again by this name, so it has
    // to match the names used there.
    if (control.name)
        widget->setObjectName(QLatin1String(control.name));
    // Both sizes at 0 mean that the content decides, so the widget is placed first and then fitted
    // to its caption. If just one of them is 0, the row's numbers are used as they stand.
    if (control.width == 0 && control.height == 0) {
        widget->move(control.left, control.top);
        widget->adjustSize();
    } else {
        widget->setGeometry(control.left, control.top, control.width, control.height);
    }
    if (control.hint)
        SetHint(widget, QString::fromUtf8(control.hint));
    return widget;
}

void TF_FTP::CreateDecoration(QWidget* panel)
{
    for (const TControlLayout& item : MainWindowDecoration()) {
        QWidget* widget = CreateControl(panel, item);
        panel_->Add(widget, {item.left, item.top, item.width, item.height}, item.growth,
                    item.width == 0 && item.height == 0);
    }
    // The table must hold a Link row with this name, since the pointer is used at once.
    RxLabel1 = panel->findChild<TLinkLabel*>(QStringLiteral("RxLabel1"), Qt::FindDirectChildrenOnly);
    QFont linkFont = RxLabel1->font();
    linkFont.setUnderline(true);
    RxLabel1->setFont(linkFont);
    // Fitted again after the font change, so the area that reacts to the pointer matches the text
    // as drawn.
    RxLabel1->adjustSize();
    RxLabel1->setCursor(Qt::PointingHandCursor);
}

QLabel* TF_FTP::CreateHeader(QWidget* panel, const QString& caption)
{
    auto* header = new QLabel(caption, panel);
    QFont headerFont(QStringLiteral("Tahoma"));
    headerFont.setStyleHint(QFont::SansSerif);
    headerFont.setPointSize(8);
    headerFont.setBold(true);
    header->setFont(headerFont);
    // A label does not paint its background by default; without this the Window colour set below
    // would not show and the white caption would stand on the panel's own colour.
    header->setAutoFillBackground(true);
    QPalette headerColours = header->palette();
    headerColours.setColor(QPalette::Window, QColor(0x1f, 0x5f, 0xa8));
    headerColours.setColor(QPalette::WindowText, Qt::white);
    header->setPalette(headerColours);
    return header;
}

void TF_FTP::CreateTrayMenu()
{
    pmTray = new QMenu(this);
    pmTray->setObjectName(QStringLiteral("pmTray"));
    // Links the item names of the menu table to their handlers. A row with a caption needs an
    // entry here, or the lookup below throws and the window is not built.
    const std::map<std::string, void (TF_FTP::*)()> handlers {
        {"Restaurar1", &TF_FTP::Restaurar1Click},
        {"Ocultar1", &TF_FTP::Ocultar1Click},
        {"OpcoesEntrega1", &TF_FTP::OpcoesEntrega1Click},
        {"HistoricoEntregas1", &TF_FTP::HistoricoEntregas1Click},
        {"EncerrarMonitor1", &TF_FTP::EncerrarMonitor1Click},
    };
    for (const TMenuItem& item : TrayMenuLayout()) {
        // A row without a caption becomes a separator, and a row without a picture becomes a plain
        // text item.
        QAction* action = !item.caption  ? pmTray->addSeparator()
                          : item.picture ? pmTray->addAction(QIcon(QLatin1String(item.picture)), QString::fromUtf8(item.caption))
                                         : pmTray->addAction(QString::fromUtf8(item.caption));
        action->setObjectName(QLatin1String(item.name));
        if (!item.caption)
            continue;
        const auto handler = handlers.at(item.name);
        // The handler is copied into the lambda because the map ends with this method, while the
        // menu lives as long as the window.
        connect(action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    }
}

// Gives the controls in the order Tab visits them, taken from the tab numbers of the layout table.
// Rows numbered 0 are left out, so the numbers 3, 0, 1 give two controls, the one with 1 first.
std::vector<QWidget*> TF_FTP::TabOrder() const
{
    std::vector<const TControlLayout*> order;
    for (const TControlLayout& control : MainWindowLayout())
        if (control.tab > 0)
            order.push_back(&control);
    // The numbers should differ: std::sort promises no order between equal ones.
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->tab < b->tab; });
    std::vector<QWidget*> widgets;
    for (const TControlLayout* control : order)
        widgets.push_back(panel_->findChild<QWidget*>(QLatin1String(control->name), Qt::FindDirectChildrenOnly));
    return widgets;
}

void TF_FTP::SetTabOrder()
{
    // Compound fields take no focus themselves (Qt skips them here); their editing part does.
    const auto target = [](QWidget* widget) {
        while (widget->focusProxy())
            widget = widget->focusProxy();
        return widget;
    };
    const std::vector<QWidget*> order = TabOrder();
    // Qt takes the order as pairs, each linking a field to the one before it, so the pairs must be
    // set from first to last.
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(target(order[i - 1]), target(order[i]));
}

bool TF_FTP::focusNextPrevChild(bool next)
{
    // Qt's own chain also stops at each compound field's frame and at the scrolling area, and
    // goes on past the last control into the window's decoration.
    const std::vector<QWidget*> order = TabOrder();
    // The focus often sits in an inner part of a compound field, so the search below also accepts
    // a control that contains the focused widget.
    const QWidget* focused = focusWidget();
    const auto at = std::find_if(order.begin(), order.end(), [focused](const QWidget* control) {
        return focused && (control == focused || control->isAncestorOf(focused));
    });
    // Focus outside the table's order, or no focus at all, is left to Qt's own chain.
    if (at == order.end())
        return QMainWindow::focusNextPrevChild(next);
    const auto count = static_cast<ptrdiff_t>(order.size());
    // Step 0 would be the present control, so the loop starts at 1 and tries each of the others
    // once at most.
    for (ptrdiff_t step = 1; step < count; ++step) {
        const ptrdiff_t from = at - order.begin();
        // The remainder of a negative number is negative in C++, hence the second addition. Going
        // back from position 0 among 5 controls: (0 - 1) % 5 is -1, plus 5 is 4, and 4 % 5 is 4,
        // the last control.
        QWidget* control = order[static_cast<size_t>(((next ? from + step : from - step) % count + count) % count)];
        QWidget* field = control;
        while (field->focusProxy())
            field = field->focusProxy();
        // Visibility is asked of the whole control, but enabling and focus policy of the part that
        // really takes the keys, since a compound field's frame accepts no focus itself.
        if (!control->isVisibleTo(this) || !field->isEnabled() || !(field->focusPolicy() & Qt::TabFocus))
            continue;
        field->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // No other control can take the focus. Returning true keeps it where it is; false would let
    // the key go on as not handled.
    return true;
}

void TF_FTP::LinkControls()
{
    // The two signals differ in how a bad folder is treated: this handler throws and Guarded
    // reports it, while the one for Edited catches the failure itself and only marks the field.
    connect(drctredtPadrao, &TDirectoryEdit::TextChanged, this, [this] { Guarded([this] { drctredtPadraoChange(); }); });
    connect(drctredtPadrao, &TDirectoryEdit::Edited, this, [this] { drctredtPadraoEdited(); });
    connect(DirectoryListBox1, &TDirectoryListBox::DirectoryChanged, FileListBox1, &TFileListBox::SetDirectory);
    connect(DirectoryListBox1, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { Guarded([this, item] { DirectoryListBox1->OpenEntry(item); }); });
    connect(edtMascara, &QLineEdit::textChanged, this, [this] { Guarded([this] { edtMascaraChange(); }); });
    connect(FileListBox1, &TFileListBox::EntriesRead, this, [this] { FileListBox1EntriesRead(); });
    FileListBox1EntriesRead();  // the folder was read before this connection
    connect(RxLabel1, &TLinkLabel::Clicked, this, [this] { Guarded([this] { RxLabel1Click(); }); });
    connect(chckbxSessao, &QCheckBox::toggled, this, [this] {
        // A false result means the entry could not be written or removed, and the failure is
        // already reported.
        if (Guarded([this] { chckbxSessaoClick(); }))
            return;
        // The box shows what the session will do, not what was asked for.
        const QSignalBlocker quiet(chckbxSessao);
        // The signals are blocked because setChecked would otherwise emit toggled and run
        // chckbxSessaoClick a second time.
        chckbxSessao->setChecked(Autostart().Exists());
    });
    for (QLineEdit* field : {edtFTP, edtLogin, edtSenha})
        connect(field, &QLineEdit::returnPressed, this, [this] { AccountFieldEnter(); });
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, this, [this] { Guarded([this] { ReadFocusedListAgain(); }); });
    connect(btnOpcoes, &QPushButton::clicked, this, [this] { Guarded([this] { OpcoesEntrega1Click(); }); });
    connect(btnHistorico, &QPushButton::clicked, this, [this] { Guarded([this] { HistoricoEntregas1Click(); }); });
    // What the history shows follows what the window delivers.
    connect(this, &TF_FTP::OperationEnded, this, [this] {
        // A closed history needs no refresh here, as HistoricoEntregas1Click reads it again when
        // it opens.
        if (historyWindow_ && historyWindow_->isVisible())
            historyWindow_->Refresh();
    });
}

void TF_FTP::FormCreate()
{
    // Kept apart as the plain picture: UpdateTray returns to it after showing the failure version.
    programIcon_ = ProgramIcon();
    setWindowIcon(programIcon_);
    trayIcon_ = new TTrayIcon(windowIcon(), QStringLiteral("Remessor"), setup_.notificationArea, this);
    connect(trayIcon_, &TTrayIcon::RightClicked, this, [this] { Guarded([this] { TrayIconRightClick(); }); });
    connect(trayIcon_, &TTrayIcon::DoubleClicked, this, [this] { Guarded([this] { TrayIconDoubleClick(); }); });
    // Needed before StartHidden can work, because IsShown is false until the icon has been added.
    trayIcon_->Add();
    setWindowTitle(QStringLiteral("Remessor"));
    // Minimizing is watched in changeEvent, which runs the hide steps.
    QGuiApplication::setApplicationDisplayName(windowTitle());
}

// Loads the stored settings into the fields and the controller. showEvent and StartHidden both
// lead here, and shownOnce_ keeps it to one run: a second one would overwrite what the operator
// has typed since.
void TF_FTP::FormShow()
{
    const TDeliveryProfile profile = ReadDeliveryProfile(
        [this](const std::string& section, const std::string& key) { return ReadSetting(SettingsPath(), section, key); },
        NumberFormatOf());
    // The tree and the mask first: the folder is then read once, with them, and not first with the defaults.
    FileListBox1->SetTree(profile.subfolders, profile.archiveFolder);
    edtMascara->setText(Text(profile.mask));
    // What drctredtPadraoChange throws ends in the Guarded of its own connection, so a stored
    // folder that is gone is reported there and the fields below are still filled.
    drctredtPadrao->SetText(Text(profile.folder));
    edtCaminhoFTP->setText(Text(profile.remotePath));
    chckbxAutomatico->setChecked(profile.automatic);
    crrncedtEnviaMinuto->setValue(profile.minutes);
    edtFTP->setText(Text(profile.server));
    edtLogin->setText(Text(profile.login));
    ShowStoredPassword(profile);
    dtedtDataBase->SetText(Text(profile.baseDate));
    options_ = DeliveryOptionsOf(profile);
    sshLogin_ = TSshLogin::Of(profile);
    // The assignment replaces the whole trust object and carries no host key, so the host key pin
    // has to be set after it.
    controller_->Trust() = TServerTrust(profile.tlsMode, profile.certificatePin);
    controller_->Trust().SetHostKeyPin(profile.hostKeyPin);
    ShowSettingsWarnings();

    if (chckbxAutomatico->isChecked()) {
        // The interval is computed from the minutes field, which must have been filled by now.
        Timer1->setInterval(TimerInterval());
        Timer1->start();
    }
    // A stored date only switches the filter on; the base is the day of the start.
    if (BaseDateSet())
        dtedtDataBase->SetDate(Today());
    // Showing the present state must not count as a click, which would write or remove the
    // autostart entry.
    const QSignalBlocker quiet(chckbxSessao);
    chckbxSessao->setChecked(Autostart().Exists());
    // Comes after the timer's start, so that the tip can name the time of the next automatic
    // sending.
    UpdateTray();
    PlaceWindow(ReadWindowPlace([this](const char* key) {
        return ReadSetting(SettingsPath(), window_place_keys::kSection, key);
    }));
}

// Writes the fields and the window's place back to the settings, then disconnects. It may throw:
// closeEvent runs it in Guarded and keeps the window open when it fails.
void TF_FTP::FormClose()
{
    const TDeliveryProfile profile = ProfileFromFields();
    // Each value its own write, so a refused one stops there with the earlier ones kept.
    WriteDeliveryProfile(profile, [this](const std::string& section, const std::string& key,
                                         const std::string& value) { WriteSetting(SettingsPath(), section, key, value); },
                         NumberFormatOf());
    WriteWindowPlace(WindowPlace(), [this](const char* key, const std::string& value) {
        WriteSetting(SettingsPath(), window_place_keys::kSection, key, value);
    });
    // Reached only when every write above succeeded, so a close that is refused leaves the
    // connection as it was.
    DisconnectClient();
}

void TF_FTP::PlaceWindow(const TWindowPlace& kept)
{
    // The screen is the one that holds the centre of the stored place. If that spot is on no
    // screen now, for example after a monitor was unplugged, the primary screen stays chosen.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (kept.normal) {
        const TRect& normal = *kept.normal;
        const QPoint centre = QRect(normal.left, normal.top, normal.width, normal.height).center();
        if (QScreen* there = QGuiApplication::screenAt(centre))
            screen = there;
    }
    // The hint is used because the status bar may not have been laid out yet, and its height comes
    // on top of the panel's.
    const int statusHeight = StatusBar1->sizeHint().height();
    // Without a screen there is nothing to fit the window into, so it just gets its default size.
    if (!screen) {
        resize(kPanelWidth, kPanelHeight + statusHeight);
        return;
    }
    // Before the first show the window manager's frame is not known yet: a title bar is assumed.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    // With the outer corner at 100,100 and the inner one at 104,130 the frame is 4 wide on the
    // left and 30 high at the top. Equal rectangles mean the frame is not known, and then only the
    // title bar's height is assumed.
    const TMargins frame = outer != inner ? TMargins {inner.left() - outer.left(), inner.top() - outer.top(),
                                                      outer.right() - inner.right(), outer.bottom() - inner.bottom()}
                                          : TMargins {0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0};
    const QRect available = screen->availableGeometry();
    const TRect place = PlaceOnScreen(kept.normal, kPanelWidth, kPanelHeight + statusHeight,
                                      {available.x(), available.y(), available.width(), available.height()}, frame);
    // setGeometry places the area inside the frame, so the frame's margins had to go into the
    // calculation above.
    setGeometry(place.left, place.top, place.width, place.height);
    // The normal place is set first and the state added after it, so the window has a place to
    // return to when the operator leaves maximized.
    if (kept.maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

TWindowPlace TF_FTP::WindowPlace() const
{
    // The place it comes back to from maximized, as the window manager keeps it.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    TWindowPlace place;
    // Without a valid rectangle the place stays empty, and the next start falls back to the
    // default size on the primary screen.
    if (normal.isValid())
        place.normal = TRect {normal.x(), normal.y(), normal.width(), normal.height()};
    // Full screen is not kept as such: its normal place is stored and the window comes back in
    // that size.
    place.maximized = isMaximized();
    return place;
}

void TF_FTP::ShowStoredPassword(const TDeliveryProfile& profile)
{
    edtSenha->setText(Text(profile.password));
    unopenedPassword_ = profile.unopenedPassword;
    if (!profile.PasswordUnopened())
        return;
    // Its key may come back (a keyring unlocked later): the value is kept until a new one is typed.
    AppendLog("A senha salva não pôde ser aberta: a chave dela não está acessível (chaveiro da sessão "
              "bloqueado ou fora de alcance, ou arquivo da chave ausente). Digite a senha de novo.");
}

void TF_FTP::ShowSettingsWarnings()
{
    // Nothing stops for them: the log keeps each, the status bar shows the last.
    for (const std::string& warning : SettingsWarnings(SettingsPath())) {
        AppendLog(warning);
        StatusBar1->showMessage(Text(warning));
    }
}

// Called from the destructor. The icon object itself is a child of the window and is deleted with
// it.
void TF_FTP::FormDestroy()
{
    if (trayIcon_)
        trayIcon_->Remove();
}

void TF_FTP::DisconnectClient()
{
    controller_->CloseConnection();
}

void TF_FTP::StartHidden()
{
    // With no icon to come back by, the window starts minimized instead. That still sends a show
    // event, so the settings are loaded through showEvent.
    if (!trayIcon_->IsShown()) {
        showMinimized();
        return;
    }
    // A hidden window gets no show event, so the settings are loaded here. The flag is set to stop
    // the first restore from loading them again.
    shownOnce_ = true;
    Guarded([this] { FormShow(); });
}

void TF_FTP::ComeForward()
{
    Guarded([this] { Restaurar1Click(); });
}

void TF_FTP::showEvent(QShowEvent* event)
{
    // Restoring from the tray icon shows the window again; the settings are loaded only at start.
    if (!shownOnce_) {
        // Set before the load, so that another show event during it does not start a second one,
        // and a load that failed is not repeated at each restore.
        shownOnce_ = true;
        Guarded([this] { FormShow(); });
    }
    QMainWindow::showEvent(event);
}

void TF_FTP::closeEvent(QCloseEvent* event)
{
    // Closing in the middle of an FTP operation waits for it (the controller's rule).
    if (!controller_->RequestClose()) {
        event->ignore();
        return;
    }
    // A setting that cannot be written keeps the window open, so nothing typed is lost unseen.
    if (!Guarded([this] { FormClose(); })) {
        event->ignore();
        return;
    }
    // Told only now, when both reasons to refuse the close are past.
    controller_->Closed();
    event->accept();
    // Whoever listens can count on the settings having been written and the connection closed by
    // FormClose.
    emit Closed();
}

// The hiding is queued rather than done here, so the change of state is finished before the window
// is hidden.
void TF_FTP::changeEvent(QEvent* event)
{
    // Hiding needs the icon to come back by; without a notification area the window minimizes as usual.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && trayIcon_ && trayIcon_->IsShown())
        QMetaObject::invokeMethod(this, [this] { Guarded([this] { ApplicationMinimize(); }); }, Qt::QueuedConnection);
    QMainWindow::changeEvent(event);
}

void TF_FTP::drctredtPadraoChange()
{
    // The old mark goes first, so a folder that opens leaves the field clean.
    drctredtPadrao->SetProblem(QString());
    try {
        DirectoryListBox1->SetDirectory(drctredtPadrao->Text());
    } catch (const Exception& error) {
        drctredtPadrao->SetProblem(FolderProblem(error));
        // Thrown on so that Guarded, around this handler, also reports the failure; the mark alone
        // would not reach the log of failures in the tip.
        throw;
    }
}

void TF_FTP::drctredtPadraoEdited()
{
    // While the operator types, most texts on the way name no folder yet: the field is marked and
    // the tree stays where it is until the text names one.
    try {
        // The mark is cleared after the folder opened, not before, so it does not flicker while
        // one bad text follows another.
        DirectoryListBox1->SetDirectory(drctredtPadrao->Text());
        drctredtPadrao->SetProblem(QString());
    } catch (const Exception& error) {
        drctredtPadrao->SetProblem(FolderProblem(error));
        // The status bar is enough here: a half-typed path is not a failure to report or to
        // remember in the tray icon's tip.
        StatusBar1->showMessage(drctredtPadrao->Problem());
    }
}

void TF_FTP::edtMascaraChange()
{
    FileListBox1->SetMask(edtMascara->text());
}

// Runs after each reading of the file list and logs the links that lead outside, with the reason
// they are ignored.
void TF_FTP::FileListBox1EntriesRead()
{
    const std::string folder = FileNameBytes(FileListBox1->Directory());
    for (const TLinkOutside& link : FileListBox1->LinksOutside()) {
        const std::string reason = LinkOutsideReason(link.target);
        // The full path is passed, not the bare name, so links of the same name in two folders are
        // told apart.
        if (FirstNotice(LocalPath(folder, link.name), reason))
            Memo1->appendPlainText(IgnoredLogLine(link.name, reason));
    }
}

void TF_FTP::RxLabel1Click()
{
    QDesktopServices::openUrl(QUrl(QLatin1String(kWebAddress)));
}

void TF_FTP::TrayIconRightClick()
{
    // popup returns at once, unlike exec, so the handler ends while the menu is still open.
    pmTray->popup(QCursor::pos());
}

void TF_FTP::TrayIconDoubleClick()
{
    if (isVisible())
        Ocultar1Click();
    else
        Restaurar1Click();
}

void TF_FTP::Restaurar1Click()
{
    show();
    // A window hidden while minimized is still minimized after show(), so it has to be opened up
    // as well.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    // Handles pending events right away, so the change is seen before the handler returns. Other
    // handlers may run inside this call.
    QCoreApplication::processEvents();
}

void TF_FTP::Ocultar1Click()
{
    hide();
    QCoreApplication::processEvents();
}

void TF_FTP::EncerrarMonitor1Click()
{
    // Goes through closeEvent, so a running operation or a setting that cannot be written can
    // still refuse the end of the program.
    close();
}

void TF_FTP::ApplicationMinimize()
{
    // This runs from the event queue, and the window may have been restored or hidden since it was
    // queued, so its state is checked again.
    if (isMinimized() && isVisible())
        Ocultar1Click();
}

void TF_FTP::OpcoesEntrega1Click()
{
    // One dialog at a time: while it is open, asking again just brings it forward.
    if (!optionsDialog_) {
        // The host key trusted meanwhile ("Confiar sempre") is the one the dialog shows.
        sshLogin_.hostKeyPin = controller_->Trust().HostKeyPin();
        auto* dialog = new TDeliveryOptionsDialog(options_, controller_->Trust(), sshLogin_, this);
        // The dialog deletes itself on closing, and optionsDialog_ must be null again by then,
        // because the check above uses it to decide whether to make a new one.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Only an accepted dialog changes anything; cancelling leaves the options, the login and
        // the trust as they are.
        connect(dialog, &QDialog::accepted, this, [this, dialog] {
            options_ = dialog->Options();
            sshLogin_ = dialog->Ssh();
            FileListBox1->SetTree(options_.subfolders, options_.archiveFolder);
            // Only what the dialog changed: a certificate trusted meanwhile stays.
            controller_->Trust().SetMode(dialog->TlsMode());
            if (dialog->PinForgotten())
                controller_->Trust().ForgetPin();
            // The host key pin travels both ways: it was taken from the controller before the
            // dialog was made and goes back as the dialog left it.
            controller_->Trust().SetHostKeyPin(sshLogin_.hostKeyPin);
        });
        optionsDialog_ = dialog;
        // A window hidden behind its icon cannot hold a box in front of it.
        if (isVisible())
            optionsDialog_->open();
        else
            optionsDialog_->show();
    }
    optionsDialog_->raise();
    optionsDialog_->activateWindow();
}

void TF_FTP::HistoricoEntregas1Click()
{
    // Made at the first request and then kept, with the window as its parent.
    if (!historyWindow_)
        historyWindow_ = new THistoryWindow(journalPath_, *notifier_, setup_.chooseExportFile, this);
    // Handed over at each opening, since the field may have changed after the history window was
    // made.
    historyWindow_->SetSecret(Bytes(edtSenha->text()));
    historyWindow_->Refresh();
    historyWindow_->show();
    historyWindow_->raise();
    historyWindow_->activateWindow();
}

// Runs a handler and tells whether it finished. Exceptions must not travel through Qt's event
// loop, so those derived from std::exception end here as a report, and the caller can react to
// false, as closeEvent does by staying open.
bool TF_FTP::Guarded(const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& error) {
        ReportError(OperatorMessage("", DescribeFailure(error)));
    }
    return false;
}

void TF_FTP::ReportError(const std::string& text)
{
    // Remembered before the report is shown, so the tray icon's tip already has the failure while
    // the operator reads it.
    RememberFailure(text);
    notifier_->ShowErrorReport(ErrorReportText(text));
}

void TF_FTP::RememberFailure(const std::string& text)
{
    // Time and text are set together before the update, because the tip prints both as soon as the
    // time is there.
    trayState_.lastFailure = TTrayState::Clock::now();
    trayState_.lastFailureText = text;
    UpdateTray();
}

// Brings the tip and the picture of the tray icon up to date with trayState_, the timer and
// tickFailed_. Code that changes one of them has to call this for the change to show.
void TF_FTP::UpdateTray()
{
    // A failure reported while the constructor is still running comes before the icon exists.
    if (!trayIcon_)
        return;
    // Worked out anew each time from what the timer has left: at 15:04 with 300000 ms to go the
    // tip says 15:09. With the timer stopped it stays empty, and the tip says that automatic
    // sending is off.
    trayState_.nextAutomatic.reset();
    if (Timer1->isActive())
        trayState_.nextAutomatic = TTrayState::Clock::now() + std::chrono::milliseconds(Timer1->remainingTime());
    trayIcon_->SetTip(Text(TrayTipText(trayState_)));
    // The picture follows tickFailed_ alone, so it can return to the plain icon while the tip
    // still names the last failure.
    trayIcon_->SetIcon(tickFailed_ ? FailureIcon(programIcon_) : programIcon_);
}

TAutostartEntry TF_FTP::Autostart() const
{
    // An empty program in the setup means the executable that is running now.
    const std::string program =
        setup_.autostartProgram.empty() ? Bytes(QCoreApplication::applicationFilePath()) : setup_.autostartProgram;
    return SessionAutostart(program, SettingsPath());
}

void TF_FTP::chckbxSessaoClick()
{
    // A failure here is thrown on to the connection in LinkControls, which reports it and sets the
    // box back to what really exists.
    const TAutostartEntry entry = Autostart();
    if (chckbxSessao->isChecked())
        entry.Write();
    else
        entry.Remove();
}

// Reading, writing, the warnings and the autostart entry all take the path from here, so they
// agree on one file even when the setup names another.
std::string TF_FTP::SettingsPath() const
{
    return setup_.settingsPath.empty() ? SettingsFilePath() : setup_.settingsPath;
}

void TF_FTP::Notify(const std::string& text)
{
    notifier_->ShowNotification(text);
}

bool TF_FTP::BaseDateSet() const
{
    // The field's text decides, not a parsed date. FormShow relies on this to tell whether a
    // stored date should be replaced by today's.
    return HoldsBaseDate(Bytes(dtedtDataBase->Text()));
}

int TF_FTP::TimerInterval() const
{
    // Reads the field at the moment of the call, so a running timer keeps its old interval until
    // it is set again.
    return IntervalMsForMinutes(crrncedtEnviaMinuto->value());
}
