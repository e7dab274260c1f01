// Exact reads, 32-bit values and whole streams on a TCP connection, with their work events.

#include "PeerConnectionTest.h"

#include "common/IdException.h"
#include "common/Streams.h"
#include "ftp/FailureText.h"
#include "stack/IdTransferPipe.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// Byte i is i * 7 mod 251: 0, 7, 14, and at i = 36 it is 252 mod 251 = 1. As 7 and 251 share no
// factor, the values repeat after 251 bytes and not sooner. A block of 32768 bytes is no multiple
// of that (the remainder is 138), so a block lost, doubled or swapped shows up in a comparison.
std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// Takes sequential writes of any size, keeping only their count and checksum.
class ChecksumStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override
    {
        // The checksum is built as the bytes come, so it cannot take back or replace a part. A
        // write after a seek away from the end therefore throws instead of giving a wrong sum.
        if (position_ != static_cast<int64_t>(checksum.count))
            throw std::runtime_error("a write away from the end");
        checksum.Add(buffer, static_cast<size_t>(count));
        position_ += count;
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        // The count of bytes taken doubles as the size. Seeking itself is free, so a caller may
        // move away and come back; the check waits until the next Write.
        const int64_t size = static_cast<int64_t>(checksum.count);
        position_ = origin == TSeekOrigin::soBeginning ? offset
                    : origin == TSeekOrigin::soEnd     ? size + offset
                                                       : position_ + offset;
        return position_;
    }
    void SetSize(int64_t size) override
    {
        // Cutting the stream to the size it already has is let through, as a receiver may trim at
        // the end. Real growth or loss throws, because the checksum could not follow it.
        if (size != static_cast<int64_t>(checksum.count))
            throw std::runtime_error("resized");
    }

    ByteChecksum checksum;

private:
    int64_t position_ = 0;
};

// Gives `size` bytes from a repeating pseudo-random table, keeping the checksum of what it gave.
class GeneratedStream : public TStream {
public:
    // The seed is fixed, so each run gives the same bytes, and it must not be zero, since xorshift
    // would then give nothing but zeros. The table length is odd, so blocks of a power of two do
    // not line up with it: the byte at 65536 comes from table offset 15.
    explicit GeneratedStream(int64_t size) : size_(size), table_(65521)
    {
        uint32_t state = 2463534242u;
        for (char& byte : table_) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<char>(state);
        }
    }
    int64_t Read(void* buffer, int64_t count) override
    {
        // A position past the end would make the difference negative; it becomes 0, which reads as
        // the end. With size 100 and position 90, a request for 32 gives 10.
        const int64_t n = std::max<int64_t>(0, std::min(count, size_ - position_));
        char* out = static_cast<char*>(buffer);
        const int64_t period = static_cast<int64_t>(table_.size());
        for (int64_t done = 0; done < n;) {
            // The table is read as a ring, one piece up to its end at a time. From position 65500,
            // a request for 100 bytes takes 21 up to the end of the table, then 79 from offset 0.
            const int64_t offset = (position_ + done) % period;
            const int64_t piece = std::min(n - done, period - offset);
            std::memcpy(out + done, table_.data() + offset, static_cast<size_t>(piece));
            done += piece;
        }
        // Bytes are added as they are handed out, so reading a part twice after a seek counts it
        // twice. The sum matches the peer's when the sender reads the stream once, from front to
        // back.
        checksum.Add(buffer, static_cast<size_t>(n));
        position_ += n;
        return n;
    }
    int64_t Write(const void*, int64_t) override { throw std::runtime_error("written"); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        position_ = origin == TSeekOrigin::soBeginning ? offset
                    : origin == TSeekOrigin::soEnd     ? size_ + offset
                                                       : position_ + offset;
        return position_;
    }
    void SetSize(int64_t) override { throw std::runtime_error("resized"); }

    ByteChecksum checksum;

private:
    int64_t size_;
    int64_t position_ = 0;
    std::vector<char> table_;
};

