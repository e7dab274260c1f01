/*
 * Implements the socket stack's calls directly on Linux system calls for IPv4. Addresses go in and
 * out as dotted text plus a host-order port, converted by MakeAddress and ReadAddress. A failing
 * call passes errno through the Windows Sockets table into a per-thread last error and returns
 * Id_SOCKET_ERROR; lookups and name queries hand that result to CheckCallResult instead. Success
 * does not reset the last error, so it means something only right after a failure. Transfers and
 * waits interrupted by a signal are resumed here and do not surface as errors.
 */
#include "stack/IdStackPosix.h"

#include "common/IdException.h"
#include "common/IdGlobal.h"
#include "common/IdResourceStrings.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// The last socket error of each thread, as a Windows Sockets number.
thread_local int32_t t_lastError = 0;

// Shared by all stacks of the process. The flag is set only after a successful probe and nothing
// here clears it, so destroying a stack does not lead to a second start.
std::atomic<bool> g_started {false};
std::atomic<int32_t> g_startCount {0};

// Returns Id_SOCKET_ERROR so that a caller can record the error and leave in one expression.
int32_t Fail(int32_t number)
{
    t_lastError = number;
    return Id_SOCKET_ERROR;
}

// Must run before any other call that could change errno.
int32_t FailFromErrno()
{
    return Fail(WinsockErrorFromErrno(errno));
}

// Resolver codes are a numbering of their own, separate from errno. Only EAI_SYSTEM refers to
// errno, so this has to be called straight after the failed lookup. Codes without a case of their
// own become 11003, including a 0 passed when a lookup succeeded but returned no entries.
int32_t LookupErrorNumber(int code)
{
    switch (code) {
    case EAI_NONAME: return Id_WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return 11002;
    case EAI_NODATA: return 11004;
    case EAI_SYSTEM: return WinsockErrorFromErrno(errno);
    default: return 11003;
    }
}

// An empty address means all local interfaces. The result of ParseDottedAddress is stored without
// conversion, so it must already be in network byte order, while the port is taken in host order.
// The family is preset to AF_INET; bind and connect replace it with their caller's value.
sockaddr_in MakeAddress(TIdStack& stack, const std::string& address, int32_t port)
{
    sockaddr_in record {};
    record.sin_family = AF_INET;
    record.sin_port = htons(static_cast<uint16_t>(port));
    record.sin_addr.s_addr = address.empty() ? htonl(INADDR_ANY) : stack.ParseDottedAddress(address);
    return record;
}

void ReadAddress(TIdStack& stack, const sockaddr_in& record, std::string& address, int32_t& port)
{
    std::array<uint8_t, 4> bytes {};
    std::memcpy(bytes.data(), &record.sin_addr.s_addr, 4);
    address = stack.FormatDottedAddress(bytes);
    port = ntohs(record.sin_port);
}

// Waits for a connect that the system reports as under way and returns its outcome.
int32_t FinishInterruptedConnect(int fd)
{
    // An interrupted connect carries on in the kernel, and calling connect again would report
    // EALREADY rather than the outcome. The socket turns writable once the attempt has ended,
    // whether it succeeded or failed, so SO_ERROR has to be read to tell the two apart.
    pollfd entry {fd, POLLOUT, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return FailFromErrno();
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
        return FailFromErrno();
    return error == 0 ? 0 : Fail(WinsockErrorFromErrno(error));
}

}  // namespace

bool SocketLibraryStarted()
{
    return g_started.load();
}

int32_t SocketLibraryStartCount()
{
    return g_startCount.load();
}

std::unique_ptr<TIdStack> NewStack()
{
    return std::make_unique<TIdStackPosix>();
}

TIdStackPosix::TIdStackPosix()
{
    if (g_started.load())
        return;
    // The one start of the socket layer: make sure the system offers IPv4 stream sockets at all.
    const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Only errors saying that the protocol itself is missing are fatal. After any other failure
    // the started flag stays false and construction still succeeds.
    if (probe < 0) {
        if (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT || errno == ESOCKTNOSUPPORT)
            throw EIdStackInitializationFailed();
        return;  // out of descriptors now; the next stack tries again
    }
    ::close(probe);
    g_started = true;
    ++g_startCount;
}

