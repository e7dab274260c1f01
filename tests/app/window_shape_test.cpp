// The main window's size and place: it opens at the panel's size, grows with the lists and the log
// taking the room, keeps its size and place in the settings file, and always lies wholly on the
// screen it opens on.

#include "AppTestSupport.h"
#include "app/U_ftp.h"
#include "app/WindowLayout.h"
#include "settings/Settings.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using namespace std::chrono_literals;

// Each test gets its own folder, with the config and data homes pointed into it, so no real user
// setting is read or written. Windows made one after another in a test share the settings path:
// what one stores when it closes, the next reads when it shows.
class MainWindowShape : public testing::Test {
protected:
    std::unique_ptr<TF_FTP> MakeWindow()
    {
        // The window holds a pointer to the fixture's notifier, so it has to be gone before the
        // fixture is; the local unique_ptr in each test sees to that.
        TF_FTPSetup setup;
        setup.settingsPath = settings;
        setup.notifier = &notifier;
        setup.notificationArea = [] { return false; };
        return std::make_unique<TF_FTP>(std::move(setup));
    }

    static QWidget* Find(const QObject& root, const char* name)
    {
        // Throws instead of returning null, so callers can dereference at once. A control that was
        // renamed fails the one test with its name in the message instead of crashing the whole
        // run.
        auto* found = root.findChild<QWidget*>(QLatin1String(name));
        if (!found)
            throw std::runtime_error(std::string("no control named ") + name);
        return found;
    }

    // Each growing control's geometry, by name.
    static std::map<std::string, QRect> Geometries(const TF_FTP& window)
    {
        // geometry() is relative to the parent widget, so two of these maps can be compared even
        // if the window itself moved between them.
        std::map<std::string, QRect> shown;
        for (const char* name : {"ListBox1", "DirectoryListBox1", "FileListBox1", "Memo1", "progress", "edtFTP",
                                 "imgFaixa", "btbtnConecta"})
            shown[name] = Find(window, name)->geometry();
        return shown;
    }

    // Declared first because the members below build their paths from it. They are destroyed in
    // reverse order, so the folder outlives the redirected homes.
    TempDir dir;
    ScopedConfigHome home {dir.File("config")};
    ScopedDataHome data {dir.File("data")};
    std::string settings = dir.File("ConfigFTP.ini");
    TRecordingNotifier notifier;
};

// Takes the geometries at the opening size as a base, compares them after growing by 400 by 200,
// then maximized, and lastly after shrinking back, where they must equal the base exactly.
TEST_F(MainWindowShape, ResizedAndMaximizedTheListsAndTheLogTakeTheRoom)
{
    auto window = MakeWindow();
    window->show();
    // The panel is 703 high and the status bar comes on top of that. Its height depends on the
    // font and style, so it is asked for instead of written as a number.
    const int status = Find(*window, "StatusBar1")->sizeHint().height();
    EXPECT_EQ(window->size(), QSize(887, 703 + status));
    // Equal minimum and maximum sizes would make the window fixed, and the resizing below would
    // have no effect.
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    EXPECT_TRUE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    const auto base = Geometries(*window);

    window->resize(887 + 400, 703 + status + 200);
    // The panel gets its new size through the event loop, so the geometries may be read only after
    // it reaches 1287; read earlier, they could still be the old ones.
    ASSERT_TRUE(ProcessEventsUntil([&] { return Find(*window, "pnlPainel")->width() == 887 + 400; }, 10s));
    const auto grown = Geometries(*window);
    for (const char* list : {"ListBox1", "DirectoryListBox1", "FileListBox1", "Memo1"}) {
        SCOPED_TRACE(list);
        // These four are the controls that take the room: both width and height must grow,
        // whatever the share of each.
        EXPECT_GT(grown.at(list).width(), base.at(list).width());
        EXPECT_GT(grown.at(list).height(), base.at(list).height());
    }
    // The remote list takes its part of the width and all the height; the account fields keep to the right
    // edge and the band to the bottom; the buttons stay where they were.
    EXPECT_EQ(grown.at("ListBox1"), base.at("ListBox1").adjusted(0, 0, 160, 200));
    // Left stays, right moves by 160 of the 400 added, as the remote list above it does; top and
    // bottom both move by 200, so the bar widens and sinks but keeps its height.
    EXPECT_EQ(grown.at("progress"), base.at("progress").adjusted(0, 200, 160, 200));
    // translated() moves without resizing: the field goes right by the whole 400 and keeps its
    // width.
    EXPECT_EQ(grown.at("edtFTP"), base.at("edtFTP").translated(400, 0));
    // Here the right edge takes all 400 while top and bottom sink together, so the band still
    // spans the width at an unchanged height.
    EXPECT_EQ(grown.at("imgFaixa"), base.at("imgFaixa").adjusted(0, 200, 400, 200));
    EXPECT_EQ(grown.at("btbtnConecta"), base.at("btbtnConecta"));
    // Neighbours do not overlap: the tree ends before the files begin, the local lists before the log.
    EXPECT_LT(grown.at("DirectoryListBox1").right(), grown.at("FileListBox1").left());
    // QRect's right() and bottom() name the last pixel inside, so a strict "less than" is enough
    // to prove that two neighbours share no pixel.
    EXPECT_LT(grown.at("FileListBox1").bottom(), grown.at("Memo1").top());
    EXPECT_LT(grown.at("ListBox1").right(), grown.at("Memo1").left());

    window->showMaximized();
    const QRect screen = window->screen()->availableGeometry();
    // Maximizing is also carried out through events. The wait needs a screen wider than 1287, and
    // the sizes in the message tell a narrow screen from a window that did not grow.
    ASSERT_TRUE(ProcessEventsUntil([&] { return window->width() > 887 + 400; }, 10s))
        << window->geometry().width() << " " << window->frameGeometry().width() << " " << screen.width();
    const auto maximized = Geometries(*window);
    for (const char* list : {"ListBox1", "FileListBox1", "Memo1"})
        EXPECT_GT(maximized.at(list).width(), grown.at(list).width()) << list;

    window->showNormal();
    // Both conditions are needed: the maximized flag can drop before the width has come back, and
    // resizing in between could be overridden by the late restore.
    ASSERT_TRUE(ProcessEventsUntil([&] { return !window->isMaximized() && window->width() < screen.width(); }, 10s));
    window->resize(887, 703 + status);
    ASSERT_TRUE(ProcessEventsUntil([&] { return Find(*window, "pnlPainel")->width() == 887; }, 10s));
    // Exact equality after growing, maximizing and shrinking shows that the places follow from the
    // window's size alone, with no rounding left over from the sizes in between.
    EXPECT_EQ(Geometries(*window), base);
}