// Turns the client's work events into text that a test can compare as a list. The client, the
// scripted peer and the event log come from the base fixture. A test that sets its own OnWork gets
// no progress lines in `work` and no entries in `counts` except those it adds itself, but the
// begin and end lines still arrive, so checking `work.back()` keeps its meaning.
class TCPConnectionStreamsTest : public PeerConnectionTest {
protected:
    TCPConnectionStreamsTest()
    {
        client.OnWorkBegin = [this](TIdComponent*, TWorkMode mode, int64_t maximum) {
            work.push_back(Name(mode) + " begin " + std::to_string(maximum));
        };
        // The count is the running total of the transfer and not the size of the last piece, so
        // two chunks of 32768 give 32768 and then 65536.
        client.OnWork = [this](TIdComponent*, TWorkMode mode, int64_t count) {
            work.push_back(Name(mode) + " " + std::to_string(count));
            counts.push_back(count);
        };
        client.OnWorkEnd = [this](TIdComponent*, TWorkMode mode) { work.push_back(Name(mode) + " end"); };
    }

    static std::string Name(TWorkMode mode) { return mode == wmRead ? "read" : "write"; }

    // Nothing here empties the list between transfers. A test with several transfers clears it
    // before each one it compares from the front, or looks at the last entry alone.
    Log work;
    std::vector<int64_t> counts;
};

