#pragma once

// A scripted FTP server on 127.0.0.1 for protocol tests. It listens on a free port and plays, on its
// own thread and in order, the steps a test adds: greet a new control connection, expect an exact
// command line and answer it, answer PASV with a data listener of its own or PORT by connecting
// to the client, send or receive bytes on the data connection, stay silent, close. Every command
// line received is recorded exactly as it came (only its CR LF cut), also the unexpected ones.
//
//     ScriptedFtpServer server;
//     server.GreetAndLogin("bob", "secret")
//         .Passive()
//         .Expect("RETR a b.txt", "150 Opening")
//         .SendData("hello")
//         .Reply("226 Done");
//     ... the client connects to 127.0.0.1:server.Port(), retrieves, disconnects ...
//     EXPECT_TRUE(server.Finished());
//
// Add every step before the client acts on it. A script fails when a command differs from the one
// expected, when a command arrives after the last step, or when a wait sees no progress for
// StepLimit; the server then closes every socket at once, so a client under test never waits for
// it. The destructor stops the thread and closes everything; a failure that no Finished() reported
// fails the test there.

#include "support/ScriptEngine.h"

#include <openssl/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

class ScriptedFtpServer {
public:
    static constexpr std::chrono::milliseconds StepLimit {10000};

    ScriptedFtpServer();
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    int Port() const { return engine_.Port(); }

    // ---- Control connection steps. A reply is sent followed by CR LF; an empty reply sends nothing.
    // Several lines go in one reply joined by CR LF ("220-Hello\r\n220 Ready").

    // Accepts the next control connection (once the client has closed the one before) and sends the reply.
    ScriptedFtpServer& Greet(const std::string& reply = "220 Scripted FTP server ready.");
    // Greet, then the default login: USER (331), PASS (230), TYPE I (200), SYST (215 UNIX Type: L8).
    ScriptedFtpServer& GreetAndLogin(const std::string& user = "user", const std::string& password = "secret");
    // Features a server may list without MLST: a remote client keeps listing by NLST.
    static constexpr const char* kFeaturesWithoutMlst = "211-Features:\r\n SIZE\r\n REST STREAM\r\n211 End";
    // Expects FEAT, which the remote client sends after the login, and answers it.
    ScriptedFtpServer& Features(const std::string& reply = kFeaturesWithoutMlst);
    // ---- TLS (AUTH TLS). The context is the server's (NewServerTlsContext) and must outlive the
    // server's steps.

    // Greet, AUTH TLS (234, handshake), USER (331), PASS (230), ProtectData, TYPE I, SYST.
    ScriptedFtpServer& GreetAndLoginTls(SSL_CTX* context, const std::string& user = "user",
                                        const std::string& password = "secret");
    // Expects AUTH TLS, sends the reply, then runs the server's handshake on the control connection,
    // which carries every later command and reply.
    ScriptedFtpServer& StartTls(SSL_CTX* context, const std::string& reply = "234 AUTH TLS successful.");
    // Expects AUTH TLS and sends 234, then the client must abort the handshake and close the
    // control connection without sending one byte more.
    ScriptedFtpServer& StartTlsRefused(SSL_CTX* context);
    // Expects PBSZ 0 and PROT P (200 each). From then on every data connection runs TLS and must
    // resume the control connection's session, or the script fails (servers refuse it too).
    ScriptedFtpServer& ProtectData(SSL_CTX* context);

    // Reads one command line, which must equal `command` exactly, then sends the reply.
    ScriptedFtpServer& Expect(const std::string& command, const std::string& reply = std::string());
    // Sends without waiting for a command.
    ScriptedFtpServer& Reply(const std::string& reply);
    // Sends the line (with CR LF) again and again until the client closes the control connection.
    ScriptedFtpServer& ReplyForever(const std::string& line);
    // Does nothing for the duration: what the client sends meanwhile waits for the next step.
    ScriptedFtpServer& Pause(std::chrono::milliseconds duration);
    // Answers nothing more; lines that arrive are recorded, not failures. Ends when the client closes.
    ScriptedFtpServer& StaySilent();
    ScriptedFtpServer& CloseControl();
    // Plays nothing more until Release(): a client waiting for the next reply is held there while
    // the test looks at it. Fails when not released within StepLimit.
    ScriptedFtpServer& Hold();
    // Lets the script go on past one Hold.
    void Release();
    // True while the script stands at a Hold.
    bool Holding() const;