TEST_F(MainWindowShape, SizeAndPlaceAreKeptWithTheSettingsAndAbsentKeysOpenAsAlways)
{
    // Four windows in turn on one settings file: the first stores a place, the second restores it
    // and closes maximized, the third comes back maximized, and the last finds the width emptied.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QSize first;
    {
        auto window = MakeWindow();
        window->show();
        // Kept for the end of the test, where a file without a usable place must give this same
        // opening size.
        first = window->size();
        // Centred at the panel's size when the file keeps no place.
        EXPECT_LE(std::abs(window->geometry().center().x() - screen.center().x()), 1);
        // The offsets are taken from the available area, so the place lies clear of any panel of
        // the desktop and need not be corrected at the next start.
        window->setGeometry(screen.left() + 30, screen.top() + 40, 1000, 760);
        // The place is written while closing, so the settings are read only after close() has
        // returned true.
        ASSERT_TRUE(window->close());
    }
    EXPECT_EQ(ReadSetting(settings, "JANELA", "largura"), "1000");
    EXPECT_EQ(ReadSetting(settings, "JANELA", "altura"), "760");
    EXPECT_EQ(ReadSetting(settings, "JANELA", "maximizada"), "N");
    {
        auto window = MakeWindow();
        window->show();
        EXPECT_EQ(window->geometry(), QRect(screen.left() + 30, screen.top() + 40, 1000, 760));
        window->showMaximized();
        ASSERT_TRUE(ProcessEventsUntil([&] { return window->isMaximized(); }, 10s));
        ASSERT_TRUE(window->close());
    }
    EXPECT_EQ(ReadSetting(settings, "JANELA", "maximizada"), "S");
    // Closing while maximized must store the normal size next to the flag. Storing the screen's
    // size would leave showNormal() in the next window nothing smaller to return to.
    EXPECT_EQ(ReadSetting(settings, "JANELA", "largura"), "1000");  // the size it comes back to
    {
        auto window = MakeWindow();
        window->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return window->isMaximized(); }, 10s));
        window->showNormal();
        EXPECT_TRUE(ProcessEventsUntil([&] { return window->size() == QSize(1000, 760); }, 10s));
    }
    // A file that never kept a place (or lost its keys) opens as before.
    WriteSetting(settings, "JANELA", "largura", "");
    // Only the width was emptied; the other place keys are still in the file. One key without a
    // value is enough to make the window open at its first size.
    auto window = MakeWindow();
    window->show();
    EXPECT_EQ(window->size(), first);
    EXPECT_TRUE(notifier.errorReports.empty());
}

