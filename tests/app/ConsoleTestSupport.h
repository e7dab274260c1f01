#pragma once

// The transfer console's tests drive a real window as the operator would: fields filled by name,
// buttons clicked, list entries selected and double-clicked with the mouse, the timer's tick called
// directly. The FTP work runs on the client's own thread, so each of these waits, with the window
// handling its events, until the operation has shown its result. Failures land in a recording
// notifier; the local folder and the server's root are test folders.

#include "AppTestSupport.h"
#include "ListTestSupport.h"
#include "app/DateEdit.h"
#include "app/DirectoryEdit.h"
#include "app/U_ftp.h"
#include "support/PyFtpServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTime>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <vector>

template <typename T = QWidget>
T* FindControl(const QObject& root, const char* name)
{
    T* found = root.findChild<T*>(QLatin1String(name));
    if (!found)
        throw std::runtime_error(std::string("no control named ") + name);
    return found;
}

// Every byte value, line ends of both kinds and a block size that no buffer divides evenly:
// a transfer that is not binary, or loses or repeats a block, changes it.
inline std::string BinaryContent(size_t size, unsigned seed = 1)
{
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(i % 7 == 0 ? "\r\n\0\x1a\xff"[i % 5] : state >> 24);
    }
    return bytes;
}

// The date field's text for a day counted from today.
inline QString DayText(int fromToday)
{
    return QDate::currentDate().addDays(fromToday).toString(QStringLiteral("dd/MM/yyyy"));
}

// Waits until the peer of this process's TCP connection to 127.0.0.1:port has closed its side;
// false when no such connection exists or nothing closed within the limit.
inline bool WaitForPeerClose(int port, std::chrono::milliseconds limit)
{
    for (int fd = 0; fd < 4096; ++fd) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
            continue;
        sockaddr_in peer {};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        pollfd wait {fd, POLLRDHUP, 0};
        return ::poll(&wait, 1, static_cast<int>(limit.count())) == 1;
    }
    return false;
}

class ConsoleTest : public testing::Test {
protected:
    // The looks of the connection, as Look() shows them.
    static constexpr const char* kDisconnectedLook = "Conectar enviar:0 apagar:0 baixar:0 automatico:1 minutos:1";
    static constexpr const char* kConnectedLook = "Desconectar enviar:1 apagar:1 baixar:1 automatico:0 minutos:0";

    ConsoleTest()
    {
        std::filesystem::create_directories(local);
        std::filesystem::create_directories(remote);
    }

    // A shown window on the local folder with the mask "*.*".
    void OpenWindow(std::optional<int32_t> readTimeLimit = {})
    {
        TF_FTPSetup setup;
        setup.settingsPath = dir.File("ConfigFTP.ini");
        setup.notifier = &notifier;
        setup.notificationArea = [] { return false; };
        setup.readTimeLimit = readTimeLimit;
        setup.logLines = logLines;
        setup.chooseExportFile = chooseExportFile;
        window = std::make_unique<TF_FTP>(std::move(setup));
        QObject::connect(window.get(), &TF_FTP::Closed, [this] { ++closedSignals; });
        window->show();
        Control<TDirectoryEdit>("drctredtPadrao")->SetText(QString::fromStdString(local));
        Field("edtMascara")->setText(QStringLiteral("*.*"));
    }

    void StartServer(int idleSeconds = 0, int64_t uploadBytesPerSecond = 0)
    {
        server = std::make_unique<PyFtpServer>(remote, "remessor", "s3cret pass", idleSeconds, uploadBytesPerSecond);
    }

    void FillAccount(const std::string& address, const std::string& user, const std::string& password)
    {
        Field("edtFTP")->setText(QString::fromStdString(address));
        Field("edtLogin")->setText(QString::fromStdString(user));
        Field("edtSenha")->setText(QString::fromStdString(password));
    }
    void FillAccount(const PyFtpServer& ftp)
    {
        FillAccount("127.0.0.1:" + std::to_string(ftp.Port()), ftp.User(), ftp.Password());
    }
    void FillAccount(const ScriptedFtpServer& ftp)
    {
        FillAccount("127.0.0.1:" + std::to_string(ftp.Port()), "user", "secret");
    }

    // Fills the account of the pyftpdlib server and clicks "Conectar".
    void Connect(const std::string& remotePath = {})
    {
        FillAccount(*server);
        Field("edtCaminhoFTP")->setText(QString::fromStdString(remotePath));
        Click("btbtnConecta");
    }

