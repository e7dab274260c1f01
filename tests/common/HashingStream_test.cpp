/*
 * Checks the SHA-256 class against known digests, and a stream wrapper that hashes bytes as a
 * reader takes them from its source. The digest stands for an unbroken read from position 0: going
 * back to 0 starts it anew, and reading after a jump elsewhere leaves it empty. Writing through
 * the wrapper throws.
 */
#include "common/HashingStream.h"
#include "common/IdException.h"
#include "common/Sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(Sha256, KnownDigestsWholeOrInPieces)
{
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        TSha256 whole;
        whole.Add(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(whole.HexDigest(), c.digest);
        TSha256 pieces;
        // SHA-256 works on 64-byte blocks, which 7 does not divide, so pieces straddle the block
        // borders. The empty text makes no Add call at all.
        for (size_t at = 0; at < c.bytes.size(); at += 7)
            pieces.Add(c.bytes.data() + at, std::min<size_t>(7, c.bytes.size() - at));
        EXPECT_EQ(pieces.HexDigest(), c.digest);
    }
}

TEST(HashingStream, HashesWhatTheReaderTakesFromTheStart)
{
    TStringStream source("abc");
    int reads = 0;
    THashingStream stream(source, [&] { ++reads; });
    EXPECT_EQ(stream.Size(), 3);
    char block[2];
    EXPECT_EQ(stream.Read(block, 2), 2);
    EXPECT_EQ(stream.Read(block, 2), 1);
    EXPECT_EQ(stream.Read(block, 2), 0);
    // The reads gave 2, 1 and 0 bytes, and the one that met the end did not run the callback.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(stream.Hashed(), 3);
    EXPECT_EQ(stream.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Back to the start (an active-mode send): the digest begins anew.
    stream.SetPosition(0);
    char all[3];
    stream.ReadBuffer(all, 3);
    EXPECT_EQ(stream.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // Skipping about leaves no digest that could be mistaken for the file's.
    stream.SetPosition(1);
    // These two bytes are read without the first one, so they cannot give the digest of the whole
    // source.
    stream.Read(block, 2);
    EXPECT_EQ(stream.HexDigest(), "");
    EXPECT_THROW(stream.Write("x", 1), EWriteError);
}

}  // namespace
