#include "ConsoleTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <set>

namespace {

// What the window has painted so far: on the offscreen platform, a screen grab of a window reads
// its backing store, which only the window's own painting fills (grab() would paint anew).
QImage Painted(const QWidget& window)
{
    return window.screen()->grabWindow(window.windowHandle()->winId()).toImage();
}

QImage PartOf(const QImage& image, const QWidget& window, const QWidget& control)
{
    return image.copy(QRect(control.mapTo(&window, QPoint(0, 0)), control.size()));
}

// A drawn control has a frame, a text or a picture: more than one colour.
bool Drawn(const QImage& part)
{
    std::set<QRgb> colours;
    for (int y = 0; y < part.height() && colours.size() < 2; ++y)
        for (int x = 0; x < part.width() && colours.size() < 2; ++x)
            colours.insert(part.pixel(x, y));
    return colours.size() > 1;
}

TEST_F(ConsoleTest, DuringALargeUploadTheWindowPaintsAndAnswersAKeystroke)
{
    // The server reads 8 MiB a second: after the first few MiB fill the connection's buffers, the
    // client sends for seconds.
    const std::string content = BinaryContent(32 << 20);
    dir.Write("local/grande.xml", content);
    StartServer(0, 8 << 20);
    OpenWindow();
    Connect();
    Select(LocalList(), {"grande.xml"});
    const char* unchanged[] = {"btbtnConecta", "btbtnApaga", "btbtnBaixa", "btbtnCriarPasta",
                               "edtFTP",       "edtMascara", "edtCaminhoFTP", "DirectoryListBox1"};
    // The whole window as it stands, painted once more right now.
    window->repaint();
    const QImage before = Painted(*window);
    ASSERT_TRUE(Drawn(PartOf(before, *window, *Control("btbtnConecta"))));

    Press("btbtnEnvia");
    auto* label = Control<QLabel>("tbytes");
    // Under way: the label counts the bytes sent so far.
    ASSERT_TRUE(ProcessEventsUntil([&] { return label->text().endsWith(QStringLiteral(" bytes transferidos")); }));
    // A keystroke in a field, delivered as the system delivers one.
    QLineEdit* field = Field("edtLogin");
    const QString typed = field->text() + QLatin1Char('Z');
    QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, "Z"));
    QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Z, Qt::NoModifier, "Z"));
    QImage during;
    ASSERT_TRUE(ProcessEventsUntil([&] {
        during = Painted(*window);
        return field->text() == typed && PartOf(during, *window, *field) != PartOf(before, *window, *field);
    }));

    // All of that happened while the file was still on its way.
    EXPECT_TRUE(window->OperationRunning());
    EXPECT_LT(std::filesystem::file_size(RemoteFile("grande.xml")), content.size());
    for (const char* name : unchanged) {
        const QImage part = PartOf(during, *window, *Control(name));
        EXPECT_TRUE(Drawn(part)) << name;
        EXPECT_TRUE(part == PartOf(before, *window, *Control(name))) << name;
    }
    WaitForOperationEnd();
    EXPECT_EQ(LastLog(), "1 Arquivo(s) Enviado(s)");
    EXPECT_EQ(TempDir::Read(RemoteFile("grande.xml")), content);
    EXPECT_EQ(notifier.entryMessages, std::vector<std::string>{});
}

}  // namespace