    template <typename T = QWidget>
    T* Control(const char* name) const
    {
        return FindControl<T>(*window, name);
    }
    QLineEdit* Field(const char* name) const { return Control<QLineEdit>(name); }
    TListBox* RemoteList() const { return Control<TListBox>("ListBox1"); }
    TListBox* LocalList() const { return Control<TListBox>("FileListBox1"); }
    // Clicks a button and waits for the operation it starts to show its result.
    void Click(const char* button) const
    {
        Press(button);
        WaitForOperationEnd();
    }
    // Clicks a button and returns at once, the operation (if any) still under way.
    void Press(const char* button) const { Control<QPushButton>(button)->click(); }
    // One tick of the automatic mode, waited for.
    void Tick() const
    {
        window->Timer1Timer();
        WaitForOperationEnd();
    }
    void WaitForOperationEnd() const
    {
        ASSERT_TRUE(ProcessEventsUntil([this] { return !window->OperationRunning(); }))
            << "the operation did not end";
    }
    void SetBaseDate(const QString& text) const { Control<TDateEdit>("dtedtDataBase")->SetText(text); }

    std::vector<std::string> Remote() const { return ListNames(RemoteList()); }
    // The same sorted: the list keeps the server's order, and pyftpdlib's MLSD gives the folder's own.
    std::vector<std::string> SortedRemote() const
    {
        std::vector<std::string> names = Remote();
        std::sort(names.begin(), names.end());
        return names;
    }
    // The entries of the remote list marked as folders.
    std::vector<std::string> RemoteFolders() const { return FolderNames(RemoteList()); }
    std::vector<std::string> Local() const { return ListNames(LocalList()); }
    std::vector<std::string> Log() const
    {
        const QString text = Control<QPlainTextEdit>("Memo1")->toPlainText();
        std::vector<std::string> lines;
        if (!text.isEmpty())
            for (const QString& line : text.split(QLatin1Char('\n')))
                lines.push_back(line.toStdString());
        return lines;
    }
    std::string LastLog() const
    {
        const auto lines = Log();
        return lines.empty() ? std::string() : lines.back();
    }
    // The log with the time that begins each line of a batch ("15:04:12 a.xml enviado") cut off.
    std::vector<std::string> LogWithoutTimes() const
    {
        std::vector<std::string> lines = Log();
        for (std::string& line : lines)
            if (IsBatchTime(line))
                line.erase(0, 9);
        return lines;
    }
    static bool IsBatchTime(const std::string& line)
    {
        return line.size() > 9 && QTime::fromString(QString::fromStdString(line.substr(0, 8)), "HH:mm:ss").isValid() &&
               line[8] == ' ';
    }

    // The caption of the connect button and whether each control of the two looks is enabled.
    std::string Look() const
    {
        const auto on = [this](const char* name) { return Control(name)->isEnabled() ? "1" : "0"; };
        // The caption without its mnemonic's mark.
        return Control<QPushButton>("btbtnConecta")->text().remove(QLatin1Char('&')).toStdString() + " enviar:" + on("btbtnEnvia") +
               " apagar:" + on("btbtnApaga") + " baixar:" + on("btbtnBaixa") + " automatico:" +
               on("chckbxAutomatico") + " minutos:" + on("crrncedtEnviaMinuto");
    }

    // Selects exactly the named entries; the last one becomes the current entry.
    static void Select(TListBox* list, std::initializer_list<const char*> names)
    {
        list->clearSelection();
        for (const char* name : names)
            SetCurrentRow(list, RowNamed(list, name), QItemSelectionModel::Select);
    }
    // Double-clicks the named entry with the mouse and waits for the operation it starts.
    void DoubleClick(TListBox* list, const char* name) const
    {
        MouseDoubleClick(list, RowNamed(list, name));
        WaitForOperationEnd();
    }

    std::string LocalFile(const std::string& name) const { return local + "/" + name; }
    std::string RemoteFile(const std::string& name) const { return remote + "/" + name; }

    TempDir dir;
    ScopedConfigHome home {dir.File("config")};
    ScopedDataHome data {dir.File("data")};
    std::string local = dir.File("local");
    std::string remote = dir.File("remote");
    TRecordingNotifier notifier;
    std::unique_ptr<PyFtpServer> server;
    std::unique_ptr<TF_FTP> window;
    int closedSignals = 0;
    // Lines the window's log keeps; 0: the window's own number.
    int logLines = 0;
    // Where the history's export goes, in place of the save dialog.
    std::function<QString(QWidget*)> chooseExportFile;
};
