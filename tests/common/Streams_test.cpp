/*
 * Checks the memory, string and file streams through the operations they share: reading, writing,
 * seeking and resizing around one current position. Writes land at that position and move it on,
 * so the tests go back to a known place before ReadAll collects the rest. The file tests work in a
 * temporary folder and also check that failing to open and failing to create throw different
 * types.
 */
#include "common/IdException.h"
#include "common/Streams.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string ReadAll(TStream& stream)
{
    // The position must not lie past the end, or the negative difference would become a huge
    // size_t.
    std::string bytes(static_cast<size_t>(stream.Size() - stream.Position()), '\0');
    stream.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

TEST(MemoryStreamTest, WritesReadsAndSeeks)
{
    TMemoryStream stream;
    EXPECT_EQ(stream.Size(), 0);
    stream.WriteBuffer("hello world", 11);
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(stream.Position(), 11);

    // Five back from the end of 11 bytes is 6, where "world" begins, and Seek returns that new
    // position.
    EXPECT_EQ(stream.Seek(-5, TSeekOrigin::soEnd), 6);
    EXPECT_EQ(ReadAll(stream), "world");
    char buffer[4];
    EXPECT_EQ(stream.Read(buffer, 4), 0);  // at the end

    stream.SetPosition(0);
    stream.WriteBuffer("J", 1);  // overwrites, keeps the size
    EXPECT_EQ(stream.Size(), 11);
    EXPECT_EQ(std::string(stream.Memory(), 11), "Jello world");
    // The one-byte write left the position at 1, and 1 - 100 is held at 0 instead of going
    // negative.
    EXPECT_EQ(stream.Seek(-100, TSeekOrigin::soCurrent), 0);
}

TEST(MemoryStreamTest, SetSizeCutsAndMovesThePositionBack)
{
    TMemoryStream stream;
    stream.WriteBuffer("0123456789", 10);
    // The position stood at 10, past the new end, so it has to come back to 4.
    stream.SetSize(4);
    EXPECT_EQ(stream.Size(), 4);
    EXPECT_EQ(stream.Position(), 4);
    stream.SetPosition(0);
    EXPECT_EQ(ReadAll(stream), "0123");
    stream.Clear();
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(stream.Position(), 0);
}

TEST(MemoryStreamTest, WholeCountFormsRefuseShortReads)
{
    TMemoryStream stream;
    stream.WriteBuffer("abc", 3);
    stream.SetPosition(1);
    char buffer[8];
    // From position 1 only two bytes are left. ReadBuffer throws where Read would return a short
    // count.
    EXPECT_THROW(stream.ReadBuffer(buffer, 3), EReadError);
    EXPECT_NO_THROW(stream.ReadBuffer(buffer, 0));
}

TEST(MemoryStreamTest, GrowsOverManyBlocks)
{
    TMemoryStream stream;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        // Lengths run from 1 to 97 and letters from a to z at different periods, so a lost or
        // misplaced block changes the result.
        const std::string block(1 + i % 97, static_cast<char>('a' + i % 26));
        stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
        expected += block;
    }
    stream.SetPosition(0);
    EXPECT_EQ(ReadAll(stream), expected);
}

TEST(StringStreamTest, StartsAtTheBeginningOfItsBytes)
{
    // The explicit length keeps the bytes after the NUL, which a plain C string would drop.
    const std::string bytes("a\0b\r\n", 5);
    TStringStream stream(bytes);
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(stream.DataString(), bytes);
    // The stream starts at 0, so without this seek the write would replace the first byte.
    stream.Seek(0, TSeekOrigin::soEnd);
    stream.WriteBuffer("!", 1);
    EXPECT_EQ(stream.DataString(), bytes + "!");
    EXPECT_EQ(TStringStream().DataString(), "");
}

TEST(FileStreamTest, CreatesWritesAndReadsBack)
{
    TempDir dir;
    const std::string path = dir.File("data.bin");
    {
        TFileStream out(path, TFileStream::fmCreate);
        out.WriteBuffer("0123456789", 10);
        EXPECT_EQ(out.Size(), 10);
        // Cutting from 10 to 6 bytes pulls the position back as in a memory stream, and the scope
        // then closes the file before it is read by path.
        out.SetSize(6);
        EXPECT_EQ(out.Position(), 6);
    }
    EXPECT_TRUE(FileExists(path));
    EXPECT_EQ(TempDir::Read(path), "012345");

    TFileStream in(path, TFileStream::fmOpenRead);
    in.SetPosition(2);
    EXPECT_EQ(ReadAll(in), "2345");
    EXPECT_EQ(in.FileName(), path);
}

TEST(FileStreamTest, CreateEmptiesAnExistingFile)
{
    TempDir dir;
    const std::string path = dir.Write("old.txt", "old content");
    { TFileStream out(path, TFileStream::fmCreate); }
    EXPECT_EQ(TempDir::Read(path), "");
}

TEST(FileStreamTest, FailuresNameTheFile)
{
    TempDir dir;
    const std::string missing = dir.File("missing.txt");
    try {
        TFileStream in(missing, TFileStream::fmOpenRead);
        FAIL() << "no exception";
    } catch (const EFOpenError& e) {
        EXPECT_EQ(e.Message(), "Cannot open file \"" + missing + "\". No such file or directory");
    }
    EXPECT_FALSE(FileExists(missing));
    EXPECT_FALSE(FileExists(dir.Path()));  // a folder is no file

    const std::string existing = dir.Write("there.txt", "keep");
    // Exclusive creation must fail on a file that is already there and leave its content as it
    // was.
    EXPECT_THROW(TFileStream(existing, TFileStream::fmCreateExclusive), EFCreateError);
    EXPECT_EQ(TempDir::Read(existing), "keep");
    EXPECT_THROW(TFileStream(dir.File("no/such/folder.txt"), TFileStream::fmCreate), EFCreateError);
}

TEST(FileStreamTest, SizesAndPositionsBeyondFourGibibytes)
{
    TempDir dir;
    // The int64_t operand makes this a 64-bit shift. The result lies above 2^32, so an offset cut
    // to 32 bits would miss the end.
    const int64_t size = (int64_t {5} << 30) + 3;
    TFileStream file(dir.File("sparse.bin"), TFileStream::fmCreate);
    file.SetSize(size);  // sparse: takes no real space
    EXPECT_EQ(file.Size(), size);
    EXPECT_EQ(file.Seek(-3, TSeekOrigin::soEnd), size - 3);
    file.WriteBuffer("end", 3);
    file.SetPosition(size - 3);
    EXPECT_EQ(ReadAll(file), "end");
}

}  // namespace