TEST_F(MainWindowShape, HeaderBandAndAddressesArePlacedFromTheirTable)
{
    auto window = MakeWindow();
    window->show();
    // Pins the number of rows, so a table that lost some, or came back empty, cannot pass by
    // giving the loop less to check.
    ASSERT_EQ(MainWindowDecoration().size(), 5u);
    for (const TControlLayout& row : MainWindowDecoration()) {
        SCOPED_TRACE(row.name);
        const QWidget* widget = Find(*window, row.name);
        // A row with neither width nor height gives a position only; the control's own size is
        // then left unchecked.
        if (row.width == 0 && row.height == 0)
            EXPECT_EQ(widget->pos(), QPoint(row.left, row.top));
        else
            EXPECT_EQ(widget->geometry(), QRect(row.left, row.top, row.width, row.height));
        // Rows with a null caption have no text to compare.
        if (row.caption) {
            EXPECT_EQ(widget->property("text").toString(), QString::fromUtf8(row.caption));
        }
    }
    EXPECT_EQ(Find(*window, "RxLabel1")->cursor().shape(), Qt::PointingHandCursor);
}

// Run as a child of the test below, on a small screen at a scale of 2; else it has nothing to look at.
TEST_F(MainWindowShape, ScaledChildLiesWhollyOnItsScreen)
{
    // The variable is set by the parent test alone. In a normal run the screen is some other one
    // and the exact sizes below would not hold.
    if (!std::getenv("REMESSOR_SCALED_CHILD"))
        GTEST_SKIP() << "runs as a child of OpensWhollyOnASmallScreenAtScaleTwo";
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    // Qt counts in logical pixels: the 1280 by 900 screen at a scale of 2 measures 640 by 450
    // here.
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 640, 450));
    // A place kept on a large screen comes back on this small one too.
    for (bool keptLarge : {false, true}) {
        SCOPED_TRACE(keptLarge ? "kept on a larger screen" : "first start");
        if (keptLarge) {
            // A place for a far larger screen: it starts left of and above this one, and its 1774
            // by 1442 exceeds 640 by 450 both ways, so moving the window would not be enough; it
            // must shrink too.
            for (const auto& [key, value] : std::map<std::string, std::string> {
                     {"esquerda", "-247"}, {"topo", "-252"}, {"largura", "1774"}, {"altura", "1442"}})
                WriteSetting(settings, "JANELA", key, value);
        }
        auto window = MakeWindow();
        window->show();
        // frameGeometry() includes the title bar and borders, which geometry() leaves out, so the
        // decoration has to fit on the screen as well.
        EXPECT_TRUE(screen->availableGeometry().contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        // What does not fit scrolls: Conectar, the server field and the log come into view on the screen.
        auto* scroller = window->findChild<QScrollArea*>();
        ASSERT_NE(scroller, nullptr);
        // The scroll range is set once the layout has run, hence the wait before the ranges are
        // used.
        ASSERT_TRUE(ProcessEventsUntil([&] { return scroller->horizontalScrollBar()->maximum() > 0; }, 10s));
        EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
        EXPECT_GT(scroller->horizontalScrollBar()->maximum(), 0);
        // Conectar stands first and last in the list: after scrolling off to the log, the view
        // must be able to come back to it.
        for (const char* name : {"btbtnConecta", "edtFTP", "Memo1", "btbtnConecta"}) {
            QWidget* control = Find(*window, name);
            const QRect inPanel = control->geometry();
            // The margins make the whole control visible and not just its centre. A button 111
            // wide gets 111 / 2 + 1 = 56 on either side of its centre, which covers it.
            scroller->ensureVisible(inPanel.center().x(), inPanel.center().y(), inPanel.width() / 2 + 1,
                                    inPanel.height() / 2 + 1);
            const QRect onScreen(control->mapToGlobal(QPoint(0, 0)), control->size());
            EXPECT_TRUE(screen->geometry().contains(onScreen)) << name;
            // Being within the screen's bounds does not prove that a control is seen, since the
            // viewport clips what is scrolled out; it must lie inside the viewport as well.
            EXPECT_TRUE(scroller->viewport()->rect().contains(
                QRect(control->mapTo(scroller->viewport(), QPoint(0, 0)), control->size())))
                << name;
        }
    }
}

