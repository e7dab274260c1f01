#include "support/ScriptedPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kGeneratedBlock = 1 << 20;
constexpr int kGeneratedSendBuffer = 4 << 20;
const int kStepLimitMs = static_cast<int>(ScriptedPeer::StepLimit.count());

// Ends a script quietly: the peer is being destroyed.
struct PeerStopped {};

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

int BoundLoopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        Fail("socket");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        ::close(fd);
        Fail("bind");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The pseudo-random base block of SendGenerated; each block sent carries its number in front.
std::vector<char> GeneratedBlock()
{
    std::vector<char> block(kGeneratedBlock);
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (char& byte : block) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state >> 24);
    }
    return block;
}

}  // namespace

void ByteChecksum::Add(const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < length; ++i) {
        sum += p[i];
        weighted += sum;
    }
    count += length;
}

// ---- Connection

bool ScriptedPeer::Connection::Wait(short events, int milliseconds)
{
    if (fd_ < 0)
        throw std::runtime_error("the script closed this connection already");
    pollfd entries[2] = {{fd_, events, 0}, {peer_.wake_, POLLIN, 0}};
    int ready;
    do {
        ready = ::poll(entries, 2, milliseconds);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        Fail("poll");
    if (entries[1].revents != 0)
        throw PeerStopped {};
    return entries[0].revents != 0;
}

size_t ScriptedPeer::Connection::Receive(char* buffer, size_t length, bool record)
{
    for (;;) {
        if (!Wait(POLLIN, kStepLimitMs))
            throw std::runtime_error("nothing arrived within the step limit");
        const ssize_t n = ::recv(fd_, buffer, length, MSG_DONTWAIT);
        if (n >= 0) {
            if (record)
                Record(buffer, static_cast<size_t>(n));
            return static_cast<size_t>(n);
        }
        if (errno != EINTR && errno != EAGAIN)
            Fail("recv");
    }
}

void ScriptedPeer::Connection::Record(const char* bytes, size_t length)
{
    std::lock_guard<std::mutex> lock(peer_.mutex_);
    peer_.records_[index_].received.append(bytes, length);
}

void ScriptedPeer::Connection::SendAll(const char* bytes, size_t length, ByteChecksum* checksum)
{
    size_t done = 0;
    while (done < length) {
        if (!Wait(POLLOUT, kStepLimitMs))
            throw std::runtime_error("the client took nothing within the step limit");
        const ssize_t n = ::send(fd_, bytes + done, length - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            Fail("send");
        }
        if (checksum)
            checksum->Add(bytes + done, static_cast<size_t>(n));
        done += static_cast<size_t>(n);
    }
}

void ScriptedPeer::Connection::Send(const std::string& bytes)
{
    SendAll(bytes.data(), bytes.size(), nullptr);
}

void ScriptedPeer::Connection::SendGenerated(uint64_t count)
{
    // A large send buffer keeps gigabytes moving quickly.
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kGeneratedSendBuffer, sizeof kGeneratedSendBuffer);
    std::vector<char> block = GeneratedBlock();
    ByteChecksum checksum;
    for (uint64_t number = 0, left = count; left > 0; ++number) {
        std::memcpy(block.data(), &number, sizeof number);
        const size_t length = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        SendAll(block.data(), length, &checksum);
        left -= length;
    }
    std::lock_guard<std::mutex> lock(peer_.mutex_);
    peer_.records_[index_].sent = checksum;
}

std::string ScriptedPeer::Connection::ReadLine()
{
    std::string line;
    char byte = 0;
    while (byte != '\n' && Receive(&byte, 1) == 1)
        line += byte;
    return line;
}

std::string ScriptedPeer::Connection::ReadBytes(uint64_t count)
{
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    while (bytes.size() < count) {
        const size_t n = Receive(buffer.data(), std::min<uint64_t>(buffer.size(), count - bytes.size()));
        if (n == 0)
            break;
        bytes.append(buffer.data(), n);
    }
    return bytes;
}

std::string ScriptedPeer::Connection::ReadUntilClosed()
{
    std::string bytes;
    std::vector<char> buffer(64 * 1024);
    while (const size_t n = Receive(buffer.data(), buffer.size()))
        bytes.append(buffer.data(), n);
    return bytes;
}

void ScriptedPeer::Connection::CountUntilClosed()
{
    ByteChecksum checksum;
    std::vector<char> buffer(1 << 20);
    while (const size_t n = Receive(buffer.data(), buffer.size(), false))
        checksum.Add(buffer.data(), n);
    std::lock_guard<std::mutex> lock(peer_.mutex_);
    peer_.records_[index_].counted = checksum;
}

void ScriptedPeer::Connection::Hold(std::chrono::milliseconds duration)
{
    pollfd entry {peer_.wake_, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        if (::poll(&entry, 1, static_cast<int>(left.count())) > 0)
            throw PeerStopped {};
    }
}

void ScriptedPeer::Connection::WaitForRelease()
{
    std::unique_lock<std::mutex> lock(peer_.mutex_);
    if (!peer_.changed_.wait_for(lock, StepLimit, [&] { return peer_.stopping_ || peer_.releases_ > 0; }))
        throw std::runtime_error("not released within the step limit");
    if (peer_.stopping_)
        throw PeerStopped {};
    --peer_.releases_;
}

