/*
 * Plays the server side of FTP sessions as a script, checking the client's commands word for word
 * and recording them with the uploads. The public methods run on the test's thread and just queue
 * steps; each step later runs on the engine's thread against one Session, which owns the sockets,
 * the unread input and the TLS state. A PASV or PORT step prepares the data connection, and the
 * next data step opens and uses it. What both threads look at, such as the recorded commands, the
 * hold counters and whether the control connection is open, changes under the engine's lock. Steps
 * have to be queued before the client sends the commands they expect, because a command that
 * arrives with no step queued fails the script.
 */
#include "support/ScriptedFtpServer.h"

#include "support/TlsServerEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

using Failure = ScriptEngine::Failure;

namespace {

// What the session tickets of each kind of connection carry.
const char kCommandOrigin[] = "control connection";
const char kDataOrigin[] = "data connection";

}  // namespace
using script::CloseFd;
using script::Visible;

// The thread's side: the sockets of the connection being played and what was read but not used.
class ScriptedFtpServer::Session {
public:
    // The session's own members need no lock: the engine's thread uses them while it runs, and the
    // destructor comes after that thread was joined.
    Session(ScriptedFtpServer& server, ScriptEngine& engine) : server_(server), engine_(engine) {}
    ~Session() { CloseAll(); }

    // ---- Control connection

    bool ControlOpen() const { return control_ >= 0; }
    int ControlFd() const { return control_; }