// 11001 is not in the shared table, so it is answered here before the base class is asked.
std::string TIdStackPosix::ErrorTextOf(int32_t errorNumber)
{
    if (errorNumber == Id_WSAHOST_NOT_FOUND)
        return "Host not found.";
    return TIdStack::ErrorTextOf(errorNumber);
}

int32_t TIdStackPosix::SockLastError()
{
    return t_lastError;
}

// Takes a Windows Sockets number, not an errno value, and affects the calling thread only.
void TIdStackPosix::SockSetLastError(int32_t errorNumber)
{
    t_lastError = errorNumber;
}

// SOCK_CLOEXEC keeps the descriptor from leaking into programs started with exec; setting it at
// creation leaves no gap in which another thread could fork.
TIdStackSocketHandle TIdStackPosix::SockCreate(int32_t family, int32_t type, int32_t protocol)
{
    const int fd = ::socket(family, type | SOCK_CLOEXEC, protocol);
    return fd < 0 ? FailFromErrno() : fd;
}

int32_t TIdStackPosix::SockBind(TIdStackSocketHandle socket, int32_t family, const std::string& address,
                                int32_t port)
{
    sockaddr_in record = MakeAddress(*this, address, port);
    record.sin_family = static_cast<sa_family_t>(family);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) < 0 ? FailFromErrno() : 0;
}

int32_t TIdStackPosix::SockClose(TIdStackSocketHandle socket)
{
    // Linux frees the descriptor even when close is interrupted, so it is never repeated.
    return ::close(socket) < 0 && errno != EINTR ? FailFromErrno() : 0;
}

int32_t TIdStackPosix::SockConnect(TIdStackSocketHandle socket, int32_t family, const std::string& address,
                                   int32_t port)
{
    sockaddr_in record = MakeAddress(*this, address, port);
    record.sin_family = static_cast<sa_family_t>(family);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) == 0)
        return 0;
    // On a blocking socket EINTR does not mean that the attempt failed, so its real outcome is
    // awaited.
    if (errno == EINTR)
        return FinishInterruptedConnect(socket);
    return FailFromErrno();
}

// Connects like SockConnect but gives up as soon as the cancel descriptor becomes readable or
// reports a hang-up or error. There is no time limit of its own: the wait lasts until the connect
// ends or is cancelled. A negative cancel descriptor is ignored by poll, which leaves the wait
// without a way to cancel it.
int32_t TIdStackPosix::SockConnectCancellable(TIdStackSocketHandle socket, int32_t family,
                                              const std::string& address, int32_t port, int cancel)
{
    sockaddr_in record = MakeAddress(*this, address, port);
    record.sin_family = static_cast<sa_family_t>(family);
    // The original flags are kept because the socket is switched to non-blocking only for this
    // call and gets its former mode back at the end, whether the connect worked or not.
    const int flags = ::fcntl(socket, F_GETFL);
    if (flags < 0 || ::fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0)
        return FailFromErrno();
    int32_t result = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&record), sizeof record) < 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect. EINTR likewise leaves the
        // attempt running, so both go on to the wait.
        if (errno != EINPROGRESS && errno != EINTR) {
            result = FailFromErrno();
        } else {
            pollfd entries[2] = {{socket, POLLOUT, 0}, {cancel, POLLIN, 0}};
            int ready;
            do {
                ready = ::poll(entries, 2, -1);
            } while (ready < 0 && errno == EINTR);
            if (ready < 0) {
                // Cancellation is tested first and wins even if the connect finished in the same
                // moment. It is reported with the number SockSelect uses for a socket that is no
                // longer open. The socket itself is not closed here; that stays with the caller.
                result = FailFromErrno();
            } else if (entries[1].revents != 0) {
                result = Fail(Id_WSAENOTSOCK);
            } else {
                int error = 0;
                socklen_t length = sizeof error;
                // A writable socket may also be one whose connect was refused; SO_ERROR holds the
                // outcome, with 0 for success.
                if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
                    result = FailFromErrno();
                else if (error != 0)
                    result = Fail(WinsockErrorFromErrno(error));
            }
        }
    }
    const int savedError = t_lastError;
    ::fcntl(socket, F_SETFL, flags);
    t_lastError = savedError;
    return result;
}

int32_t TIdStackPosix::SockListen(TIdStackSocketHandle socket, int32_t backlog)
{
    return ::listen(socket, backlog) < 0 ? FailFromErrno() : 0;
}