// Until the peer closes, one report per full chunk; the last short chunk is not counted.
TEST_F(TCPConnectionStreamsTest, DownloadUntilClosedReportsEachFullChunk)
{
    struct Case {
        size_t size;
        Log expected;
    };
    // 100000 is three chunks of 32768 and 1696 bytes more, so the reports stop at 98304. 65536 is
    // exactly two chunks, and 1000 does not fill one. The maximum is 0 because the length is
    // unknown until the peer closes.
    const Case cases[] = {
        {100000, {"read begin 0", "read 32768", "read 65536", "read 98304", "read end"}},
        {65536, {"read begin 0", "read 32768", "read 65536", "read end"}},
        {1000, {"read begin 0", "read end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string bytes = Pattern(c.size);
        Connect(ScriptedPeer::Script().Send(bytes).Close());
        work.clear();
        TStringStream stream;
        // A count of -1 together with true means there is no length at all: the close marks the
        // end of the data and is no failure, and the client counts as disconnected afterwards.
        client.ReceiveToStream(stream, -1, true);
        EXPECT_EQ(work, c.expected);
        EXPECT_TRUE(stream.DataString() == bytes);
        EXPECT_FALSE(client.IsConnected());
    }
}

// A counted receive must stop at its count even though the peer sends all in one go, so that later
// bytes may already have reached the client. The reads that follow find them in order: the tail, a
// stream with its own length, and the last word.
TEST_F(TCPConnectionStreamsTest, CountedReceiveAppendsAtThePositionAndLeavesTheRest)
{
    const std::string bytes = Pattern(5000);
    // The length 9 is given because the text starts with zero bytes, which would end a plain C
    // string at once. It holds a 4-byte length of 5, highest byte first, and the five letters.
    Connect(ScriptedPeer::Script().Send(bytes + "tail" + std::string("\0\0\0\x05hello", 9) + "more"));
    TStringStream stream("head");
    stream.Seek(0, TSeekOrigin::soEnd);
    client.ReceiveToStream(stream, 5000, false);
    EXPECT_TRUE(stream.DataString() == "head" + bytes);
    // How many reports come depends on how the bytes arrive, so the test pins the first line, the
    // final total and the end. This check also keeps the index size() - 2 within the list.
    ASSERT_GE(work.size(), 3u);
    EXPECT_EQ(work.front(), "read begin 5000");
    EXPECT_EQ(work[work.size() - 2], "read 5000");
    EXPECT_EQ(work.back(), "read end");

    char tail[4] = {};
    client.ReadExact(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "tail");

    TStringStream counted;
    client.ReceiveToStream(counted, -1, false);  // the length comes first
    EXPECT_EQ(counted.DataString(), "hello");
    client.ReadExact(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "more");
}

// The peer closes after 3000 of 5000 bytes. Unlike a download until closed, a known count makes
// the close a failure. The stream must end at its position, so no room made ahead for missing
// bytes may stay in it, and the end of the work is reported although the call throws.
TEST_F(TCPConnectionStreamsTest, CountedReceiveCutShortByTheCloseFailsAndCutsTheStream)
{
    Connect(ScriptedPeer::Script().Send(Pattern(3000)).Close());
    TStringStream stream;
    EXPECT_THROW(client.ReceiveToStream(stream, 5000, false), EIdConnClosedGracefully);
    EXPECT_EQ(stream.Size(), stream.Position());
    EXPECT_EQ(work.back(), "read end");
}

// A 3 GiB stream of generated bytes goes through whole, with 64-bit work counts.
TEST_F(TCPConnectionStreamsTest, DownloadUntilClosedHasNoSizeCap)
{
    // This is 3221225472, above the 2147483647 that a signed 32-bit count can hold, so a narrow
    // type anywhere on the way would show as a wrong total.
    const uint64_t size = 3ull << 30;
    Connect(ScriptedPeer::Script().SendGenerated(size).Close());
    int64_t lastCount = 0;
    // Replacing the handler also keeps the fixture from storing a line for each report, which
    // would be 98304 of them at 32768 bytes a report.
    client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { lastCount = count; };
    ChecksumStream stream;
    client.ReceiveToStream(stream, -1, true);

    ASSERT_TRUE(peer.Finished());
    EXPECT_EQ(stream.checksum.count, size);
    EXPECT_TRUE(stream.checksum == peer.SentChecksum(0));
    // The last short chunk is not reported, so the final count may lag behind the size, but by
    // less than one receive buffer.
    EXPECT_GT(lastCount, static_cast<int64_t>(size) - client.RecvBufferSize());
    EXPECT_LE(lastCount, static_cast<int64_t>(size));
}

// A download cut by a reset fails: a short file never passes for a whole one.
TEST_F(TCPConnectionStreamsTest, DownloadCutByAResetFails)
{
    // The peer waits for the release, which comes after Connect has returned, so the reset hits
    // the download and not the connecting.
    Connect(ScriptedPeer::Script().WaitForRelease().Send(Pattern(200000)).Reset());
    peer.Release();
    TStringStream stream;
    try {
        client.ReceiveToStream(stream, -1, true);
        ADD_FAILURE() << "a reset download ended as if whole, with " << stream.Size() << " bytes";
    } catch (const EIdSocketError& e) {
        // 10054 is the Winsock number for a reset connection; the client reports it in this form
        // whatever number the system itself uses.
        EXPECT_EQ(e.ErrorNumber(), 10054);
    }
    EXPECT_EQ(work.back(), "read end");
}

// A 3 GiB upload goes through whole, with 64-bit work counts.
TEST_F(TCPConnectionStreamsTest, UploadHasNoSizeCap)
{
    const int64_t size = 3ll << 30;
    Connect(ScriptedPeer::Script().CountUntilClosed());
    int64_t maximum = 0;
    int64_t lastCount = 0;
    client.OnWorkBegin = [&](TIdComponent*, TWorkMode, int64_t value) { maximum = value; };
    client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { lastCount = count; };
    GeneratedStream stream(size);
    // A size of 0 asks for all that is left in the stream, so the maximum announced at the start
    // is the full 3 GiB and not 0.
    client.SendFromStream(stream, false, false, 0);
    // The peer counts until the connection closes, so without this its script would not end and
    // there would be no final checksum to compare.
    client.Disconnect();

    ASSERT_TRUE(peer.Finished());
    EXPECT_EQ(maximum, size);
    EXPECT_EQ(lastCount, size);
    EXPECT_EQ(peer.ReceivedChecksum(0).count, static_cast<uint64_t>(size));
    EXPECT_TRUE(peer.ReceivedChecksum(0) == stream.checksum);
}

// The size of each send is left open; the counts must rise each time, by at most 32768, and end on
// the total. 70000 bytes thus need at least three reports, for example 32768, 65536 and 70000.
TEST_F(TCPConnectionStreamsTest, UploadReportsEverySendUpToTheTotal)
{
    const std::string bytes = Pattern(70000);
    Connect(ScriptedPeer::Script().ReadBytes(70000));
    TStringStream stream(bytes);
    client.SendFromStream(stream, false, false, 0);

    EXPECT_EQ(work.front(), "write begin 70000");
    EXPECT_EQ(work.back(), "write end");
    ASSERT_FALSE(counts.empty());
    EXPECT_EQ(counts.back(), 70000);
    int64_t previous = 0;
    for (int64_t count : counts) {
        EXPECT_GT(count, previous);
        EXPECT_LE(count - previous, 32768);
        previous = count;
    }
    EXPECT_TRUE(peer.Finished());
    EXPECT_TRUE(peer.Received(0) == bytes);
}

TEST_F(TCPConnectionStreamsTest, UploadTakesStartSizeAndCountAsAsked)
{
    const std::string bytes = Pattern(100);
    struct Case {
        const char* name;
        bool fromStart, sendCount;
        int64_t size, position;
        std::string expected;
    };
    // Starting from the start overrides the position, so 40 has no effect in the first case, while
    // the second sends the 60 bytes from there on. A given size takes bytes 5 to 14. With the
    // length first, 100 goes ahead as 00 00 00 64.
    const Case cases[] = {
        {"from the start", true, false, 0, 40, bytes},
        {"from the position", false, false, 0, 40, bytes.substr(40)},
        {"a given size", false, false, 10, 5, bytes.substr(5, 10)},
        {"with its length first", true, true, 0, 70, std::string("\0\0\0\x64", 4) + bytes},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Connect(ScriptedPeer::Script().ReadUntilClosed());
        TStringStream stream(bytes);
        stream.SetPosition(c.position);
        client.SendFromStream(stream, c.fromStart, c.sendCount, c.size);
        client.Disconnect();
        EXPECT_TRUE(peer.Finished());
        // Each turn makes a new connection to the same peer, so the case number is also the number
        // of its connection.
        EXPECT_EQ(peer.Received(i), c.expected);
    }
}

// The size asked for is taken at its word, and the shortage shows when the stream runs out after
// 100 bytes. The call must then throw, not return as if done, and still report the end of its
// work.
TEST_F(TCPConnectionStreamsTest, UploadOfAStreamThatEndsEarlyFailsAndEndsItsWork)
{
    Connect(ScriptedPeer::Script().ReadUntilClosed());
    TStringStream stream(Pattern(100));
    try {
        client.SendFromStream(stream, true, false, 200);
        ADD_FAILURE() << "sent 200 bytes of a 100-byte stream";
    } catch (const EIdNoDataToRead& e) {
        EXPECT_EQ(e.Message(), "No data to read.");
    }
    EXPECT_EQ(work.back(), "write end");
}

TEST_F(TCPConnectionStreamsTest, Int32InNetworkOrderOrAsItIs)
{
    Connect(ScriptedPeer::Script().Send("\x01\x02\x03\x04\x01\x02\x03\x04").ReadBytes(8));
    uint32_t raw = 0;
    // Copying the bytes into an integer gives what this machine makes of them, 0x04030201 on a
    // little-endian one, so the test holds for either byte order.
    std::memcpy(&raw, "\x01\x02\x03\x04", 4);
    EXPECT_EQ(client.ReadInt32(true), 0x01020304);
    EXPECT_EQ(client.ReadInt32(false), static_cast<int32_t>(raw));

    client.WriteInt32(0x0A0B0C0D, true);
    client.WriteInt32(0x0A0B0C0D, false);
    const int32_t value = 0x0A0B0C0D;
    EXPECT_TRUE(peer.Finished());
    // The second half is the value as it lies in memory: 0D 0C 0B 0A on a little-endian machine.
    // The length 4 is given because these bytes are no C string with an end mark.
    EXPECT_EQ(peer.Received(0), "\x0A\x0B\x0C\x0D" + std::string(reinterpret_cast<const char*>(&value), 4));
}

// The results tell three states apart: -1 when nothing has come and the link is up, a positive
// number for bytes that arrived, and 0 once the close is reached. Bytes ahead of the close are
// reported first, so the close shows on the second probe.
TEST_F(TCPConnectionStreamsTest, ProbeNoticesAClosedPeerWithoutWaiting)
{
    Connect(ScriptedPeer::Script().WaitForRelease().Send("bye").Close());
    EXPECT_EQ(client.ProbePeerClose(true), -1);
    EXPECT_TRUE(client.IsConnected());

    peer.Release();
    ASSERT_TRUE(peer.Finished());
    WaitForPeer();
    EXPECT_EQ(client.ProbePeerClose(false), 3);
    EXPECT_EQ(client.ProbePeerClose(false), 0);
    // The log is checked before IsConnected is called again, so the events must have come from
    // probing and not from that question.
    EXPECT_EQ(log, (Log {"Disconnected.", "OnDisconnected"}));
    EXPECT_FALSE(client.IsConnected());
    // The three bytes met while probing were kept, and can still be taken after the link is gone.
    EXPECT_EQ(client.TakeAvailable(), "bye");
}

TEST_F(TCPConnectionStreamsTest, ReadAllTakesEverythingUntilTheClose)
{
    // The pause splits the text into two arrivals. A read that took a quiet moment for the end
    // would return the first word alone.
    Connect(ScriptedPeer::Script().Send("hello ").Hold(50ms).Send("world").Close());
    EXPECT_EQ(client.ReadAll(), "hello world");
    EXPECT_EQ(work.front(), "read begin 0");
    EXPECT_EQ(work.back(), "read end");
    EXPECT_FALSE(client.IsConnected());
}

// A file goes out from the system's file cache: its own position stays put while it goes and
// ends where a read would have left it; start, size and work as for any stream.
TEST_F(TCPConnectionStreamsTest, FileUploadTakesStartSizeAndWorkAsAnyStream)
{
    TempDir folder;
    const std::string bytes = Pattern(3 << 20);
    const std::string path = folder.Write("upload.bin", bytes);
    const struct {
        const char* name;
        bool fromStart;
        int64_t size, position;
        std::string expected;
    } cases[] = {
        {"from the start", true, 0, 1000, bytes},
        {"from the position", false, 0, 1000, bytes.substr(1000)},
        {"a given size", false, 1500000, 7, bytes.substr(7, 1500000)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto& c = cases[i];
        Connect(ScriptedPeer::Script().ReadUntilClosed());
        TFileStream file(path, TFileStream::fmOpenRead);
        file.SetPosition(c.position);
        const int64_t start = c.fromStart ? 0 : c.position;
        std::vector<int64_t> positions;
        counts.clear();
        // Each report also notes where the file stands at that moment. The handler refers to this
        // turn's file and positions, so each turn sets it again before its own send.
        client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) {
            counts.push_back(count);
            positions.push_back(file.Position());
        };
        client.SendFromStream(file, c.fromStart, false, c.size);
        client.Disconnect();

        EXPECT_TRUE(peer.Finished());
        EXPECT_TRUE(peer.Received(i) == c.expected);
        ASSERT_FALSE(counts.empty());
        EXPECT_EQ(counts.back(), static_cast<int64_t>(c.expected.size()));
        // The expected list is as long as the recorded one and filled with the start, so a single
        // report with a moved position fails the test.
        EXPECT_EQ(positions, std::vector<int64_t>(positions.size(), start));
        // The position jumps once, after the send: 7 + 1500000 = 1500007 in the third case.
        EXPECT_EQ(file.Position(), start + static_cast<int64_t>(c.expected.size()));
    }
}

// Offsets past 2 GiB reach the file: its last bytes, beyond them, arrive in their place.
TEST_F(TCPConnectionStreamsTest, FileUploadHasNoSizeCap)
{
    TempDir folder;
    const std::string path = folder.Write("big.bin", "");
    const std::string tail = Pattern(70000);
    {
        // The inner scope ends the writing stream before the same file is opened for reading.
        TFileStream file(path, TFileStream::fmOpenWrite);
        // Growing the file fills it with zeros without sending 2 GiB through memory. The tail then
        // starts at 2147483648, the first offset that a signed 32-bit number cannot hold.
        file.SetSize(1ll << 31);
        file.SetPosition(1ll << 31);
        file.WriteBuffer(tail.data(), static_cast<int64_t>(tail.size()));
    }
    const int64_t size = (1ll << 31) + static_cast<int64_t>(tail.size());
    Connect(ScriptedPeer::Script().CountUntilClosed());
    int64_t lastCount = 0;
    client.OnWork = [&](TIdComponent*, TWorkMode, int64_t count) { lastCount = count; };
    TFileStream file(path, TFileStream::fmOpenRead);
    client.SendFromStream(file, true, false, 0);
    client.Disconnect();

    ASSERT_TRUE(peer.Finished());
    ByteChecksum expected;
    const std::vector<char> zeros(1 << 20, '\0');
    // 2048 blocks of 1 MiB make the 2 GiB of zeros ahead of the tail. The peer received the same
    // bytes in other pieces, so the comparison relies on a checksum that does not depend on how
    // they are divided.
    for (int i = 0; i < 2048; ++i)
        expected.Add(zeros.data(), zeros.size());
    expected.Add(tail.data(), tail.size());
    EXPECT_EQ(lastCount, size);
    EXPECT_TRUE(peer.ReceivedChecksum(0) == expected);
}

// A file cut short while it goes out fails the upload instead of waiting for bytes that never come.
TEST_F(TCPConnectionStreamsTest, FileThatShrinksWhileSentFails)
{
    TempDir folder;
    const std::string path = folder.Write("shrinking.bin", Pattern(16 << 20));
    Connect(ScriptedPeer::Script().ReadUntilClosed());
    // The first report comes with the send under way, so the cut falls after the size of 16 MiB
    // was settled and before the rest was read. Later reports would cut to the same 1000 bytes and
    // change nothing.
    client.OnWork = [&](TIdComponent*, TWorkMode, int64_t) { std::filesystem::resize_file(path, 1000); };
    TFileStream file(path, TFileStream::fmOpenRead);
    try {
        client.SendFromStream(file, true, false, 0);
        ADD_FAILURE() << "sent 16 MiB of a file cut to 1000 bytes";
    } catch (const EIdNoDataToRead& e) {
        EXPECT_EQ(e.Message(), "No data to read.");
    }
    EXPECT_EQ(work.back(), "write end");
}

// A peer gone in the middle of a file fails the send and drops the link; the closed pipe raises
// no signal that outlives the send.
TEST_F(TCPConnectionStreamsTest, FileUploadToAPeerThatResetsFails)
{
    TempDir folder;
    // 64 MiB against the 100000 bytes that the peer reads: the file is far too large to vanish
    // into the socket buffers, so the send is still going when the reset arrives.
    const std::string path = folder.Write("upload.bin", Pattern(64 << 20));
    Connect(ScriptedPeer::Script().ReadBytes(100000).Reset());
    TFileStream file(path, TFileStream::fmOpenRead);
    try {
        client.SendFromStream(file, true, false, 0);
        ADD_FAILURE() << "sent 64 MiB to a peer that reset";
    } catch (const EIdSocketError& e) {
        // Which of the two numbers comes depends on how the reset meets the send, so both are
        // accepted.
        EXPECT_TRUE(e.ErrorNumber() == 10054 || e.ErrorNumber() == 10058) << e.ErrorNumber();
    }
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(work.back(), "write end");
    // A SIGPIPE raised while it is blocked does not go away: it waits and strikes when the signal
    // is unblocked, by default ending the process. The pending set shows such a leftover.
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// The failed call must leave the connection untouched: the peer reads exactly 40000 bytes
// afterwards, and anything sent for the missing file would shift them.
TEST_F(TCPConnectionStreamsTest, SendFileSendsTheWholeFile)
{
    TempDir folder;
    const std::string bytes = Pattern(40000);
    const std::string path = folder.Write("upload.bin", bytes);
    Connect(ScriptedPeer::Script().ReadBytes(bytes.size()));

    try {
        client.SendFile(folder.File("missing.bin"), false);
        ADD_FAILURE() << "sent a missing file";
    } catch (const EIdFileNotFound& e) {
        EXPECT_EQ(e.Message(), "File \"" + folder.File("missing.bin") + "\" not found");
    }
    EXPECT_EQ(client.SendFile(path, true), 40000);
    EXPECT_TRUE(peer.Finished());
    EXPECT_TRUE(peer.Received(0) == bytes);
}

// ---- Downloads into a file

// Where the file stands afterwards: position at the end of what arrived, nothing beyond it.
void ExpectFileEndsAtItsPosition(TFileStream& file, int64_t size)
{
    // Both are checked, because a file grown ahead of the bytes could stand at the right position
    // and still have a stretch of zeros behind it.
    EXPECT_EQ(file.Position(), size);
    EXPECT_EQ(file.Size(), size);
}

// Bytes that arrived with an earlier read go first; the rest moves from the socket into the file
// without passing through the pending input, counted to the last byte, and the file ends where
// the bytes end, after what it held before.
TEST_F(TCPConnectionStreamsTest, FileDownloadGoesStraightIntoTheFileAfterWhatIsPending)
{
    TempDir folder;
    const std::string bytes = Pattern(3 << 20);
    const struct {
        const char* name;
        std::string existing;  // in the file before, the download written after it
        std::string header;    // read first, so that bytes of the download wait in the pending input
        bool untilClosed;
    } cases[] = {
        {"until closed, into an empty file", "", "", true},
        {"until closed, resumed after what the file holds", "first part", "", true},
        {"until closed, with bytes pending", "", "HEAD", true},
        {"counted, with bytes pending and more to come after", "old", "HEAD", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading until the close would take these bytes as part of the download, so they are sent
        // in the counted case alone.
        const std::string after = c.untilClosed ? "" : "after";
        Connect(ScriptedPeer::Script().Send(c.header + bytes + after).Close());
        const std::string path = folder.Write("download.bin", c.existing);
        TFileStream file(path, TFileStream::fmOpenReadWrite);
        file.Seek(0, TSeekOrigin::soEnd);
        std::string header(c.header.size(), '\0');
        // Reading four bytes may bring in many more, and the surplus stays in the pending input.
        // With an empty header this asks for 0 bytes.
        client.ReadExact(header.data(), static_cast<int64_t>(header.size()));
        const int64_t pending = client.PendingInput().Size();
        if (!c.header.empty()) {
            EXPECT_GT(pending, 0);
        }
        // The counter is a running total shared by the transfers in this process, so the test
        // compares the difference. With 1000 bytes pending, 3145728 - 1000 = 3144728 must go by
        // splice.
        const int64_t splicedBefore = TIdTransferPipe::BytesToFiles();
        work.clear();

        client.ReceiveToStream(file, c.untilClosed ? -1 : static_cast<int64_t>(bytes.size()), c.untilClosed);

        EXPECT_EQ(TIdTransferPipe::BytesToFiles() - splicedBefore, static_cast<int64_t>(bytes.size()) - pending);
        EXPECT_TRUE(TempDir::Read(path) == c.existing + bytes);
        ExpectFileEndsAtItsPosition(file, static_cast<int64_t>(c.existing.size() + bytes.size()));
        ASSERT_GE(work.size(), 3u);
        EXPECT_EQ(work.front(), "read begin " + std::to_string(c.untilClosed ? 0 : bytes.size()));
        // The count covers this download alone: what the file held before is not in it, even when
        // the download is resumed.
        EXPECT_EQ(work[work.size() - 2], "read " + std::to_string(bytes.size()));
        EXPECT_EQ(work.back(), "read end");
        // Splicing must stop exactly at the count; one byte too many would go into the file and be
        // missing here.
        if (!c.untilClosed) {
            std::string rest(after.size(), '\0');
            client.ReadExact(rest.data(), static_cast<int64_t>(rest.size()));
            EXPECT_EQ(rest, after);
        }
    }
}

// The ASCII filter must see every byte, and a file that refuses splice (as one opened for
// appending does) takes the bytes block by block: whole, and no byte goes by splice.
TEST_F(TCPConnectionStreamsTest, FileDownloadGoesBlockByBlockWhereSpliceCannotServe)
{
    TempDir folder;
    const std::string bytes = Pattern(1 << 20);
    std::string masked = bytes;
    // Clearing the top bit changes the bytes from 128 up, for example 250 to 122. The pattern
    // holds such values, so a download that went round the filter would differ.
    for (char& byte : masked)
        byte = static_cast<char>(byte & 0x7F);
    const struct {
        const char* name;
        bool asciiFilter, appending;
        const std::string& expected;
    } cases[] = {
        {"through the ASCII filter", true, false, masked},
        {"into a file that refuses splice", false, true, bytes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(ScriptedPeer::Script().Send(bytes).Close());
        client.SetASCIIFilter(c.asciiFilter);
        const std::string path = folder.Write("download.bin", "");
        TFileStream file(path, TFileStream::fmOpenReadWrite);
        if (c.appending) {
            // Linux refuses to splice into a file in append mode. Setting the flag after opening
            // leaves the access mode as it was, so the file can still be read and written.
            ASSERT_EQ(::fcntl(file.Handle(), F_SETFL, O_APPEND), 0);
        }
        const int64_t splicedBefore = TIdTransferPipe::BytesToFiles();

        client.ReceiveToStream(file, -1, true);

        EXPECT_EQ(TIdTransferPipe::BytesToFiles(), splicedBefore);
        EXPECT_TRUE(TempDir::Read(path) == c.expected);
        ExpectFileEndsAtItsPosition(file, static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(work.back(), "read end");
        // The filter belongs to the client, which serves the next case too; left on, it would mask
        // bytes that must arrive unchanged.
        client.SetASCIIFilter(false);
    }
}

// A download into a file that breaks fails as the block path does, and keeps what arrived: the
// file holds the first bytes, cut where they end.
TEST_F(TCPConnectionStreamsTest, BrokenFileDownloadFailsAsTheBlockPathDoes)
{
    TempDir folder;
    const std::string bytes = Pattern(3 << 20);
    const std::string part = bytes.substr(0, 200000);
    // The peer holds until released: a reset must not come before the client knows it is connected.
    enum class Release { Never, AfterConnect, AfterFailure };
    const struct {
        const char* name;
        ScriptedPeer::Script script;
        // A stalled peer is released after the failure, so that the client meets silence and not
        // whatever follows at the end of the script. The peer that closes has no wait in its
        // script and needs no release.
        Release release;
        int64_t count;  // -1: until closed
        std::string failure;
    } cases[] = {
        {"the peer stalls", ScriptedPeer::Script().Send(part).WaitForRelease(), Release::AfterFailure, -1,
         "EIdReadTimeout: Read Timeout"},
        {"the peer resets", ScriptedPeer::Script().WaitForRelease().Send(part).Reset(), Release::AfterConnect, -1,
         "EIdSocketError: Socket Error # 10054\r\nConnection reset by peer."},
        {"the peer closes before the count", ScriptedPeer::Script().Send(part).Close(), Release::Never, 300000,
         "EIdConnClosedGracefully: Connection Closed Gracefully."},
    };
    // The limit is needed by the peer that stalls: its silence becomes a read timeout after 300
    // ms. The other two fail through the reset and the close.
    client.SetReadTimeout(300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.script);
        if (c.release == Release::AfterConnect)
            peer.Release();
        const std::string path = folder.Write("download.bin", "");
        TFileStream file(path, TFileStream::fmOpenReadWrite);
        work.clear();

        // A count below zero selects reading until the close, so one field drives both arguments.
        // The failure is compared as text, which pins the class and the message together.
        EXPECT_EQ(FailureOf([&] { client.ReceiveToStream(file, c.count, c.count < 0); }), c.failure);

        if (c.release == Release::AfterFailure)
            peer.Release();
        const std::string kept = TempDir::Read(path);
        // A reset may discard bytes still on their way, so the length is left open and the kept
        // bytes must match the beginning of what was sent. If the file held more than was sent,
        // substr would stop at 200000 and the comparison would fail.
        EXPECT_TRUE(kept == part.substr(0, kept.size())) << kept.size() << " bytes kept";
        ExpectFileEndsAtItsPosition(file, static_cast<int64_t>(kept.size()));
        EXPECT_EQ(work.back(), "read end");
        client.Disconnect();
    }
}

// A file that cannot grow (here beyond the process's file size limit, as on a full disk) fails
// the download with the same error, which says why, whether the bytes go by splice or block by block.
TEST_F(TCPConnectionStreamsTest, FileThatCannotTakeTheBytesFailsAsAStreamWriteDoes)
{
    TempDir folder;
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored the write fails with an error instead, and that is what the test needs.
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // The soft limit alone is lowered, since a process may raise it again up to the hard limit
    // without special rights. 1 MiB is a quarter of what the peer sends.
    limited.rlim_cur = 1 << 20;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The filter rules out splicing, so it serves as the switch between the two ways, and both
    // must give the same text.
    for (const bool asciiFilter : {false, true}) {
        SCOPED_TRACE(asciiFilter ? "block by block" : "by splice");
        Connect(ScriptedPeer::Script().Send(Pattern(4 << 20)).Close());
        client.SetASCIIFilter(asciiFilter);
        const std::string path = folder.Write("download.bin", "");
        TFileStream file(path, TFileStream::fmOpenReadWrite);

        EXPECT_EQ(FailureOf([&] { client.ReceiveToStream(file, -1, true); }),
                  "EWriteError: Cannot write to file \"" + path + "\". File too large");

        EXPECT_LE(file.Size(), 1 << 20);
        EXPECT_EQ(work.back(), "read end");
        client.SetASCIIFilter(false);
        client.Disconnect();
    }
    ::setrlimit(RLIMIT_FSIZE, &previous);
    // Limit and signal handling apply to the whole process and would reach the tests that run
    // later, so both are put back, the limit first while the signal is still ignored.
    std::signal(SIGXFSZ, ignored);
}

}  // namespace
