#pragma once

// A scripted FTP server on 127.0.0.1 for protocol tests. It listens on a free port and plays, on its
// own thread and in order, the steps a test adds: greet a new control connection, expect an exact
// command line and answer it, answer PASV with a data listener of its own, send or receive bytes on
// the data connection, stay silent, close. Every command line received is recorded exactly as it
// came (only its CR LF cut), also the unexpected ones.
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

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedFtpServer {
public:
    static constexpr std::chrono::milliseconds StepLimit {10000};

    ScriptedFtpServer();
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    int Port() const { return port_; }

    // ---- Control connection steps. A reply is sent followed by CR LF; an empty reply sends nothing.
    // Several lines go in one reply joined by CR LF ("220-Hello\r\n220 Ready").

    // Accepts the next control connection (once the client has closed the one before) and sends the reply.
    ScriptedFtpServer& Greet(const std::string& reply = "220 Scripted FTP server ready.");
    // Greet, then the default login: USER (331), PASS (230), TYPE I (200), SYST (215 UNIX Type: L8).
    ScriptedFtpServer& GreetAndLogin(const std::string& user = "user", const std::string& password = "secret");
    // Reads one command line, which must equal `command` exactly, then sends the reply.
    ScriptedFtpServer& Expect(const std::string& command, const std::string& reply = std::string());
    // Sends without waiting for a command.
    ScriptedFtpServer& Reply(const std::string& reply);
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
    // Accepts the data connection, sends the bytes (the client may close early) and closes it.
    ScriptedFtpServer& SendData(const std::string& bytes);
    // Accepts the data connection and reads until the client closes it; the bytes join Uploads().
    ScriptedFtpServer& ReceiveData();
    // Accepts the data connection, sends the bytes, then stalls: neither sends, reads nor closes
    // until the client closes the data connection or sends on the control connection.
    ScriptedFtpServer& SendDataAndStall(const std::string& bytes);
    // Accepts the data connection and stalls at once, reading nothing: an upload cannot progress.
    ScriptedFtpServer& AcceptDataAndStall();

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
    using Action = std::function<void(Session&)>;
    struct Step {
        std::string what;
        Action action;
    };

    ScriptedFtpServer& Add(std::string what, Action action);
    void Run();
    // Waits for a step beyond `next` while watching the control connection; false when stopping.
    bool WaitForStep(Session& session, size_t next);
    void RecordCommand(const std::string& line);
    void RecordUpload(const std::string& bytes);
    void Fail(const std::string& reason);

    int listener_ = -1;
    int port_ = 0;
    int stopFd_ = -1;   // readable once the server is being destroyed
    int addedFd_ = -1;  // readable after a step was added
    int releaseFd_ = -1;  // readable after Release()
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Step> steps_;
    size_t played_ = 0;
    bool controlOpen_ = false;
    bool holding_ = false;
    int releases_ = 0;
    std::vector<std::string> commands_;
    std::vector<std::string> uploads_;
    std::string failure_;
    std::string failureReported_;  // the failure that Finished() returned
    std::thread thread_;
};
