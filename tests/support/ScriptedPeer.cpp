/*
 * Plays scripted byte exchanges with TCP clients, one accepted connection per script. A Script
 * only collects closures; Add queues it on the engine, and Play later accepts a connection and
 * runs the closures in order against a Connection. What a connection received, sent or counted
 * goes into records_ under the engine's lock, at the script's index, where the test reads it by
 * the same index. A step fails by throwing; Play closes the socket and records the failure, so the
 * scripts after it still run.
 */
#include "support/ScriptedPeer.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kGeneratedBlock = 1 << 20;
constexpr int kGeneratedSendBuffer = 4 << 20;
const int kStepLimitMs = static_cast<int>(ScriptedPeer::StepLimit.count());

// Call it right after the failed system call, as it reads errno.
[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The pseudo-random base block of SendGenerated; each block sent carries its number in front.
std::vector<char> GeneratedBlock()
{
    std::vector<char> block(kGeneratedBlock);
    // The fixed seed makes the same bytes on each run. It must not be zero: the shifts and xors
    // below would then yield zeros for ever.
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

// weighted adds up the running sum, so it depends on the order of the bytes: from zero, 1 then 2
// gives sum 3 and weighted 1 + 3 = 4, while 2 then 1 gives 3 and 2 + 3 = 5. The state carries over
// between calls, so it does not matter how a stream is cut into pieces.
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
    // Close and Reset leave fd_ at -1, so a step placed after them fails here with a clear reason.
    if (fd_ < 0)
        throw std::runtime_error("the script closed this connection already");
    std::vector<pollfd> fds {{fd_, events, 0}};
    // A hang-up or an error counts as ready too, so the recv that follows gets to report it.
    return peer_.engine_.Poll(fds, milliseconds) && fds[0].revents != 0;
}

// Returns 0 once the client has closed its side, otherwise 1 to length bytes. The step limit
// applies to each wait, not to a whole transfer.
size_t ScriptedPeer::Connection::Receive(char* buffer, size_t length, bool record)
{
    for (;;) {
        if (!Wait(POLLIN, kStepLimitMs))
            throw std::runtime_error("nothing arrived within the step limit");
        // Never blocks, even if the socket has nothing to read after all: EAGAIN leads back to the
        // wait, which has a limit.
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

// Takes the lock because the test may call Received() while the script is still playing.
void ScriptedPeer::Connection::Record(const char* bytes, size_t length)
{
    peer_.engine_.Update([&] { peer_.records_[index_].received.append(bytes, length); });
}

void ScriptedPeer::Connection::SendAll(const char* bytes, size_t length)
{
    if (fd_ < 0)
        throw std::runtime_error("the script closed this connection already");
    if (!peer_.engine_.SendAll(fd_, bytes, length, "take-up of the bytes sent"))
        throw std::runtime_error("send: the client closed the connection");
}

void ScriptedPeer::Connection::Send(const std::string& bytes)
{
    SendAll(bytes.data(), bytes.size());
}

void ScriptedPeer::Connection::SendGenerated(uint64_t count)
{
    // A large send buffer keeps gigabytes moving quickly.
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &kGeneratedSendBuffer, sizeof kGeneratedSendBuffer);
    std::vector<char> block = GeneratedBlock();
    ByteChecksum checksum;
    // A count of 2500000 goes out as two blocks of 1048576 bytes and one of 402848. A count of 0
    // sends nothing and stores an empty checksum.
    for (uint64_t number = 0, left = count; left > 0; ++number) {
        // The number overwrites the first eight bytes, so blocks differ and a client that swaps or
        // repeats one ends up with other bytes.
        std::memcpy(block.data(), &number, sizeof number);
        const size_t length = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        SendAll(block.data(), length);
        checksum.Add(block.data(), length);
        left -= length;
    }
    // Stored only after the last block, and in place of an earlier value: a second SendGenerated
    // on the connection does not add to the first.
    peer_.engine_.Update([&] { peer_.records_[index_].sent = checksum; });
}

// Reads byte by byte so that what follows the newline stays in the socket for the next step. The
// result keeps its newline; without one, the client closed first.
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
        // Never asks for more than is still missing, which leaves later bytes to the next step.
        // The result is shorter than count when the client closes early.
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

// Keeps just the checksum, not the bytes, so a very large upload takes no more memory than the
// buffer. Received() does not show these bytes.
void ScriptedPeer::Connection::CountUntilClosed()
{
    ByteChecksum checksum;
    std::vector<char> buffer(1 << 20);
    while (const size_t n = Receive(buffer.data(), buffer.size(), false))
        checksum.Add(buffer.data(), n);
    peer_.engine_.Update([&] { peer_.records_[index_].counted = checksum; });
}

void ScriptedPeer::Connection::Hold(std::chrono::milliseconds duration)
{
    peer_.engine_.Sleep(duration);
}

// Releases are counted, so one given before the script gets here is not lost, and each lets one
// wait pass. The count cannot drop between the check and the decrement, as only this step lowers
// it.
void ScriptedPeer::Connection::WaitForRelease()
{
    ScriptedPeer& peer = peer_;
    if (!peer.engine_.WaitUntil([&] { return peer.releases_ > 0; }, StepLimit))
        throw std::runtime_error("not released within the step limit");
    peer.engine_.Update([&] { --peer.releases_; });
}

void ScriptedPeer::Connection::HoldOpen()
{
    Hold(StepLimit);
}

void ScriptedPeer::Connection::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Makes a second Close harmless: Play closes again after the last step, when the old number
    // may already belong to another descriptor.
    fd_ = -1;
}

void ScriptedPeer::Connection::Reset()
{
    // Lingering for zero seconds makes close() drop unsent data and send a reset instead of an
    // orderly end.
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

// Runs nothing yet. The closures hold their own copies of the arguments, since Play calls them
// after the caller's statement is over.
ScriptedPeer::Script& ScriptedPeer::Script::Do(Step step)
{
    steps_.push_back(std::move(step));
    return *this;
}

// ---- ScriptedPeer

ScriptedPeer::ScriptedPeer() : engine_(StepLimit)
{
    engine_.Start({}, {});
}

ScriptedPeer::~ScriptedPeer()
{
    // Done first, while the records and counters that the steps use still exist.
    engine_.Stop();
}

void ScriptedPeer::Add(Script script)
{
    const size_t index = added_++;
    // The record must exist before the script is queued, because its steps index records_ without
    // a check.
    engine_.Update([&] { records_.emplace_back(); });
    engine_.Add("script " + std::to_string(index + 1),
                [this, script = std::move(script), index] { Play(script, index); });
}

void ScriptedPeer::Release()
{
    engine_.Update([&] { ++releases_; });
}

::testing::AssertionResult ScriptedPeer::Finished(std::chrono::milliseconds limit)
{
    return engine_.Finished(limit, [] { return true; }, "scripted peer");
}

std::string ScriptedPeer::Received(size_t connection) const
{
    // A connection not yet added gives an empty result. The size is checked under the lock since
    // Add may be growing the vector.
    return engine_.Locked([&] { return connection < records_.size() ? records_[connection].received : std::string(); });
}

ByteChecksum ScriptedPeer::ReceivedChecksum(size_t connection) const
{
    return engine_.Locked([&] { return connection < records_.size() ? records_[connection].counted : ByteChecksum(); });
}

ByteChecksum ScriptedPeer::SentChecksum(size_t connection) const
{
    return engine_.Locked([&] { return connection < records_.size() ? records_[connection].sent : ByteChecksum(); });
}

void ScriptedPeer::Play(const Script& script, size_t index)
{
    // Declared outside the try so that the handler can name the step: a throw in the third leaves
    // 2 here and is reported as step 3. A failed accept is reported as step 1.
    size_t step = 0;
    try {
        Connection connection(*this, engine_.Accept(engine_.Listener(), "connection"), index);
        try {
            for (; step < script.steps_.size(); ++step)
                script.steps_[step](connection);
        } catch (...) {
            // Closes before the failure travels on, so the client sees the end instead of waiting
            // for more.
            connection.Close();
            throw;
        }
        connection.Close();
    } catch (const std::exception& failure) {
        // Recorded; the next script still plays.
        engine_.RecordFailure("connection " + std::to_string(index) + ", step " + std::to_string(step + 1) + ": " +
                              failure.what());
    }
}

// ---- RefusingPort

RefusingPort::RefusingPort()
{
    // The descriptor stays open as long as the object, which keeps the port number from going to
    // another socket.
    fd_ = script::OpenLoopbackSocket(false);
    port_ = script::LocalPort(fd_);
}

RefusingPort::~RefusingPort()
{
    ::close(fd_);
}