void ScriptedPeer::Connection::HoldOpen()
{
    Hold(StepLimit);
}

void ScriptedPeer::Connection::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void ScriptedPeer::Connection::Reset()
{
    const linger abortive {1, 0};
    if (fd_ >= 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    Close();
}

// ---- Script

ScriptedPeer::Script& ScriptedPeer::Script::Send(std::string bytes)
{
    return Do([bytes = std::move(bytes)](Connection& c) { c.Send(bytes); });
}

ScriptedPeer::Script& ScriptedPeer::Script::SendGenerated(uint64_t count)
{
    return Do([count](Connection& c) { c.SendGenerated(count); });
}

ScriptedPeer::Script& ScriptedPeer::Script::ReadLine()
{
    return Do([](Connection& c) { c.ReadLine(); });
}

ScriptedPeer::Script& ScriptedPeer::Script::ReadBytes(uint64_t count)
{
    return Do([count](Connection& c) { c.ReadBytes(count); });
}

ScriptedPeer::Script& ScriptedPeer::Script::ReadUntilClosed()
{
    return Do([](Connection& c) { c.ReadUntilClosed(); });
}

ScriptedPeer::Script& ScriptedPeer::Script::CountUntilClosed()
{
    return Do([](Connection& c) { c.CountUntilClosed(); });
}

ScriptedPeer::Script& ScriptedPeer::Script::Hold(std::chrono::milliseconds duration)
{
    return Do([duration](Connection& c) { c.Hold(duration); });
}

ScriptedPeer::Script& ScriptedPeer::Script::WaitForRelease()
{
    return Do([](Connection& c) { c.WaitForRelease(); });
}

ScriptedPeer::Script& ScriptedPeer::Script::HoldOpen()
{
    return Do([](Connection& c) { c.HoldOpen(); });
}

ScriptedPeer::Script& ScriptedPeer::Script::Close()
{
    return Do([](Connection& c) { c.Close(); });
}

ScriptedPeer::Script& ScriptedPeer::Script::Reset()
{
    return Do([](Connection& c) { c.Reset(); });
}

ScriptedPeer::Script& ScriptedPeer::Script::Do(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

// ---- ScriptedPeer

ScriptedPeer::ScriptedPeer()
{
    listener_ = BoundLoopbackSocket(port_);
    if (::listen(listener_, 16) < 0) {
        ::close(listener_);
        Fail("listen");
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC);
    if (wake_ < 0) {
        ::close(listener_);
        Fail("eventfd");
    }
    thread_ = std::thread(&ScriptedPeer::Run, this);
}

ScriptedPeer::~ScriptedPeer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake_, &one, sizeof one);
    thread_.join();
    ::close(listener_);
    ::close(wake_);
}

void ScriptedPeer::Add(Script script)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_.push_back(std::move(script));
    }
    changed_.notify_all();
}

void ScriptedPeer::Release()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++releases_;
    }
    changed_.notify_all();
}

::testing::AssertionResult ScriptedPeer::Finished(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const bool ended =
        changed_.wait_for(lock, limit, [&] { return played_ == scripts_.size() || !failure_.empty(); });
    if (!failure_.empty())
        return ::testing::AssertionFailure() << "scripted peer: " << failure_;
    if (!ended)
        return ::testing::AssertionFailure()
               << "scripted peer: " << played_ << " of " << scripts_.size() << " scripts played in time";
    return ::testing::AssertionSuccess();
}

std::string ScriptedPeer::Received(size_t connection) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection < records_.size() ? records_[connection].received : std::string();
}

ByteChecksum ScriptedPeer::ReceivedChecksum(size_t connection) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection < records_.size() ? records_[connection].counted : ByteChecksum();
}

ByteChecksum ScriptedPeer::SentChecksum(size_t connection) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connection < records_.size() ? records_[connection].sent : ByteChecksum();
}

int ScriptedPeer::AcceptOne()
{
    pollfd entries[2] = {{listener_, POLLIN, 0}, {wake_, POLLIN, 0}};
    for (;;) {
        if (::poll(entries, 2, -1) < 0 && errno != EINTR)
            return -1;
        if (entries[1].revents != 0)
            return -1;
        if (entries[0].revents != 0) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                return fd;
        }
    }
}

void ScriptedPeer::Run()
{
    for (size_t index = 0;; ++index) {
        Script script;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || scripts_.size() > index; });
            if (stopping_)
                return;
            script = scripts_[index];
        }
        const int fd = AcceptOne();
        if (fd < 0)
            return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            records_.emplace_back();
        }
        Play(script, fd, index);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++played_;
        }
        changed_.notify_all();
    }
}

void ScriptedPeer::Play(Script& script, int fd, size_t index)
{
    Connection connection(*this, fd, index);
    size_t step = 0;
    try {
        for (; step < script.steps_.size(); ++step)
            script.steps_[step](connection);
    } catch (const PeerStopped&) {
    } catch (const std::exception& failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        failure_ += "connection " + std::to_string(index) + ", step " + std::to_string(step + 1) + ": " +
                    failure.what() + "\n";
    }
    connection.Close();
}

// ---- RefusingPort

RefusingPort::RefusingPort()
{
    fd_ = BoundLoopbackSocket(port_);
}

RefusingPort::~RefusingPort()
{
    ::close(fd_);
}