TEST_F(MainWindowShape, OpensWhollyOnASmallScreenAtScaleTwo)
{
    // The test program runs itself again, because the platform and the scale factor are read once
    // when the Qt application starts and cannot be changed in this process.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string screen = dir.Write("laptop.json", QtApplicationEnvironment::OffscreenScreen(1280, 900));
    ChildProcess child(self, {"--gtest_filter=MainWindowShape.ScaledChildLiesWhollyOnItsScreen"},
                       {"REMESSOR_SCALED_CHILD=1", "QT_QPA_PLATFORM=offscreen:configfile=" + screen, "QT_SCALE_FACTOR=2"});
    EXPECT_EQ(child.Wait(120s), 0) << child.Output() << child.Error();
    // A skipped test also ends with exit code 0, so the output must say that one test passed;
    // otherwise a variable that did not reach the child would go unnoticed.
    EXPECT_NE(child.Output().find("[  PASSED  ] 1 test."), std::string::npos) << child.Output();
}

}  // namespace

namespace {

// The control of the layout table that `widget` is, or is a part of (a compound field's editor).
std::string TableControl(const QWidget* widget)
{
    // Climbs from the widget through its parents until an object name is in the list, so the line
    // edit inside a date or folder field counts as that field. No match, or no focused widget at
    // all, gives "(none)".
    for (; widget; widget = widget->parentWidget())
        for (const char* name :
             {"btbtnConecta", "btbtnEnvia", "btbtnApaga", "btbtnBaixa", "ListBox1", "Memo1", "FileListBox1",
              "DirectoryListBox1", "drctredtPadrao", "edtFTP", "edtLogin", "edtSenha", "edtMascara",
              "chckbxAutomatico", "crrncedtEnviaMinuto", "dtedtDataBase", "edtCaminhoFTP", "btbtnCriarPasta",
              "btnOpcoes", "btnHistorico", "btnSubir", "chckbxSessao"})
            if (widget->objectName() == QLatin1String(name))
                return name;
    return widget ? "" : "(none)";
}

TEST_F(MainWindowShape, TabReachesEveryControlInTheFormsOrderThenTheRestAndWraps)
{
    // The first eighteen are the form's own order; the last four are the rest, in the order they
    // follow it.
    const std::vector<std::string> cycle = {
        "btbtnConecta", "btbtnEnvia",  "btbtnApaga",    "btbtnBaixa",          "ListBox1",      "Memo1",
        "FileListBox1", "DirectoryListBox1", "drctredtPadrao", "edtFTP",       "edtLogin",      "edtSenha",
        "edtMascara",   "chckbxAutomatico",  "crrncedtEnviaMinuto", "dtedtDataBase", "edtCaminhoFTP",
        "btbtnCriarPasta", "btnOpcoes", "btnHistorico", "btnSubir", "chckbxSessao"};
    auto window = MakeWindow();
    window->show();
    window->activateWindow();
    // Key focus belongs to the active window; before that, QApplication::focusWidget() may be null
    // and the key presses would have no target.
    ASSERT_TRUE(ProcessEventsUntil([&] { return QApplication::activeWindow() == window.get(); }, 10s));
    // The buttons a connection enables take part too.
    for (const char* button : {"btbtnEnvia", "btbtnApaga", "btbtnBaixa", "btnSubir"})
        Find(*window, button)->setEnabled(true);

    for (const Qt::KeyboardModifier direction : {Qt::NoModifier, Qt::ShiftModifier}) {
        SCOPED_TRACE(direction == Qt::NoModifier ? "Tab" : "Shift+Tab");
        Find(*window, "btbtnConecta")->setFocus(Qt::OtherFocusReason);
        // The start counts as the first entry. Collecting stops at 45 entries, which is twice the
        // 22 controls plus the first one again; the limit of 200 steps ends the loop if the focus
        // gets stuck.
        std::vector<std::string> seen {TableControl(QApplication::focusWidget())};
        // Twice round and a step, counting a compound field's parts once.
        for (int step = 0; step < 200 && seen.size() <= 2 * cycle.size(); ++step) {
            QTest::keyClick(QApplication::focusWidget(), direction == Qt::NoModifier ? Qt::Key_Tab : Qt::Key_Backtab,
                            direction);
            // A compound field can take several presses. Its parts give the same name, and a name
            // equal to the last one is not added again.
            const std::string now = TableControl(QApplication::focusWidget());
            if (now != seen.back())
                seen.push_back(now);
        }
        // Going backwards also starts at Conectar, so only what follows it is reversed: Conectar,
        // chckbxSessao, btnSubir and so on down to btbtnEnvia.
        std::vector<std::string> round = cycle;
        if (direction == Qt::ShiftModifier)
            std::reverse(round.begin() + 1, round.end());
        std::vector<std::string> expected = round;
        expected.insert(expected.end(), round.begin(), round.end());
        expected.push_back(round.front());
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