    // ---- Data connection. "{port}" in a PASV reply becomes the data port as "high,low".

    // Expects PASV, opens a data listener on 127.0.0.1 and answers with the reply.
    ScriptedFtpServer& Passive(const std::string& reply = "227 Entering Passive Mode (127,0,0,1,{port}).");
    // The same, but nothing listens on the port named: a connect to it is refused.
    ScriptedFtpServer& PassiveRefusing(const std::string& reply = "227 Entering Passive Mode (127,0,0,1,{port}).");
    // Expects a PORT command, answers with the reply, and makes the data steps connect from
    // 127.0.0.1 to the address it names.
    ScriptedFtpServer& Active(const std::string& reply = "200 PORT command successful.");
    // Connects to the PORT address from another loopback address (such as 127.0.0.2) and waits
    // until the client closes that connection without a byte; fails when it takes it.
    ScriptedFtpServer& IntrudeData(const std::string& fromAddress);
    // Opens the data connection (accepts it, or connects after PORT), sends the bytes (the client
    // may close early) and closes it.
    ScriptedFtpServer& SendData(const std::string& bytes);
    // The same, but under TLS the data connection ends without close_notify, as if cut.
    ScriptedFtpServer& SendDataCut(const std::string& bytes);
    // Opens the data connection and sends the unit again and again until the client closes it.
    ScriptedFtpServer& SendDataForever(const std::string& unit);
    // Opens the data connection and reads until the client closes it; the bytes join Uploads().
    ScriptedFtpServer& ReceiveData();
    // Opens the data connection, sends the bytes, then stalls: neither sends, reads nor closes
    // until the client closes the data connection or sends on the control connection.
    ScriptedFtpServer& SendDataAndStall(const std::string& bytes);
    // Opens the data connection and stalls at once, reading nothing: an upload cannot progress.
    ScriptedFtpServer& AcceptDataAndStall();
    // Opens the data connection, reads `count` bytes of an upload (they join Uploads()), then
    // stalls as above: an upload under way that progresses no further.
    ScriptedFtpServer& ReceiveDataAndStall(size_t count);
    // Opens the data connection and resets it at once (an abortive close): a transfer breaks.
    ScriptedFtpServer& ResetData();
    // Opens the data connection, reads `count` bytes of an upload (they join Uploads()), then
    // resets it, read or not what the client sent after them: the upload breaks.
    ScriptedFtpServer& ReceiveDataAndReset(size_t count);

    // ---- Outcome
    // Success once every step was played and the client closed the control connection, failure
    // (with the reasons) when the script failed or did not end within the limit.
    ::testing::AssertionResult Finished(std::chrono::milliseconds limit = StepLimit);
    // Every command line received, in order, over all control connections.
    std::vector<std::string> Commands() const;
    // The bytes of each ReceiveData step, in order.
    std::vector<std::string> Uploads() const;

private:
    class Session;

    ScriptedFtpServer& Add(std::string what, std::function<void(Session&)> action);
    void RecordCommand(const std::string& line);
    void RecordUpload(const std::string& bytes);

    ScriptEngine engine_;
    std::unique_ptr<Session> session_;  // used by the engine's thread only
    bool controlOpen_ = false;          // under the engine's lock, like the two records
    bool holding_ = false;              // under the engine's lock
    int releases_ = 0;                  // under the engine's lock
    std::vector<std::string> commands_;
    std::vector<std::string> uploads_;
};
