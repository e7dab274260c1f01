// The session below both programs: the client it sets up from the profile, the one rule for the
// remote folder at connect, the reconnect after a loss, and the journal rule around a batch. The
// headless rounds run in delivery_round_test.cpp, the window and the service in their own tests.

#include "delivery/DeliveryTestSupport.h"
#include "delivery/remote/FtpRemote.h"
#include "delivery/rules/RemoteDestination.h"
#include "delivery/session/DeliverySession.h"
#include "delivery/session/RemoteClientFor.h"
#include "ftp/ScriptedFtpTest.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Names = std::vector<std::string>;

// The commands of a scripted login, in the order the client sends them. After uses the length of
// this list to skip the login, so a change in the number of login commands has to be followed
// here.
const Names kLogin {"USER user", "PASS secret", "TYPE I", "SYST", "FEAT"};

// The address is the loopback one with the port the scripted server reports, so the server must
// exist first. User and password must agree with the USER and PASS the scripts expect. Without a
// remote path the session stays in the login folder and sends no CWD.
TDeliveryProfile ProfileFor(const ScriptedFtpServer& server, const std::string& remotePath = {})
{
    TDeliveryProfile profile;
    profile.server = "127.0.0.1:" + std::to_string(server.Port());
    profile.login = "user";
    profile.password = "secret";
    profile.remotePath = remotePath;
    return profile;
}

// Drops as many commands as start holds, without comparing them. With the five of kLogin and a
// sixth, "CWD /notas/", the result is {"CWD /notas/"}. A list shorter than start comes back whole,
// which keeps the iterator within range and shows in the failed comparison how far the login got.
Names After(const Names& all, const Names& start)
{
    return all.size() < start.size() ? all : Names(all.begin() + static_cast<long>(start.size()), all.end());
}