TIdStackSocketHandle TIdStackPosix::SockAccept(TIdStackSocketHandle listening, std::string& address,
                                               int32_t& port)
{
    sockaddr_in record {};
    socklen_t length = sizeof record;
    int fd;
    do {
        // The new socket does not inherit close-on-exec from the listening one, so the flag is
        // requested again.
        fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&record), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // The error is taken before ReadAddress runs, as that could change errno. After a failure the
    // record is still zeroed, so the caller's address is overwritten from four zero bytes and the
    // port becomes 0.
    const int32_t result = fd < 0 ? FailFromErrno() : fd;
    ReadAddress(*this, record, address, port);
    return result;
}

// A result of 0 for a non-zero length on a stream socket means that the peer has closed its side;
// errors come back as Id_SOCKET_ERROR. The count fits the return type because it cannot exceed the
// 32-bit length.
int32_t TIdStackPosix::SockReceive(TIdStackSocketHandle socket, void* buffer, int32_t length, int32_t flags)
{
    ssize_t n;
    do {
        n = ::recv(socket, buffer, static_cast<size_t>(length), flags);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailFromErrno() : static_cast<int32_t>(n);
}

// When nothing has arrived the call fails with 10035 as the last error, which keeps "no data yet"
// distinct from the 0 of a closed stream.
int32_t TIdStackPosix::SockReceiveNoWait(TIdStackSocketHandle socket, void* buffer, int32_t length)
{
    return SockReceive(socket, buffer, length, MSG_DONTWAIT);
}

int32_t TIdStackPosix::SockReceiveFrom(TIdStackSocketHandle socket, void* buffer, int32_t length, int32_t flags,
                                       std::string& address, int32_t& port)
{
    sockaddr_in record {};
    socklen_t recordLength = sizeof record;
    ssize_t n;
    do {
        n = ::recvfrom(socket, buffer, static_cast<size_t>(length), flags, reinterpret_cast<sockaddr*>(&record),
                       &recordLength);
    } while (n < 0 && errno == EINTR);
    const int32_t result = n < 0 ? FailFromErrno() : static_cast<int32_t>(n);
    ReadAddress(*this, record, address, port);
    return result;
}

int32_t TIdStackPosix::SockSend(TIdStackSocketHandle socket, const void* buffer, int32_t length, int32_t flags)
{
    // A peer that closed must never end the process with SIGPIPE.
    ssize_t n;
    do {
        n = ::send(socket, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailFromErrno() : static_cast<int32_t>(n);
}

// May accept only part of the data, so the caller must go on from the returned count. A full send
// buffer gives Id_SOCKET_ERROR with 10035 as the last error.
int32_t TIdStackPosix::SockSendNoWait(TIdStackSocketHandle socket, const void* buffer, int32_t length)
{
    ssize_t n;
    do {
        n = ::send(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailFromErrno() : static_cast<int32_t>(n);
}

int32_t TIdStackPosix::SockSendTo(TIdStackSocketHandle socket, const void* buffer, int32_t length, int32_t flags,
                                  const std::string& address, int32_t port)
{
    const sockaddr_in record = MakeAddress(*this, address, port);
    ssize_t n;
    do {
        n = ::sendto(socket, buffer, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&record), sizeof record);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? FailFromErrno() : static_cast<int32_t>(n);
}

// Waits on up to three lists, any of which may be null, and then reduces each list to its ready
// sockets. The result counts list entries, not distinct sockets: one socket ready in both the read
// and the write list counts as 2. A timeout returns 0 and leaves the given lists empty; a failure
// returns before the lists are touched.
int32_t TIdStackPosix::SockSelect(TIdSocketList* readList, TIdSocketList* writeList, TIdSocketList* errorList,
                                  int32_t timeLimit)
{
    // poll() instead of select(): select breaks on descriptors of 1024 and above.
    TIdSocketList* lists[3] = {readList, writeList, errorList};
    // poll reports POLLHUP, POLLERR and POLLNVAL without being asked, so they appear only in the
    // checks after the wait.
    const short wanted[3] = {POLLIN, POLLOUT, POLLPRI};
    // Three sets of at most 64 on the call stack: a wait allocates nothing.
    std::array<pollfd, 3 * TIdSocketList::kMaxSockets> entries;
    // Only the first used entries are filled and read; the rest of the array stays uninitialised.
    size_t used = 0;
    for (int role = 0; role < 3; ++role) {
        if (!lists[role])
            continue;
        if (lists[role]->SocketCount() > TIdSocketList::kMaxSockets)
            throw EIdStackSetSizeExceeded();
        for (int32_t i = 0; i < lists[role]->SocketCount(); ++i)
            entries[used++] = pollfd {lists[role]->ItemAt(i), wanted[role], 0};
    }

    using Clock = std::chrono::steady_clock;
    // A fixed deadline keeps signals from stretching the wait: with a limit of 500 ms and a signal
    // after 200 ms, the next poll gets about 300 ms. Zero, or a negative limit other than
    // TimeLimitInfinite, checks once without waiting.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeLimit > 0 ? timeLimit : 0);
    int ready;
    for (;;) {
        int wait = -1;
        if (timeLimit != TimeLimitInfinite) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = static_cast<int>(std::max<int64_t>(0, left.count()));
        }
        ready = ::poll(entries.data(), used, wait);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready < 0)
        return FailFromErrno();

    // A socket that is no longer open makes the whole wait fail, as select does.
    for (size_t i = 0; i < used; ++i)
        if (entries[i].revents & POLLNVAL)
            return Fail(Id_WSAENOTSOCK);

    // Ready for reading includes the peer's close and a pending error, as with select.
    const short readyMask[3] = {POLLIN | POLLHUP | POLLERR, POLLOUT | POLLHUP | POLLERR, POLLPRI};
    int32_t count = 0;
    // Runs through the entries in the order in which they were filled, so this loop must skip null
    // lists exactly as the first one does. With 2 read and 3 write sockets, the write list starts
    // at entry 2.
    size_t next = 0;
    for (int role = 0; role < 3; ++role) {
        if (!lists[role])
            continue;
        // The size is read before Clear empties the list; the descriptors survive in the poll
        // entries and are added back from there.
        const int32_t held = lists[role]->SocketCount();
        lists[role]->Clear();
        for (int32_t i = 0; i < held; ++i, ++next) {
            if (entries[next].revents & readyMask[role]) {
                lists[role]->AddSocket(entries[next].fd);
                ++count;
            }
        }
    }
    return count;
}

// Level and option reach the system unchanged, so they must be the platform's own constants.
int32_t TIdStackPosix::SockSetOption(TIdStackSocketHandle socket, int32_t level, int32_t option, const void* value,
                                     int32_t length)
{
    return ::setsockopt(socket, level, option, value, static_cast<socklen_t>(length)) < 0 ? FailFromErrno() : 0;
}

// The length is the buffer's size on entry and the size of the stored value on return.
int32_t TIdStackPosix::SockGetOption(TIdStackSocketHandle socket, int32_t level, int32_t option, void* value,
                                     int32_t& length)
{
    socklen_t size = static_cast<socklen_t>(length);
    const int result = ::getsockopt(socket, level, option, value, &size);
    length = static_cast<int32_t>(size);
    return result < 0 ? FailFromErrno() : 0;
}

// Returns the pending error itself as a Windows Sockets number and does not record it as the
// thread's last error. Reading SO_ERROR also clears it, so a second call normally gives 0.
// Id_SOCKET_ERROR means that the query failed.
int32_t TIdStackPosix::SockPendingError(TIdStackSocketHandle socket)
{
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
        return FailFromErrno();
    return error == 0 ? 0 : WinsockErrorFromErrno(error);
}

// On a TCP socket this is the number of bytes in the send queue that the peer has not yet
// acknowledged, including those not yet sent.
int32_t TIdStackPosix::SockUnacknowledged(TIdStackSocketHandle socket)
{
    int count = 0;
    return ::ioctl(socket, SIOCOUTQ, &count) < 0 ? FailFromErrno() : count;
}

int32_t TIdStackPosix::SockShutdown(TIdStackSocketHandle socket, int32_t how)
{
    return ::shutdown(socket, how) < 0 ? FailFromErrno() : 0;
}

// Fails on a socket that is not connected, and that error goes to CheckCallResult before any
// output is written.
void TIdStackPosix::SockPeerName(TIdStackSocketHandle socket, int32_t& family, std::string& address, int32_t& port)
{
    sockaddr_in record {};
    socklen_t length = sizeof record;
    CheckCallResult(::getpeername(socket, reinterpret_cast<sockaddr*>(&record), &length) < 0 ? FailFromErrno() : 0);
    family = record.sin_family;
    ReadAddress(*this, record, address, port);
}

void TIdStackPosix::SockLocalName(TIdStackSocketHandle socket, int32_t& family, std::string& address, int32_t& port)
{
    sockaddr_in record {};
    socklen_t length = sizeof record;
    CheckCallResult(::getsockname(socket, reinterpret_cast<sockaddr*>(&record), &length) < 0 ? FailFromErrno() : 0);
    family = record.sin_family;
    ReadAddress(*this, record, address, port);
}

std::string TIdStackPosix::SockHostByName(const std::string& host)
{
    // Taking the first entry relies on LookupAddresses throwing rather than returning an empty
    // list.
    return LookupAddresses(host).front();
}

std::string TIdStackPosix::SockHostName()
{
    // One byte is held back and stays zero, so the text is terminated even when the name is cut to
    // fit.
    char name[250] = {};
    ::gethostname(name, sizeof name - 1);
    return std::string(name);
}

std::string TIdStackPosix::SockHostByAddress(const std::string& address)
{
    sockaddr_in record {};
    record.sin_family = AF_INET;
    record.sin_addr.s_addr = ::inet_addr(address.c_str());
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD turns an address without a name into an error; otherwise the lookup would return
    // the digits as if they were a name.
    const int code = ::getnameinfo(reinterpret_cast<const sockaddr*>(&record), sizeof record, host, sizeof host,
                                   nullptr, 0, NI_NAMEREQD);
    if (code != 0)
        CheckCallResult(Fail(LookupErrorNumber(code)));
    return std::string(host);
}

// The service database is asked first, for any protocol, and plain digits are the fallback: "http"
// normally gives 80 from the database, while "8080" is usually not listed and is parsed as a
// number. Text that is neither throws EIdInvalidServiceName.
int32_t TIdStackPosix::SockServiceByName(const std::string& service)
{
    servent entry {};
    servent* found = nullptr;
    char buffer[1024];
    ::getservbyname_r(service.c_str(), nullptr, &entry, buffer, sizeof buffer, &found);
    if (found)
        return ntohs(static_cast<uint16_t>(found->s_port));
    int32_t port = 0;
    if (!TryStrToInt(service, port))
        throw EIdInvalidServiceName(Format(RSText::InvalidServiceName, service));
    return port;
}

// The official name comes first and its aliases follow; a port without an entry gives an empty
// list.
TStringList TIdStackPosix::SockServicesByPort(int32_t port)
{
    TStringList names;
    servent entry {};
    servent* found = nullptr;
    char buffer[1024];
    ::getservbyport_r(htons(static_cast<uint16_t>(port)), nullptr, &entry, buffer, sizeof buffer, &found);
    if (found) {
        names.Add(found->s_name);
        for (char** alias = found->s_aliases; alias && *alias; ++alias)
            names.Add(*alias);
    }
    return names;
}

void TIdStackPosix::FillLocalAddresses()
{
    // Cleared before the lookup, so the list stays empty if the host's own name cannot be
    // resolved.
    localAddressList_->Clear();
    for (const std::string& address : LookupAddresses(SockHostName()))
        localAddressList_->Add(address);
}

std::vector<std::string> TIdStackPosix::LookupAddresses(const std::string& host)
{
    addrinfo hints {};
    hints.ai_family = AF_INET;
    // Naming one socket type avoids repeats: without it the resolver would return each address
    // once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int code = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (code != 0 || !found)
        CheckCallResult(Fail(LookupErrorNumber(code)));
    std::vector<std::string> addresses;
    for (addrinfo* entry = found; entry; entry = entry->ai_next) {
        sockaddr_in record {};
        // The IPv4 hint guarantees that each entry holds a sockaddr_in, which makes a copy of this
        // size valid.
        std::memcpy(&record, entry->ai_addr, sizeof record);
        std::string address;
        int32_t unused = 0;
        ReadAddress(*this, record, address, unused);
        addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// On a little-endian processor these swap the bytes, so port 80 (0x0050) becomes 0x5000; on a
// big-endian one they return the value unchanged.
uint16_t TIdStackPosix::SockHostToNet16(uint16_t value) { return htons(value); }
uint16_t TIdStackPosix::SockNetToHost16(uint16_t value) { return ntohs(value); }
uint32_t TIdStackPosix::SockHostToNet32(uint32_t value) { return htonl(value); }
uint32_t TIdStackPosix::SockNetToHost32(uint32_t value) { return ntohl(value); }
