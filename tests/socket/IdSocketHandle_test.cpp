// The socket handle: binding within a client port range, and closing only once.

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "component/IdComponent.h"
#include "socket/IdSocketHandle.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace {

// A socket bound to a port on every local address, so that nobody else can bind it.
class PortHolder {
public:
    explicit PortHolder(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool Bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// The first of `length` consecutive ports that are free now, below the system's ephemeral ports.
int FreePortRun(int length)
{
    std::mt19937 random(std::random_device {}());
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int first = 20000 + static_cast<int>(random() % 10000);
        bool free = true;
        for (int port = first; free && port < first + length; ++port)
            free = PortHolder(port).Bound();
        if (free)
            return first;
    }
    throw std::runtime_error("no run of free ports");
}

int BoundPort(int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

class SocketHandleTest : public ::testing::Test {
protected:
    SocketHandleTest() { handle.OpenSocket(Id_SOCK_STREAM, 0); }

    TIdComponent stackUser;  // keeps the socket stack alive
    TIdSocketHandle handle;
};

TEST_F(SocketHandleTest, PortRangeIsTriedFromTheTopDown)
{
    const int low = FreePortRun(3);
    struct Case {
        const char* name;
        std::set<int> occupied;  // offsets from the low end
        int expected;            // offset bound, or -1 for "every port in use"
    };
    const Case cases[] = {
        {"all free", {}, 2},
        {"top in use", {2}, 1},
        {"top two in use", {2, 1}, 0},
        {"bottom in use", {0}, 2},
        {"all in use", {0, 1, 2}, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<PortHolder>> holders;
        for (int offset : c.occupied)
            holders.push_back(std::make_unique<PortHolder>(low + offset));
        TIdSocketHandle ranged;
        ranged.OpenSocket(Id_SOCK_STREAM, 0);
        ranged.SetClientPortMin(low);
        ranged.SetClientPortMax(low + 2);
        SCOPED_TRACE(c.name);
        if (c.expected >= 0) {
            ranged.BindLocal();
            EXPECT_EQ(ranged.Port(), low + c.expected);
            EXPECT_EQ(BoundPort(ranged.OsSocket()), low + c.expected);
        } else {
            try {
                ranged.BindLocal();
                ADD_FAILURE() << "bound although every port of the range is in use";
            } catch (const EIdCanNotBindPortInRange& e) {
                EXPECT_EQ(e.Message(), Format("Can not bind in port range (%d - %d)", low, low + 2));
            }
        }
    }
}

TEST_F(SocketHandleTest, ReversedRangeIsRefusedBeforeAnyBind)
{
    const int low = FreePortRun(3);
    handle.SetClientPortMin(low + 2);
    handle.SetClientPortMax(low);
    try {
        handle.BindLocal();
        ADD_FAILURE() << "a reversed range was accepted";
    } catch (const EIdInvalidPortRange& e) {
        EXPECT_EQ(e.Message(), Format("Invalid Port Range (%d - %d)", low + 2, low));
    }
    EXPECT_EQ(BoundPort(handle.OsSocket()), 0);
}

// A fixed port, or a range with one end missing, is one plain bind.
TEST_F(SocketHandleTest, FixedPortOrHalfRangeIsOnePlainBind)
{
    const int low = FreePortRun(3);
    struct Case {
        const char* name;
        int port, min, max;
    };
    const Case cases[] = {
        {"fixed port inside a range", low + 1, low, low + 2},
        {"only the low end", 0, low, 0},
        {"only the high end", 0, 0, low + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIdSocketHandle single;
        single.OpenSocket(Id_SOCK_STREAM, 0);
        single.SetPort(c.port);
        single.SetClientPortMin(c.min);
        single.SetClientPortMax(c.max);
        single.BindLocal();
        if (c.port != 0) {
            EXPECT_EQ(single.Port(), c.port);
        } else {
            // The system chose: never a port of the (ignored) range.
            EXPECT_NE(single.Port(), 0);
            EXPECT_TRUE(single.Port() < low || single.Port() > low + 2) << single.Port();
        }
        EXPECT_EQ(BoundPort(single.OsSocket()), single.Port());
    }
}

TEST_F(SocketHandleTest, FixedPortInUseCannotBeBound)
{
    const int port = FreePortRun(1);
    PortHolder holder(port);
    ASSERT_TRUE(holder.Bound());
    handle.SetPort(port);
    handle.SetClientPortMin(port - 1);  // a range is ignored beside a fixed port
    handle.SetClientPortMax(port + 1);
    try {
        handle.BindLocal();
        ADD_FAILURE() << "bound a port in use";
    } catch (const EIdCouldNotBindSocket& e) {
        EXPECT_EQ(e.Message(), "Could not bind socket. Address and port are already in use.");
    }
}

TEST_F(SocketHandleTest, DropSocketTwiceClosesOnce)
{
    const int number = handle.OsSocket();
    handle.DropSocket();
    EXPECT_FALSE(handle.HasSocket());
    EXPECT_EQ(::fcntl(number, F_GETFD), -1);

    // Someone else's socket now holds the number; a second drop must leave it alone.
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (other != number) {
        ASSERT_EQ(::dup2(other, number), number);
        ::close(other);
    }
    handle.DropSocket();
    EXPECT_NE(::fcntl(number, F_GETFD), -1);
    ::close(number);
}

}  // namespace