// Nothing connects here: the client is built and its settings are read back. The server text is
// split at the colon, so "ftp.exemplo.com.br:2121" gives the host and port 2121; without a port,
// 21 is used.
TEST(DeliverySession, TheClientIsSetUpFromTheProfileAsEveryProgramSetsItUp)
{
    const struct {
        const char* what;
        std::string server;
        TIdTLSMode mode;
        std::string pin;
        // A fingerprint accepted for one connect goes beside the authorities or in place of the
        // pin. With no pin, "CC:DD" ends up in TrustedOnce; with the pin "AA:BB" set, "CC:DD"
        // takes over Pin for that client and TrustedOnce stays empty, so the old pin no longer
        // counts.
        std::string once;
        std::optional<int32_t> readTimeLimit;
        int32_t port;
        TIdTLSTrust trust;  // what the next connect trusts
        int32_t readTimeout;
    } cases[] = {
        {"plain FTP", "ftp.exemplo.com.br", tmOff, "", "", std::nullopt, 21, {"", "", ""}, 60000},
        {"a port, TLS, a shorter limit", "ftp.exemplo.com.br:2121", tmRequired, "", "", 1500, 2121, {"", "", ""}, 1500},
        {"a pin", "ftp.exemplo.com.br", tmRequired, "AA:BB", "", std::nullopt, 21, {"", "AA:BB", ""}, 60000},
        {"once, besides the authorities", "ftp.exemplo.com.br", tmWhenOffered, "", "CC:DD", std::nullopt, 21,
         {"", "", "CC:DD"}, 60000},
        {"once, in place of the pin", "ftp.exemplo.com.br", tmRequired, "AA:BB", "CC:DD", std::nullopt, 21,
         {"", "CC:DD", ""}, 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDeliveryProfile profile;
        profile.server = c.server;
        profile.login = "remessa";
        profile.password = "s3nha";
        profile.tlsMode = c.mode;
        profile.certificatePin = c.pin;
        const std::unique_ptr<TRemoteClient> client = RemoteClientFor(profile, c.once, c.readTimeLimit);
        const TRemoteAccount account = client->Account();
        EXPECT_EQ(account.host, "ftp.exemplo.com.br");
        EXPECT_EQ(account.port, c.port);
        EXPECT_EQ(account.user, "remessa");
        EXPECT_EQ(account.password, "s3nha");
        TIdFTP& ftp = dynamic_cast<TFtpRemote&>(*client).Ftp();
        EXPECT_EQ(ftp.ReadTimeout(), c.readTimeout);
        EXPECT_EQ(ftp.SendBufferSize(), 65536);
        EXPECT_EQ(ftp.RecvBufferSize(), 65536);
        EXPECT_TRUE(ftp.Passive());
        EXPECT_EQ(ftp.TLSMode(), c.mode);
        EXPECT_EQ(ftp.TLSTrust().CAFile, c.trust.CAFile);
        EXPECT_EQ(ftp.TLSTrust().Pin, c.trust.Pin);
        EXPECT_EQ(ftp.TLSTrust().TrustedOnce, c.trust.TrustedOnce);
    }
    TDeliveryProfile badPort;
    badPort.server = "ftp.exemplo.com.br:porta";
    // The port is read while the client is being built, so one that is not a number fails before
    // any connection is tried. The message quotes just the part after the colon. FailureOf gives
    // the class and the message as one text, or "no exception".
    EXPECT_EQ(FailureOf([&] { RemoteClientFor(badPort, "", std::nullopt); }),
              "Exception: Porta inválida no servidor FTP: \"porta\"");
}

// Both programs go into the remote folder the same way: a refusal is passed over, anything else
// fails the connect and leaves the session disconnected.
TEST(DeliverySession, ConnectGoesIntoTheRemoteFolderByOneRule)
{
    const struct {
        const char* what;
        std::string remotePath;
        std::function<void(ScriptedFtpServer&)> script;  // after the login
        std::string failure;  // empty: connected
        Names commands;       // after the login
    } cases[] = {
        {"no remote folder: the login folder", " ", nullptr, "", {}},
        {"the folder, trimmed", " /notas/ ", [](ScriptedFtpServer& s) { s.Expect("CWD /notas/", "250 Ok."); }, "",
         {"CWD /notas/"}},
        {"refused: the login folder stays in view", "/falta/",
         [](ScriptedFtpServer& s) { s.Expect("CWD /falta/", "550 No such file or directory."); }, "",
         {"CWD /falta/"}},
        {"the server closes the session", "/notas/",
         [](ScriptedFtpServer& s) { s.Expect("CWD /notas/", "421 Timeout.").CloseControl(); },
         "EIdProtocolReplyError(421): Timeout.\r\n", {"CWD /notas/"}},
        {"the connection drops", "/notas/", [](ScriptedFtpServer& s) { s.Expect("CWD /notas/").CloseControl(); },
         "EIdConnClosedGracefully: Connection Closed Gracefully.", {"CWD /notas/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir data;
        ScriptedFtpServer server;
        server.GreetAndLogin().Features();
        if (c.script)
            c.script(server);
        TDeliverySession session(ProfileFor(server, c.remotePath), {data.File("entregas.sqlite"), kReadTimeout});

        EXPECT_EQ(FailureOf([&] { session.Connect(); }), c.failure.empty() ? "no exception" : c.failure);
        // A 550 to CWD still counts as connected, while the 421 and the dropped connection must
        // leave the session disconnected, although the login itself had succeeded.
        EXPECT_EQ(session.IsConnected(), c.failure.empty());
        session.Disconnect();
        EXPECT_TRUE(server.Finished());
        EXPECT_EQ(After(server.Commands(), kLogin), c.commands);
    }
}

// EnsureConnected asks with NOOP. A 200 leaves the connection as it is; the 421 followed by the
// close makes the session log in again and repeat its CWD, so that relative names keep meaning the
// same folder.
TEST(DeliverySession, ConnectsAnewOnlyWhenTheServerNoLongerAnswers)
{
    TempDir data;
    ScriptedFtpServer server;
    // The server repeats the password in its welcome: it never shows.
    server.Greet("220-Ola user/secret\r\n220 Pronto.")
        .Expect("USER user", "331 Password required.")
        .Expect("PASS secret", "230 Logged in.")
        .Expect("TYPE I", "200 Type set to I.")
        .Expect("SYST", "215 UNIX Type: L8")
        .Features()
        .Expect("CWD /notas/", "250 Ok.")
        .Expect("NOOP", "200 NOOP ok.")
        .Expect("NOOP", "421 Timeout.")
        .CloseControl()
        .GreetAndLogin().Features()
        .Expect("CWD /notas/", "250 Ok.");
    TDeliverySession session(ProfileFor(server, "/notas/"), {data.File("entregas.sqlite"), kReadTimeout});

    EXPECT_EQ(session.Connect().greeting, (Names {"Ola user/****", "Pronto."}));
    session.EnsureConnected();  // still there: nothing more
    session.EnsureConnected();  // gone: a new connection, into the folder again
    EXPECT_TRUE(session.IsConnected());
    session.Disconnect();
    EXPECT_TRUE(server.Finished());
    const Names intoFolder {"USER user", "PASS secret", "TYPE I", "SYST", "FEAT", "CWD /notas/"};
    Names expected = intoFolder;
    // Six commands for the first connect, two NOOPs and the same six again make fourteen. A
    // further NOOP or a second CWD on the first connection would break the equality.
    expected.insert(expected.end(), {"NOOP", "NOOP"});
    expected.insert(expected.end(), intoFolder.begin(), intoFolder.end());
    EXPECT_EQ(server.Commands(), expected);
}

// What the journal rule tells around a batch, and when: a damaged journal set aside before it, a
// journal that cannot be opened after it (the files went), or before anything goes with somente
// novos.
TEST(DeliverySession, TheJournalRuleAroundABatch)
{
    const struct {
        const char* what;
        // Runs while the session's arguments are built, so whatever stands in the way is there
        // before the session touches the path. In the first case the folder "j" does not exist
        // yet, and no warning about it is expected.
        std::function<std::string(TempDir&)> journal;  // prepares the data folder, returns the path
        bool onlyNew;
        bool sent;
        Names lines;  // what the report heard; "...": the line starts so
        TAfterDelivery after = TAfterDelivery::Keep;
    } cases[] = {
        {"open", [](TempDir& data) { return data.File("j/entregas.sqlite"); }, true, true,
         {"started 1/1 a.xml 3", "done a.xml", "log 1 Arquivo(s) Enviado(s)"}},
        {"cannot be opened: sent, then said", [](TempDir& data) {
             // A plain file called "bloqueado" stands where a folder is needed, so creating the
             // folder below it fails with ENOTDIR, which the report words as "não é uma pasta".
             // Unlike a missing permission, this also stops a test run as root.
             data.Write("bloqueado", "a file where the journal's folder would go");
             return data.File("bloqueado/remessor/entregas.sqlite");
         },
         false, true,
         {"started 1/1 a.xml 3", "done a.xml", "log 1 Arquivo(s) Enviado(s)",
          "journal unavailable: não é uma pasta (..."}},
        {"cannot be opened, somente novos: nothing goes", [](TempDir& data) {
             // The same obstacle now stops the batch: somente novos needs the journal to tell what
             // was already delivered, so the failure comes before PASV and the report hears
             // nothing.
             data.Write("bloqueado", "a file where the journal's folder would go");
             return data.File("bloqueado/remessor/entregas.sqlite");
         },
         true, false, {}},
        // Only a recorded delivery may be moved or removed; sent unrecorded, it would go again every batch.
        {"cannot be opened, apos_envio: nothing goes", [](TempDir& data) {
             // Here onlyNew is off, so it is the Remove setting alone that makes the journal a
             // condition of sending.
             data.Write("bloqueado", "a file where the journal's folder would go");
             return data.File("bloqueado/remessor/entregas.sqlite");
         },
         false, false, {}, TAfterDelivery::Remove},
        {"damaged: set aside first", [](TempDir& data) {
             // These bytes lack the header of an SQLite file, hence the "file is not a database"
             // in the report. The batch still goes through with somente novos, because the damaged
             // file is out of the way before the journal is needed.
             data.Write("entregas.sqlite", std::string(5000, '#'));
             return data.File("entregas.sqlite");
         },
         true, true,
         {"journal set aside: O registro de entregas estava danificado (file is not a database) e foi guardado "
          "como ...",
          "started 1/1 a.xml 3", "done a.xml", "log 1 Arquivo(s) Enviado(s)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        TempDir data;
        local.Write("a.xml", "abc");
        ScriptedFtpServer server;
        server.GreetAndLogin().Features();
        if (c.sent) {
            server.Passive().Expect("STOR a.xml", "150 Ok to send data.").ReceiveData().Reply("226 Done.");
            if (c.onlyNew)
                server.Expect("SIZE a.xml", "213 3");
        }
        TDeliveryProfile profile = ProfileFor(server);
        profile.onlyNew = c.onlyNew;
        profile.afterDelivery = c.after;
        TDeliverySession session(profile, {c.journal(data), kReadTimeout});
        session.Connect();
        TSendRequest request;
        request.folder = local.Path();
        request.entries = {{"a.xml", true}};
        request.relist = false;
        RecordingReport report;

        const std::string failure = FailureOf([&] { session.SendBatch(request, report); });
        // Searching with rfind at position 0 matches only at the start, so this tests a prefix.
        // What follows the opening parenthesis is left open.
        EXPECT_EQ(failure.rfind(c.sent ? "no exception" : "EIdException: Registro de entregas indisponível (", 0), 0u)
            << failure;
        const Names lines = report.Lines();
        ASSERT_EQ(lines.size(), c.lines.size()) << ::testing::PrintToString(lines);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& expected = c.lines[i];
            // The three dots are cut off and the rest is compared as a prefix: "journal
            // unavailable: não é uma pasta (..." accepts whatever follows the parenthesis.
            if (expected.ends_with("..."))
                EXPECT_EQ(lines[i].rfind(expected.substr(0, expected.size() - 3), 0), 0u) << lines[i];
            else
                EXPECT_EQ(lines[i], expected);
        }
        EXPECT_TRUE(std::filesystem::exists(local.File("a.xml")));  // kept, or never sent
        session.Disconnect();
        EXPECT_TRUE(server.Finished());
    }
}

}  // namespace

namespace {

// A remote path without its "/" that names a folder means that folder: the files go into it under
// their own names. Nothing is asked when the path ends in "/" or the connect opened that folder.
TEST(DeliverySession, ABatchGoesIntoTheFolderTheRemotePathNames)
{
    const struct {
        const char* what;
        std::string atConnect;  // the remote path the connect goes into
        std::string atSend;
        std::function<void(ScriptedFtpServer&)> connect;  // after the login
        // A remote path without a final "/" is ambiguous, since "lote" may be a folder or the
        // beginning of a name, and the server has to tell. Empty where the answer is known
        // beforehand.
        Names probe;          // what the batch asks before its upload
        // Relative to the folder on view: after the connect has gone into "entrada/", the upload
        // is "a.xml", since "entrada/a.xml" would mean a second entrada inside the first. An
        // absolute path keeps its folder and gives "/lote/a.xml" even when that folder is already
        // open.
        std::string stored;   // the upload's remote name
        std::string destination;  // as the report heard it
        std::function<void(ScriptedFtpServer&)> script;
    } cases[] = {
        {"ending in /: as typed, nothing asked", "", "/notas/", nullptr, {}, "/notas/a.xml", "/notas/a.xml", nullptr},
        {"the folder the connect opened", " lote ", "lote",
         [](ScriptedFtpServer& s) { s.Expect("CWD lote", "250 Ok."); }, {}, "a.xml", "a.xml", nullptr},
        {"the relative folder the connect opened, named with its /: not a folder inside it", "entrada/",
         "entrada/", [](ScriptedFtpServer& s) { s.Expect("CWD entrada/", "250 Ok."); }, {}, "a.xml", "a.xml",
         nullptr},
        {"the absolute folder the connect opened", "/lote", "/lote",
         [](ScriptedFtpServer& s) { s.Expect("CWD /lote", "250 Ok."); }, {}, "/lote/a.xml", "/lote/a.xml", nullptr},
        {"made after the connect (Criar)", "lote", "lote",
         [](ScriptedFtpServer& s) { s.Expect("CWD lote", "550 No such file or directory."); },
         {"PWD", "CWD lote", "CWD /"}, "lote/a.xml", "lote/a.xml",
         [](ScriptedFtpServer& s) {
             // PWD comes first to give a way back: CWD lote proves that the folder exists but also
             // moves into it, and CWD / returns to the folder PWD named. From there the upload's
             // name has to carry the folder, "lote/a.xml".
             s.Expect("PWD", "257 \"/\" is the current directory.")
                 .Expect("CWD lote", "250 Ok.")
                 .Expect("CWD /", "250 Ok.");
         }},
        {"no such folder: the beginning of the name, as before", "", "lote-", nullptr, {"PWD", "CWD lote-"},
         "lote-a.xml", "lote-a.xml",
         [](ScriptedFtpServer& s) {
             // The refused CWD moved nowhere, so no return is needed, and the text is put before
             // the name as typed: "lote-" and "a.xml" give "lote-a.xml".
             s.Expect("PWD", "257 \"/\" is the current directory.").Expect("CWD lote-", "550 No such folder.");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        TempDir data;
        local.Write("a.xml", "abc");
        ScriptedFtpServer server;
        server.GreetAndLogin().Features();
        if (c.connect)
            c.connect(server);
        if (c.script)
            c.script(server);
        server.Passive().Expect("STOR " + c.stored, "150 Ok to send data.").ReceiveData().Reply("226 Done.");
        TDeliverySession session(ProfileFor(server, c.atConnect), {data.File("entregas.sqlite"), kReadTimeout});
        session.Connect();
        // Taken between connect and batch, so that After leaves out the login and the connect's
        // own CWD and shows just what the batch sent.
        const Names connected = server.Commands();
        TSendRequest request;
        request.folder = local.Path();
        request.entries = {{"a.xml", true}};
        request.remotePath = c.atSend;
        request.relist = false;
        struct : RecordingReport {
            void FileDestination(const std::string& name, const std::string& remoteName) override
            {
                destinations.push_back(name + " -> " + remoteName);
            }
            Names destinations;
        } report;

        const TBatchResult result = session.SendBatch(request, report);
        EXPECT_EQ(result.done, 1);
        EXPECT_EQ(report.destinations, Names {"a.xml -> " + c.destination});
        Names expected = c.probe;
        // For the folder made after the connect this gives PWD, CWD lote, CWD /, PASV, STOR
        // lote/a.xml; an unneeded question would lengthen the list and fail the case.
        expected.insert(expected.end(), {"PASV", "STOR " + c.stored});
        EXPECT_EQ(After(server.Commands(), connected), expected);
        session.Disconnect();
        EXPECT_TRUE(server.Finished());
    }
}

// The log names a relative destination under the folder on view.
TEST(DeliverySession, TheDestinationShownIsUnderTheFolderOnView)
{
    const struct {
        // An absolute remote name is shown as it stands; a relative one is joined to the folder
        // with a single slash, also below "/". With an empty folder the relative name is shown
        // alone.
        std::string folder, remoteName, shown;
    } cases[] = {
        {"/", "a.xml", "/a.xml"},
        {"/lote", "a.xml", "/lote/a.xml"},
        {"/raiz", "lote/a.xml", "/raiz/lote/a.xml"},
        {"/raiz", "/notas/a.xml", "/notas/a.xml"},
        {"", "lote-a.xml", "lote-a.xml"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShownDestination(c.folder, c.remoteName), c.shown) << c.folder << " " << c.remoteName;
}

}  // namespace
