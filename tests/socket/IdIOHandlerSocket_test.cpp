// The socket I/O handler: readiness waits, a closed transport, Nagle, and the time-limited connect
// on its worker thread.

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "socket/IdIOHandlerSocket.h"
#include "support/LoopbackSockets.h"
#include "support/ScriptedPeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads the kernel's status text word by word up to "Threads:" and returns the number after it, or
// -1 if there is none. It counts the whole process, other helpers' threads included, so only a
// comparison of two counts says anything about the connect worker.
int ThreadCount()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "Threads:") {
            int count = 0;
            status >> count;
            return count;
        }
    }
    return -1;
}

// The count once it reaches `expected`, or after two seconds: a joined thread may still be listed
// for a moment after join() returns, while one left running stays listed.
int ThreadCountOnceSettled(int expected)
{
    for (int i = 0; i < 200 && ThreadCount() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Counts afresh, so that a failed expectation shows the number of threads actually left.
    return ThreadCount();
}

// A listener whose accept queue is full, so that the next connect's SYN goes unanswered.
class FullBacklogListener {
public:
    FullBacklogListener()
    {
        // The port stays 0, so the system chooses one at bind. getsockname then writes it back
        // into `address`, which the fillers connect to; it has to run before them.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The first filler completes and fills the queue; the second stays waiting.
        for (int& filler : fillers_) {
            // Non-blocking, because the second filler's connect is not completed and would
            // otherwise hold up the constructor.
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Waits up to five seconds for the first filler to become writable, which means its
        // connect is finished. Without this a test could connect before the queue is full and be
        // accepted.
        pollfd first {fillers_[0], POLLOUT, 0};
        ::poll(&first, 1, 5000);
    }
    ~FullBacklogListener()
    {
        // The fillers stay open until here, because they are what keeps the queue full.
        for (int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    // A copy would close the same descriptors a second time, possibly after the system had given
    // the numbers to other sockets.
    FullBacklogListener(const FullBacklogListener&) = delete;
    FullBacklogListener& operator=(const FullBacklogListener&) = delete;
    int Port() const { return port_; }

private:
    int listener_ = -1;
    int fillers_[2] = {-1, -1};
    int port_ = 0;
};

// The handler is declared after the peer and so destroyed first: the client's end goes before the
// script's.
class IOHandlerSocketTest : public ::testing::Test {
protected:
    // PrepareTransport comes before every connect, also when a test uses the handler again after
    // CloseTransport. The three zeros are the local port and the two ends of a port range, so none
    // is asked for.
    void Connect(int port, int32_t timeLimit = TimeLimitDefault)
    {
        handler.PrepareTransport();
        handler.ConnectTransport("127.0.0.1", port, "", 0, 0, 0, timeLimit);
    }

    ScriptedPeer peer;
    TIdIOHandlerSocket handler;
};

TEST_F(IOHandlerSocketTest, WaitReadableTestsAtOnceAndWaitsForThePeersClose)
{
    peer.Add(ScriptedPeer::Script().WaitForRelease().Close());
    Connect(peer.Port());

    // The peer is held until Release(), so there is nothing to read and a limit of 0 must return
    // false without waiting.
    EXPECT_FALSE(handler.WaitReadable(0));
    peer.Release();
    // Only the peer's close can end this unlimited wait. End of stream counts as readable, and the
    // receive that follows reports it as 0 bytes.
    EXPECT_TRUE(handler.WaitReadable(TimeLimitInfinite));
    char byte = 0;
    EXPECT_EQ(handler.ReceiveBytes(&byte, 1), 0);
}

TEST_F(IOHandlerSocketTest, ClosedTransportRefusesEveryTransfer)
{
    peer.Add(ScriptedPeer::Script().HoldOpen());
    Connect(peer.Port());
    handler.CloseTransport();

    EXPECT_FALSE(handler.IsOpen());
    char byte = 'x';
    try {
        handler.ReceiveBytes(&byte, 1);
        ADD_FAILURE() << "received on a closed transport";
    } catch (const EIdClosedSocket& e) {
        EXPECT_EQ(e.Message(), "Disconnected.");
    }
    // Sending and receiving fail with one class, the readiness wait below with another; callers
    // that catch by class depend on the difference.
    EXPECT_THROW(handler.SendBytes(&byte, 1), EIdClosedSocket);
    try {
        handler.WaitReadable(0);
        ADD_FAILURE() << "waited on a dropped handle";
    } catch (const EIdConnClosedGracefully& e) {
        EXPECT_EQ(e.Message(), "Connection Closed Gracefully.");
    }
}

TEST_F(IOHandlerSocketTest, UseNagleFalseSwitchesNoDelayOn)
{
    for (const bool useNagle : {true, false}) {
        SCOPED_TRACE(useNagle ? "UseNagle true" : "UseNagle false");
        peer.Add(ScriptedPeer::Script());
        // Set before the connect, since the option is looked up on the socket that this connect
        // leaves behind. Each round closes its transport so that the next one starts with a new
        // socket.
        handler.SetUseNagle(useNagle);
        Connect(peer.Port());
        int noDelay = -1;
        socklen_t length = sizeof noDelay;
        ASSERT_EQ(::getsockopt(handler.SocketBinding()->OsSocket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
        EXPECT_EQ(noDelay != 0, !useNagle);
        handler.CloseTransport();
    }
}

// A port taken at bind would be held apart from every other socket: the client leaves it to the
// connect unless a port or a range was asked for, and still learns the port the connect took.
TEST_F(IOHandlerSocketTest, PortIsLeftToTheConnectUnlessOneWasAskedFor)
{
    // A port that was free a moment ago: bound by the system's choice, given back at once.
    const int32_t free = LoopbackPort(false).Port();
    // A range needs both ends: with portMax 0 the second case must behave as if no port had been
    // asked for. The last case allows six ports, free - 5 to free.
    const struct {
        const char* what;
        int32_t port, portMin, portMax;
        bool deferred;
    } cases[] = {
        {"no port", 0, 0, 0, true},
        {"a range with one end only", 0, free, 0, true},
        {"a port", free, 0, 0, false},
        {"a range", 0, free - 5, free, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        peer.Add(ScriptedPeer::Script());
        handler.PrepareTransport();
        handler.ConnectTransport("127.0.0.1", peer.Port(), "", c.port, c.portMin, c.portMax, TimeLimitDefault);
        const int socket = handler.SocketBinding()->OsSocket();
        // IP_BIND_ADDRESS_NO_PORT makes a bind to port 0 fix the address alone and leaves the port
        // to the connect. Starting from -1 keeps the value apart from the 0 and 1 the system
        // reports.
        int deferred = -1;
        socklen_t length = sizeof deferred;
        ASSERT_EQ(::getsockopt(socket, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &deferred, &length), 0);
        EXPECT_EQ(deferred != 0, c.deferred);
        sockaddr_in local {};
        length = sizeof local;
        ASSERT_EQ(::getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length), 0);
        EXPECT_NE(ntohs(local.sin_port), 0);
        // With a deferred port the number is not known at bind, so the binding has to ask for it
        // again after the connect.
        EXPECT_EQ(handler.SocketBinding()->Port(), ntohs(local.sin_port));
        // Only a single requested port can be compared exactly; a range may settle on any of its
        // ports.
        if (c.port != 0) {
            EXPECT_EQ(ntohs(local.sin_port), c.port);
        }
        handler.CloseTransport();
    }
}

TEST_F(IOHandlerSocketTest, TimeLimitedConnectSucceeds)
{
    for (const int32_t limit : {int32_t {5000}, TimeLimitInfinite}) {
        SCOPED_TRACE(limit);
        peer.Add(ScriptedPeer::Script().Send("hi"));
        // Counted just before the connect, so a worker that was not joined shows up as one thread
        // too many.
        const int threads = ThreadCount();
        Connect(peer.Port(), limit);
        EXPECT_EQ(ThreadCountOnceSettled(threads), threads);
        ASSERT_TRUE(handler.IsOpen());
        EXPECT_EQ(handler.SocketBinding()->RemotePort(), peer.Port());
        // The worker's connect must leave the socket blocking, as a direct connect does.
        EXPECT_EQ(::fcntl(handler.SocketBinding()->OsSocket(), F_GETFL) & O_NONBLOCK, 0);
        // The connect may return before the peer has sent its two bytes, so the test waits for
        // them first.
        ASSERT_TRUE(handler.WaitReadable(5000));
        char bytes[2] = {};
        EXPECT_EQ(handler.ReceiveBytes(bytes, 2), 2);
        EXPECT_EQ(std::string(bytes, 2), "hi");
        handler.CloseTransport();
    }
}

TEST_F(IOHandlerSocketTest, TimeLimitedConnectTimesOutWithTheWorkerEndedAndTheSocketClosed)
{
    // Nothing answers this connect, neither acceptance nor refusal, so only the 500 ms limit can
    // end it.
    FullBacklogListener silent;
    const int threads = ThreadCount();
    handler.PrepareTransport();
    try {
        handler.ConnectTransport("127.0.0.1", silent.Port(), "", 0, 0, 0, 500);
        ADD_FAILURE() << "connected to a listener that cannot answer";
    } catch (const EIdConnectTimeout& e) {
        EXPECT_EQ(e.Message(), "Connect timed out.");
    }
    EXPECT_EQ(ThreadCountOnceSettled(threads), threads);
    EXPECT_FALSE(handler.IsOpen());
    // fcntl returns -1 for a number that is not an open descriptor. This holds only while nothing
    // has opened another one in between, which could take over the number; ThreadCount's own
    // stream is closed again by now.
    EXPECT_EQ(::fcntl(handler.SocketBinding()->OsSocket(), F_GETFD), -1);
}

TEST_F(IOHandlerSocketTest, TimeLimitedConnectRefusedCarriesTheTextAndTheNumber)
{
    RefusingPort refusing;
    const int threads = ThreadCount();
    handler.PrepareTransport();
    try {
        handler.ConnectTransport("127.0.0.1", refusing.Port(), "", 0, 0, 0, 5000);
        ADD_FAILURE() << "connected to a refusing port";
    } catch (const EIdConnectException& e) {
        // The error arises while the worker connects but must reach the caller complete: the
        // Winsock number 10061, and a text of two lines separated by CR LF.
        EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
        EXPECT_EQ(e.ErrorNumber(), 10061);
    }
    // A failed connect must end its worker just as a successful or timed-out one does.
    EXPECT_EQ(ThreadCountOnceSettled(threads), threads);
}

}  // namespace