    void AcceptControl()
    {
        // A script may greet more than once. The earlier connection then has to end first, and a
        // whole command that still arrives on it is a failure, not input for the next one.
        while (ControlOpen()) {
            std::string line;
            if (TakeLine(line))
                throw Failure("unexpected command " + Visible(line) + " while waiting for the client to close");
            engine_.WaitFor(control_, POLLIN, "close of the previous control connection");
            ReceiveControl();
        }
        control_ = engine_.Accept(engine_.Listener(), "control connection");
        // Replies go out as they are written, not held back for an acknowledgement.
        const int on = 1;
        ::setsockopt(control_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        SetControlOpen(true);
    }

    // Takes one whole line from what was read, recording it; false when none is complete yet.
    bool TakeLine(std::string& line)
    {
        // Looks for the line feed alone, so that a line with a wrong ending is still taken. "NOOP"
        // with a bare LF keeps it, and the comparison with "NOOP" then fails and shows why.
        const size_t end = input_.find('\n');
        if (end == std::string::npos)
            return false;
        line = input_.substr(0, end + 1);
        input_.erase(0, end + 1);
        // Only a CR LF ending is cut: a bare LF stays and shows in the record.
        if (line.size() >= 2 && line[line.size() - 2] == '\r')
            line.resize(line.size() - 2);
        // Recording happens here, before a step compares the line, so Commands() also holds the
        // command that made the script fail.
        server_.RecordCommand(line);
        return true;
    }

    // Reads what is there into the pending input; at the client's close the connection is closed.
    void ReceiveControl()
    {
        if (controlTls_) {
            std::string bytes;
            try {
                bytes = controlTls_->ReadAvailable();
            } catch (const std::exception&) {
                // A broken TLS stream ends the connection, as a reset would.
            }
            // An empty result counts as the end of the stream, and so does the exception above.
            // CloseControl() clears input_, so an unfinished line is dropped with its connection.
            if (bytes.empty())
                CloseControl();
            input_ += bytes;
            return;
        }
        char block[65536];
        ssize_t count = 0;
        do {
            count = ::recv(control_, block, sizeof block, 0);
        } while (count < 0 && errno == EINTR);
        if (count > 0)
            input_.append(block, static_cast<size_t>(count));
        else
            CloseControl();
    }

    std::string ReadCommand(const std::string& expected)
    {
        std::string line;
        // Looks at the pending input before waiting: several commands may have come in one read,
        // and the socket would not report those again. Lines beyond the first stay in input_ for
        // later steps.
        while (!TakeLine(line)) {
            if (!ControlOpen())
                throw Failure("the client closed the control connection; expected " + Visible(expected));
            engine_.WaitFor(control_, POLLIN, "command " + Visible(expected));
            ReceiveControl();
        }
        return line;
    }

    // False when the client had closed the control connection.
    bool SendControl(const std::string& reply)
    {
        // An empty reply sends nothing, so a step can take a command and leave the answer to a
        // later Reply().
        if (reply.empty())
            return true;
        if (!ControlOpen())
            throw Failure("the control connection is closed; cannot reply " + Visible(reply));
        // The final CR LF is added here; a reply of several lines carries the inner ones itself.
        const std::string line = reply + "\r\n";
        if (controlTls_) {
            try {
                controlTls_->Write(line);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        }
        return engine_.SendAll(control_, line.data(), line.size(), "the client to read the control connection");
    }

    // ---- TLS: the server's handshake on the control connection, after its 234

    void StartControlTls(SSL_CTX* context)
    {
        // Bytes in input_ were already taken from the socket in clear text, ahead of the reply to
        // AUTH TLS. The client has to wait for that reply before it starts the handshake.
        if (!input_.empty())
            throw Failure("the client sent " + Visible(input_) + " before the TLS handshake");
        controlTls_ = std::make_unique<TlsServerEnd>(context, control_);
        // The origin is set before the handshake, so that the session is marked with it when
        // SecureData() asks where a data connection was resumed from.
        controlTls_->SetOrigin(kCommandOrigin);
        if (!controlTls_->Accept())
            throw Failure("the TLS handshake on the control connection failed: " + controlTls_->Failure());
    }

    // The client must abort the handshake and then send nothing at all before it closes.
    void RefusedControlTls(SSL_CTX* context)
    {
        // This TLS end is a local one and does not become controlTls_: after the failed handshake
        // the loop below counts raw bytes from the socket.
        TlsServerEnd tls(context, control_);
        if (tls.Accept())
            throw Failure("the client accepted a certificate it must refuse");
        char block[4096];
        size_t after = 0;
        for (;;) {
            engine_.WaitFor(control_, POLLIN, "close of the control connection by the client");
            const ssize_t count = ::recv(control_, block, sizeof block, 0);
            if (count < 0 && errno == EINTR)
                continue;
            // An orderly close and a reset both count as the client's end.
            if (count <= 0)
                break;
            after += static_cast<size_t>(count);
        }
        // Closes before the check, so the connection is marked closed whether or not the step then
        // fails.
        CloseControl();
        if (after > 0)
            throw Failure("the client sent " + std::to_string(after) + " bytes after refusing the certificate");
    }

    // Data connections from now on run TLS, each resuming the control connection's session.
    void ProtectData(SSL_CTX* context) { dataContext_ = context; }

    // Reads and records what comes until the client closes the control connection.
    void ReadUntilControlCloses()
    {
        std::string line;
        while (ControlOpen()) {
            // Takes every complete line before waiting again, so that commands sent just before
            // the close are recorded too. The wait starts anew after each arrival, so the step
            // limit applies to the silence between them.
            while (TakeLine(line)) {
            }
            engine_.WaitFor(control_, POLLIN, "close of the control connection by the client");
            ReceiveControl();
        }
    }

    void CloseControl()
    {
        // The TLS end goes before the descriptor it works on. Protection of the data connections
        // and unread input belong to this connection too and must not leak into the next one,
        // which has to send PROT P again. An open data connection is left alone.
        controlTls_.reset();
        dataContext_ = nullptr;
        CloseFd(control_);
        input_.clear();
        SetControlOpen(false);
    }

    // ---- Data connection: accepted after PASV, connected to the client after PORT

    int OpenDataPort(bool listening)
    {
        // The latest PASV or PORT counts: this drops an earlier listener and an earlier PORT
        // address, as SetActiveAddress() drops the listener.
        CloseFd(dataListener_);
        activePort_ = 0;
        // When not listening, the socket still holds the port, so the client's connect is refused
        // and no other program can take the port meanwhile.
        dataListener_ = script::OpenLoopbackSocket(listening);
        return script::LocalPort(dataListener_);
    }

    void SetActiveAddress(const std::string& address, int port)
    {
        CloseFd(dataListener_);
        activeAddress_ = address;
        activePort_ = port;
    }

    void OpenData()
    {
        // A data connection left over from an earlier step is closed first, so that data_ is not
        // overwritten while open.
        CloseData();
        // A port other than 0 means that PORT came last, and the server connects out; otherwise it
        // accepts on the PASV listener. A client that connected before this step waits in the
        // listener's queue.
        if (activePort_ != 0) {
            data_ = script::ConnectFrom("127.0.0.1", activeAddress_, activePort_);
            activePort_ = 0;  // one data connection for each PORT
        } else {
            if (dataListener_ < 0)
                throw Failure("no PASV or PORT before the data step");
            data_ = engine_.Accept(dataListener_, "data connection");
            // One data connection for each PASV.
            CloseFd(dataListener_);
        }
        if (dataContext_)
            SecureData();
    }

    // As servers that require session reuse do: a data connection that did not resume the
    // control connection's session is refused.
    void SecureData()
    {
        dataTls_ = std::make_unique<TlsServerEnd>(dataContext_, data_);
        dataTls_->SetOrigin(kDataOrigin);
        if (!dataTls_->Accept())
            throw Failure("the TLS handshake on the data connection failed: " + dataTls_->Failure());
        // An empty origin means a full handshake with a new session. Resuming a session of an
        // earlier data connection is refused as well; the origin has to be the control connection.
        const std::string origin = dataTls_->ResumedFrom();
        if (origin != kCommandOrigin)
            throw Failure("a data connection that did not resume the control connection's TLS session (" +
                          (origin.empty() ? std::string("a new session") : "a session of the " + origin) + ")");
    }

    // Connects from another address to the PORT address; the client must close it unread.
    void Intrude(const std::string& fromAddress)
    {
        if (activePort_ == 0)
            throw Failure("no PORT before the intruding connection");
        // activePort_ is kept, so the real data connection can still follow in a later step.
        int intruder = script::ConnectFrom(fromAddress, activeAddress_, activePort_);
        char byte = 0;
        ssize_t count = 0;
        try {
            engine_.WaitFor(intruder, POLLIN, "close of the intruding connection by the client");
            count = ::recv(intruder, &byte, 1, MSG_DONTWAIT);
        } catch (...) {
            // The descriptor is a plain int without an owner, so it has to be closed by hand when
            // the wait throws, be it Failure or Stopping.
            CloseFd(intruder);
            throw;
        }
        CloseFd(intruder);
        // A count of 0 is a close and -1 a reset; both mean that the client sent nothing. One byte
        // is enough to prove the opposite.
        if (count > 0)
            throw Failure("the client sent data to a connection from " + fromAddress);
    }

    void SendDataBytes(const std::string& bytes)
    {
        if (dataTls_) {
            try {
                dataTls_->Write(bytes);
            } catch (const std::exception&) {
                // As on a plain connection, a client that closes early does not fail the script;
                // the CloseData() that may follow then finds nothing open.
                CloseData();
            }
            return;
        }
        // A client that closes early (an abort, a refused transfer) ends the sending, not the script.
        if (!engine_.SendAll(data_, bytes.data(), bytes.size(), "the client to read the data connection"))
            CloseFd(data_);
    }

    void SendDataForever(const std::string& unit)
    {
        // Blocks of many units: the client sees a stream that never ends.
        std::string block;
        // The block holds whole units: one of 100 bytes is repeated 656 times, giving 65600 bytes.
        // The unit must not be empty, or this loop would not end.
        while (block.size() < 65536)
            block += unit;
        // The client ends this by closing. One that stays connected but stops reading fails the
        // step once the step limit runs out in SendAll().
        while (engine_.SendAll(data_, block.data(), block.size(), "the client to read the data connection")) {
        }
        CloseFd(data_);
    }

    std::string ReceiveUntilClosed()
    {
        if (dataTls_) {
            std::string bytes = dataTls_->ReadUntilClosed();
            CloseData();
            return bytes;
        }
        std::string received;
        char block[65536];
        for (;;) {
            engine_.WaitFor(data_, POLLIN, "upload data or the client's close");
            const ssize_t count = ::recv(data_, block, sizeof block, 0);
            if (count < 0 && errno == EINTR)
                continue;
            // A reset ends the upload like a close, and the bytes received so far are returned.
            if (count <= 0)
                break;
            received.append(block, static_cast<size_t>(count));
        }
        CloseFd(data_);
        return received;
    }

    // Neither reads, sends nor closes until the client closes the data connection (readable when
    // `readable`) or acts on the control connection.
    void Stall(bool readable)
    {
        // POLLRDHUP reports the client's close even while unread bytes wait. POLLIN is added where
        // the client has nothing to send; during an upload it would end the stall at the first
        // byte. If the client closed during an earlier send, data_ is -1, which poll ignores, and
        // the control connection alone ends the stall.
        std::vector<pollfd> fds {{data_, static_cast<short>(POLLRDHUP | (readable ? POLLIN : 0)), 0}};
        if (ControlOpen())
            fds.push_back({control_, POLLIN, 0});
        // What arrives on the control connection, such as an ABOR, is not read here; it is left
        // for the next step.
        engine_.Wait(fds, "end of the stalled transfer by the client");
        CloseFd(data_);
    }

    // Under TLS with close_notify first, unless the end is to look cut.
    void CloseData(bool closeNotify = true)
    {
        // The client may be gone already, so a failing close_notify is ignored. Calling this with
        // nothing open does nothing.
        if (dataTls_ && closeNotify) {
            try {
                dataTls_->Shutdown();
            } catch (const std::exception&) {
            }
        }
        dataTls_.reset();
        CloseFd(data_);
    }

    std::string ReceiveBytes(size_t count)
    {
        if (dataTls_)
            return dataTls_->ReadBytes(count);
        std::string received;
        char block[65536];
        while (received.size() < count) {
            engine_.WaitFor(data_, POLLIN, "upload data");
            // Asks for no more than is still missing, so later bytes stay unread in the socket.
            // With a count of 100000 and a full first block of 65536, the next read asks for
            // 34464. The result is shorter than the count if the client closes early.
            const ssize_t n = ::recv(data_, block, std::min(sizeof block, count - received.size()), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            received.append(block, static_cast<size_t>(n));
        }
        return received;
    }

    void ResetData()
    {
        dataTls_.reset();  // no close_notify: the stream breaks off
        // Lingering switched on with a time of 0 makes close() drop unsent data and send a reset
        // instead of an orderly end.
        const linger abortive {1, 0};
        ::setsockopt(data_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        CloseFd(data_);
    }

    void CloseAll()
    {
        // Skips the close_notify of CloseData(): this runs after a failed step or at the end of
        // the server, when the client should not be waited for.
        dataTls_.reset();
        CloseFd(data_);
        CloseFd(dataListener_);
        CloseControl();
    }

private:
    void SetControlOpen(bool open)
    {
        // Copies the state to the server under the lock, because Finished() reads it on the test's
        // thread; the update also wakes that wait.
        engine_.Update([&] { server_.controlOpen_ = open; });
    }

    ScriptedFtpServer& server_;
    ScriptEngine& engine_;
    int control_ = -1;
    int dataListener_ = -1;
    int data_ = -1;
    std::string activeAddress_;
    // 0 while no PORT is pending.
    int activePort_ = 0;
    // Bytes read from the control connection and not yet taken as lines; may end in part of a
    // line.
    std::string input_;
    std::unique_ptr<TlsServerEnd> controlTls_;
    std::unique_ptr<TlsServerEnd> dataTls_;
    SSL_CTX* dataContext_ = nullptr;  // data connections run TLS with it (PROT P)
};

namespace {

std::string WithPort(std::string reply, int port)
{
    const std::string placeholder = "{port}";
    const size_t at = reply.find(placeholder);
    // Fills the first placeholder with the high and low byte of the port: 50000 becomes "195,80",
    // as 195 * 256 + 80 = 50000. A reply without a placeholder goes out unchanged, so a script can
    // announce whatever it likes.
    if (at != std::string::npos)
        reply.replace(at, placeholder.size(), std::to_string(port / 256) + "," + std::to_string(port % 256));
    return reply;
}

// The address and port of "PORT h1,h2,h3,h4,p1,p2".
void ParsePort(const std::string& line, std::string& address, int& port)
{
    int parts[6] = {};
    if (line.rfind("PORT ", 0) != 0 ||
        std::sscanf(line.c_str() + 5, "%d,%d,%d,%d,%d,%d", &parts[0], &parts[1], &parts[2], &parts[3], &parts[4],
                    &parts[5]) != 6)
        throw Failure("expected \"PORT h1,h2,h3,h4,p1,p2\", received " + Visible(line));
    address = std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
              std::to_string(parts[3]);
    port = parts[4] * 256 + parts[5];
}

void ExpectPasv(const std::string& line)
{
    if (line != "PASV")
        throw Failure("expected \"PASV\", received " + Visible(line));
}

}  // namespace

// ---- The server

ScriptedFtpServer::ScriptedFtpServer() : engine_(StepLimit), session_(std::make_unique<Session>(*this, engine_))
{
    // Both functions run on the engine's thread and use session_, so the engine is started in the
    // body, once the session exists.
    ScriptEngine::Idle idle {
        [this] {
            // A command that no step expects fails the script.
            std::string line;
            // Checked before each wait, because a line that was already read no longer makes the
            // socket readable. An incomplete line stays pending and may still be finished for a
            // later step.
            if (session_->TakeLine(line))
                throw Failure("unexpected command " + Visible(line) + " after the last step");
            return session_->ControlOpen() ? session_->ControlFd() : -1;
        },
        [this] { session_->ReceiveControl(); },
    };
    // Everything closes, so that a client waiting for this server fails at once.
    engine_.Start(std::move(idle), [this] {
        session_->CloseAll();
        engine_.CloseListener();
    });
}

ScriptedFtpServer::~ScriptedFtpServer()
{
    // The order matters: the thread is joined before the session it uses is destroyed, and the
    // session goes while the engine still lives, since closing the control connection calls
    // Update().
    engine_.Stop();
    session_.reset();
    // Reports a failure that the test did not ask for, or that came after it asked.
    const std::string failure = engine_.UnreportedFailure();
    if (!failure.empty())
        ADD_FAILURE() << "scripted FTP server: " << failure;
}

ScriptedFtpServer& ScriptedFtpServer::Add(std::string what, std::function<void(Session&)> action)
{
    // The session is looked up when the step plays, on the engine's thread. The text names the
    // step in failure messages.
    engine_.Add(std::move(what), [this, action = std::move(action)] { action(*session_); });
    return *this;
}

ScriptedFtpServer& ScriptedFtpServer::Greet(const std::string& reply)
{
    return Add("greet " + Visible(reply), [reply](Session& session) {
        session.AcceptControl();
        session.SendControl(reply);
    });
}

ScriptedFtpServer& ScriptedFtpServer::GreetAndLogin(const std::string& user, const std::string& password)
{
    // The client has to send these four commands in exactly this order; another order fails at the
    // first command that differs.
    return Greet()
        .Expect("USER " + user, "331 Password required for " + user + ".")
        .Expect("PASS " + password, "230 Logged in.")
        .Expect("TYPE I", "200 Type set to I.")
        .Expect("SYST", "215 UNIX Type: L8");
}

ScriptedFtpServer& ScriptedFtpServer::Features(const std::string& reply)
{
    return Expect("FEAT", reply);
}

ScriptedFtpServer& ScriptedFtpServer::GreetAndLoginTls(SSL_CTX* context, const std::string& user,
                                                       const std::string& password)
{
    // The login follows the handshake, so the password travels encrypted, and PBSZ and PROT follow
    // the login. Control and data connections share one context, because a session ticket is
    // normally accepted by the context that issued it.
    return Greet()
        .StartTls(context)
        .Expect("USER " + user, "331 Password required for " + user + ".")
        .Expect("PASS " + password, "230 Logged in.")
        .ProtectData(context)
        .Expect("TYPE I", "200 Type set to I.")
        .Expect("SYST", "215 UNIX Type: L8");
}

ScriptedFtpServer& ScriptedFtpServer::StartTls(SSL_CTX* context, const std::string& reply)
{
    // Just the pointer is captured, so the context has to live at least until the step has played.
    return Add("AUTH TLS", [context, reply](Session& session) {
        const std::string line = session.ReadCommand("AUTH TLS");
        if (line != "AUTH TLS")
            throw Failure("expected \"AUTH TLS\", received " + Visible(line));
        // Still goes out in clear text: SendControl() switches to TLS once StartControlTls() has
        // set the TLS end.
        session.SendControl(reply);
        session.StartControlTls(context);
    });
}

ScriptedFtpServer& ScriptedFtpServer::StartTlsRefused(SSL_CTX* context)
{
    return Add("AUTH TLS, refused by the client", [context](Session& session) {
        const std::string line = session.ReadCommand("AUTH TLS");
        if (line != "AUTH TLS")
            throw Failure("expected \"AUTH TLS\", received " + Visible(line));
        session.SendControl("234 AUTH TLS successful.");
        session.RefusedControlTls(context);
    });
}

ScriptedFtpServer& ScriptedFtpServer::ProtectData(SSL_CTX* context)
{
    // Three steps in a row: the two commands are answered first, then the context is set, and data
    // connections opened by later steps run TLS.
    Expect("PBSZ 0", "200 PBSZ=0");
    Expect("PROT P", "200 Protection set to Private");
    return Add("protect data", [context](Session& session) { session.ProtectData(context); });
}

ScriptedFtpServer& ScriptedFtpServer::Expect(const std::string& command, const std::string& reply)
{
    return Add("expect " + Visible(command), [command, reply](Session& session) {
        const std::string line = session.ReadCommand(command);
        // The comparison is exact, including case, spaces and a wrong line ending.
        if (line != command)
            throw Failure("expected " + Visible(command) + ", received " + Visible(line));
        session.SendControl(reply);
    });
}

ScriptedFtpServer& ScriptedFtpServer::Reply(const std::string& reply)
{
    // Reads no command first, so it suits a second answer to one command, such as the 226 after a
    // transfer.
    return Add("reply " + Visible(reply), [reply](Session& session) { session.SendControl(reply); });
}

ScriptedFtpServer& ScriptedFtpServer::ReplyForever(const std::string& line)
{
    return Add("reply " + Visible(line) + " for ever", [line](Session& session) {
        std::string block;
        while (block.size() < 65536)
            block += line + "\r\n";
        // SendControl() adds a CR LF, so the last one of the block is cut here; the client then
        // sees an unbroken run of lines. The loop ends when the client closes the connection.
        while (session.SendControl(block.substr(0, block.size() - 2))) {
        }
        session.CloseControl();
    });
}

ScriptedFtpServer& ScriptedFtpServer::Pause(std::chrono::milliseconds duration)
{
    return Add("pause " + std::to_string(duration.count()) + " ms", [this, duration](Session&) {
        engine_.Sleep(duration);
    });
}

ScriptedFtpServer& ScriptedFtpServer::StaySilent()
{
    // Commands that arrive meanwhile are recorded but not answered, so the test can see what the
    // client sent before it gave up.
    return Add("stay silent", [](Session& session) { session.ReadUntilControlCloses(); });
}

ScriptedFtpServer& ScriptedFtpServer::CloseControl()
{
    return Add("close the control connection", [](Session& session) { session.CloseControl(); });
}

ScriptedFtpServer& ScriptedFtpServer::Hold()
{
    return Add("hold until released", [this](Session&) {
        // Lets the test see through Holding() that the script has come this far, before it acts
        // and calls Release().
        engine_.Update([this] { holding_ = true; });
        // Releases are counted, not flagged, so one that comes before this step is not lost: two
        // early releases let two holds pass at once.
        if (!engine_.WaitUntil([this] { return releases_ > 0; }, engine_.StepLimit()))
            throw ScriptEngine::Failure("no release within " + std::to_string(engine_.StepLimit().count()) +
                                        " ms");
        engine_.Update([this] {
            // Taking the release in a separate update is sound, because steps run one at a time
            // and nothing else lowers the count.
            --releases_;
            holding_ = false;
        });
    });
}

void ScriptedFtpServer::Release()
{
    engine_.Update([this] { ++releases_; });
}

bool ScriptedFtpServer::Holding() const
{
    return engine_.Locked([this] { return holding_; });
}

ScriptedFtpServer& ScriptedFtpServer::Passive(const std::string& reply)
{
    return Add("passive " + Visible(reply), [reply](Session& session) {
        ExpectPasv(session.ReadCommand("PASV"));
        // The port is opened while the reply is being built, so the socket already listens when
        // the client learns the port.
        session.SendControl(WithPort(reply, session.OpenDataPort(true)));
    });
}

ScriptedFtpServer& ScriptedFtpServer::PassiveRefusing(const std::string& reply)
{
    return Add("passive, refusing " + Visible(reply), [reply](Session& session) {
        ExpectPasv(session.ReadCommand("PASV"));
        // Same reply as a working PASV, but the socket is bound without listening, so the client's
        // connect is refused.
        session.SendControl(WithPort(reply, session.OpenDataPort(false)));
    });
}

ScriptedFtpServer& ScriptedFtpServer::Active(const std::string& reply)
{
    return Add("active " + Visible(reply), [reply](Session& session) {
        std::string address;
        int port = 0;
        // "PORT" here is the text for failure messages; ParsePort() checks the line itself.
        ParsePort(session.ReadCommand("PORT"), address, port);
        session.SetActiveAddress(address, port);
        session.SendControl(reply);
    });
}

ScriptedFtpServer& ScriptedFtpServer::IntrudeData(const std::string& fromAddress)
{
    // Belongs between Active() and the data step that uses the PORT address, since that step uses
    // the address up.
    return Add("intrude from " + fromAddress, [fromAddress](Session& session) { session.Intrude(fromAddress); });
}

ScriptedFtpServer& ScriptedFtpServer::SendData(const std::string& bytes)
{
    return Add("send " + std::to_string(bytes.size()) + " data bytes", [bytes](Session& session) {
        session.OpenData();
        session.SendDataBytes(bytes);
        // Closing marks the end of the data in FTP's stream mode; the final reply on the control
        // connection is a step of its own.
        session.CloseData();
    });
}

ScriptedFtpServer& ScriptedFtpServer::SendDataCut(const std::string& bytes)
{
    return Add("send " + std::to_string(bytes.size()) + " data bytes, close without close_notify",
               [bytes](Session& session) {
                   session.OpenData();
                   session.SendDataBytes(bytes);
                   // Without TLS there is no close_notify to leave out, and this ends like
                   // SendData().
                   session.CloseData(false);
               });
}

ScriptedFtpServer& ScriptedFtpServer::SendDataForever(const std::string& unit)
{
    return Add("send " + Visible(unit) + " for ever", [unit](Session& session) {
        session.OpenData();
        session.SendDataForever(unit);
    });
}

ScriptedFtpServer& ScriptedFtpServer::ReceiveData()
{
    return Add("receive data", [this](Session& session) {
        session.OpenData();
        // The upload is recorded after the client closed, so Uploads() shows it as one entry and
        // not in parts.
        RecordUpload(session.ReceiveUntilClosed());
    });
}

ScriptedFtpServer& ScriptedFtpServer::SendDataAndStall(const std::string& bytes)
{
    return Add("send " + std::to_string(bytes.size()) + " data bytes and stall", [bytes](Session& session) {
        session.OpenData();
        session.SendDataBytes(bytes);
        // The client has nothing to send during a download, so a readable data connection means
        // that it closed.
        session.Stall(true);
    });
}

ScriptedFtpServer& ScriptedFtpServer::AcceptDataAndStall()
{
    return Add("open data and stall", [](Session& session) {
        session.OpenData();
        // The client may be uploading, so bytes that wait unread do not end the stall; its sending
        // stops once the buffers are full.
        session.Stall(false);
    });
}

ScriptedFtpServer& ScriptedFtpServer::ReceiveDataAndStall(size_t count)
{
    return Add("receive " + std::to_string(count) + " data bytes and stall", [this, count](Session& session) {
        session.OpenData();
        // Recorded before the stall, so the test can look at the bytes while the client still
        // waits.
        RecordUpload(session.ReceiveBytes(count));
        session.Stall(false);
    });
}

ScriptedFtpServer& ScriptedFtpServer::ResetData()
{
    return Add("open data and reset it", [](Session& session) {
        session.OpenData();
        // The connection is opened fully first, with the TLS handshake where data is protected, so
        // the client sees a transfer break and not a refused connection.
        session.ResetData();
    });
}

ScriptedFtpServer& ScriptedFtpServer::ReceiveDataAndReset(size_t count)
{
    return Add("receive " + std::to_string(count) + " data bytes and reset", [this, count](Session& session) {
        session.OpenData();
        // May record fewer bytes than asked for if the client closed early.
        RecordUpload(session.ReceiveBytes(count));
        session.ResetData();
    });
}

void ScriptedFtpServer::RecordCommand(const std::string& line)
{
    // Called on the engine's thread without the lock, which Update() takes itself.
    engine_.Update([&] { commands_.push_back(line); });
}

void ScriptedFtpServer::RecordUpload(const std::string& bytes)
{
    engine_.Update([&] { uploads_.push_back(bytes); });
}

// ---- Outcome

::testing::AssertionResult ScriptedFtpServer::Finished(std::chrono::milliseconds limit)
{
    // Beyond the played steps, the control connection has to be closed, by the client or by a
    // step. The function runs with the engine's lock held, so it reads the member directly;
    // Locked() would deadlock here.
    return engine_.Finished(limit, [this] { return !controlOpen_; }, "scripted FTP server");
}

std::vector<std::string> ScriptedFtpServer::Commands() const
{
    // Returns a copy made under the lock, so the test can go through it while the script keeps
    // recording.
    return engine_.Locked([this] { return commands_; });
}

std::vector<std::string> ScriptedFtpServer::Uploads() const
{
    return engine_.Locked([this] { return uploads_; });
}
