/*
 * Provokes real socket failures on the loopback interface and checks how the stack reports them. A
 * raw call such as SockConnect returns -1 and leaves its error for SockLastError; CheckCallResult
 * then either returns true, if the caller listed that number as tolerable, or raises
 * EIdSocketError. Numbers are those of Windows Sockets, translated from errno, and the table test
 * fixes that translation. MakeSocket differs in raising its own exception at once.
 */
#include "common/IdException.h"
#include "stack/IdStackPosix.h"
#include "support/LoopbackSockets.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

// Each helper makes a real call fail and returns its raw result. The sockets are kept in the
// fixture, so their descriptors stay open until the test is over.
class CallResultTest : public ::testing::Test {
protected:
    // A connect to a loopback port that is bound but not listening: refused at once.
    int32_t RefusedConnect()
    {
        const TIdStackSocketHandle socket = stack->MakeSocket(Id_SOCK_STREAM, 0);
        sockets.emplace_back(socket);
        return stack->SockConnect(socket, Id_PF_INET4, "127.0.0.1", refusing.Port());
    }

    // Binds a second socket to a port that a listening socket holds.
    int32_t BindToPortInUse()
    {
        const TIdStackSocketHandle socket = stack->MakeSocket(Id_SOCK_STREAM, 0);
        sockets.emplace_back(socket);
        return stack->SockBind(socket, Id_PF_INET4, "127.0.0.1", listening.Port());
    }

    std::unique_ptr<TIdStack> stack = NewStack();
    // Bound but not listening: the port stays reserved, so no other program can start to accept
    // connections on it.
    LoopbackPort refusing {false};
    LoopbackPort listening;
    std::vector<ScopedFd> sockets;
};

TEST_F(CallResultTest, AnyResultButMinusOneIsSuccessAndTouchesNothing)
{
    // A tolerated failure first puts a known number into LastErrorNumber. The loop can then show
    // that successful results leave it alone, and that -2 counts as success because only -1 means
    // failure.
    ASSERT_TRUE(stack->CheckCallResult(RefusedConnect(), {Id_WSAECONNREFUSED}));
    for (int32_t result : {0, 5, 1, -2}) {
        SCOPED_TRACE(result);
        EXPECT_FALSE(stack->CheckCallResult(result));
        EXPECT_FALSE(stack->CheckCallResult(result, {10061}));
        EXPECT_EQ(stack->LastErrorNumber(), Id_WSAECONNREFUSED);
    }
}

TEST_F(CallResultTest, RefusedLoopbackConnectRaisesConnectionRefused)
{
    const int32_t result = RefusedConnect();
    ASSERT_EQ(result, -1);
    EXPECT_EQ(stack->SockLastError(), 10061);
    try {
        stack->CheckCallResult(result);
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 10061);
        EXPECT_EQ(e.Message(), "Socket Error # 10061\r\nConnection refused.");
    }
    EXPECT_EQ(stack->LastErrorNumber(), 10061);
}

TEST_F(CallResultTest, AddressInUseIsToleratedOnlyWhenListed)
{
    const int32_t result = BindToPortInUse();
    ASSERT_EQ(result, -1);

    // Tolerated does not mean unrecorded: the call returns true and LastErrorNumber still gets the
    // number.
    EXPECT_TRUE(stack->CheckCallResult(result, {Id_WSAEADDRINUSE}));
    EXPECT_EQ(stack->LastErrorNumber(), 10048);
    EXPECT_TRUE(stack->CheckCallResult(result, {10061, 10048}));

    try {
        stack->CheckCallResult(result, {10061, 10054});
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 10048);
        EXPECT_EQ(e.Message(), "Socket Error # 10048\r\nAddress already in use.");
    }
    // The same failure is checked for the fourth time, so a check must not clear the error it
    // reads.
    EXPECT_THROW(stack->CheckCallResult(result), EIdSocketError);
}

TEST_F(CallResultTest, LastErrorBelongsToTheThreadThatFailed)
{
    const int32_t result = RefusedConnect();
    // Another thread's failure must not change the number this thread raises with.
    std::thread other([this] { BindToPortInUse(); });
    // Joining first makes sure that the other failure, address in use, has already happened when
    // this thread looks at its own error. It also keeps the two threads from using the fixture's
    // sockets at once.
    other.join();
    EXPECT_EQ(stack->SockLastError(), 10061);
    try {
        stack->CheckCallResult(result);
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 10061);
    }
}

TEST(ErrnoMappingTest, SystemErrorsBecomeWindowsSocketsNumbers)
{
    // The mapping is not one to one: EBADF and ENOTSOCK both become 10038, and EPIPE and ESHUTDOWN
    // both become 10058, so a number cannot always be turned back into its errno.
    const struct {
        int errnoValue;
        int32_t number;
    } cases[] = {
        {EINTR, 10004},        {EACCES, 10013},       {EFAULT, 10014},       {EINVAL, 10022},
        {EMFILE, 10024},       {EAGAIN, 10035},       {EWOULDBLOCK, 10035},  {EINPROGRESS, 10036},
        {EALREADY, 10037},     {EBADF, 10038},        {ENOTSOCK, 10038},     {EMSGSIZE, 10040},
        {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045}, {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},    {ENETUNREACH, 10051},  {ECONNABORTED, 10053},
        {ECONNRESET, 10054},   {ENOBUFS, 10055},      {EISCONN, 10056},      {ENOTCONN, 10057},
        {EPIPE, 10058},        {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},
        {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
        // No counterpart: the number stays as it is.
        {ENOENT, ENOENT},      {EIO, EIO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errnoValue);
        EXPECT_EQ(WinsockErrorFromErrno(c.errnoValue), c.number);
    }
}

TEST(MakeSocketTest, MakesAnIPv4StreamSocket)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    ScopedFd socket(stack->MakeSocket(Id_SOCK_STREAM, 0));
    ASSERT_GE(socket.Get(), 0);
    int domain = 0;
    int type = 0;
    socklen_t length = sizeof domain;
    ASSERT_EQ(::getsockopt(socket.Get(), SOL_SOCKET, SO_DOMAIN, &domain, &length), 0);
    // getsockopt overwrites the length with the size it wrote, so it is set again before the next
    // call.
    length = sizeof type;
    ASSERT_EQ(::getsockopt(socket.Get(), SOL_SOCKET, SO_TYPE, &type, &length), 0);
    EXPECT_EQ(domain, AF_INET);
    EXPECT_EQ(type, SOCK_STREAM);
}

TEST(MakeSocketTest, FailureRaisesInvalidSocket)
{
    std::unique_ptr<TIdStack> stack = NewStack();
    try {
        // 12345 is no valid socket type, so the system refuses to create the socket.
        stack->MakeSocket(12345, 0);
        FAIL() << "no exception";
    } catch (const EIdInvalidSocket& e) {
        EXPECT_EQ(e.Message(), "Cannot allocate socket.");
    }
}

}  // namespace
