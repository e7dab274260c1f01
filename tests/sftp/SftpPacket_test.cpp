// The byte-level pieces: requests as the protocol lays them out, replies that run short, and
// fingerprints in OpenSSH's form as an operator may type them.

#include "common/IdException.h"
#include "sftp/SftpPacket.h"
#include "sftp/SshFingerprint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SftpPacket, ARequestIsItsLengthTypeIdAndFields)
{
    TSftpRequest request(Sftp::kWrite, 7);
    request.AddString("h1").Add64(0x0000000100000002ULL);  // an offset past 4 GiB
    // BeginData hands out more room than is used, so EndData(2) has to cut the 16 bytes back and
    // make both the data length and the packet length fit.
    char* data = request.BeginData(16);
    data[0] = 'a';
    data[1] = 'b';
    request.EndData(2);
    // The leading 0x19 is 25: type 1, id 4, "h1" 4 + 2, offset 8, data 4 + 2. It leaves out its
    // own four bytes, hence 29 in all. The size is passed because the literal holds zero bytes,
    // and "ab" stands apart because \x02ab would be read as one hex escape.
    const std::string expected("\x00\x00\x00\x19\x06\x00\x00\x00\x07\x00\x00\x00\x02h1"
                               "\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x02" "ab", 29);
    EXPECT_EQ(request.Bytes(), expected);
}

TEST(SftpPacket, ARepliesFieldsAreReadInOrderAndAShortOneIsRefused)
{
    // A reply is handed over without its length prefix. Flags 5 announce a size (1) and
    // permissions (4); 0x41ed is octal 040755, a folder.
    const std::string attrs("\x69\x00\x00\x00\x09" "\x00\x00\x00\x05" "\x00\x00\x00\x01\x00\x00\x00\x00"
                            "\x00\x00\x41\xed", 21);
    TSftpReply reply(attrs);
    EXPECT_EQ(reply.Type(), Sftp::kAttrs);
    EXPECT_EQ(reply.Id(), 9u);
    const TSftpAttributes attributes = reply.GetAttributes();
    EXPECT_EQ(attributes.size, 0x100000000ULL);
    EXPECT_TRUE(attributes.IsFolder());
    EXPECT_TRUE(reply.AtEnd());
    // Cuts of 1 to 20 bytes end inside each field in turn. The constructor is inside the checked
    // block because the shortest ones may already fail there.
    for (size_t cut = 1; cut < attrs.size(); ++cut) {
        SCOPED_TRACE(cut);
        EXPECT_THROW(
            {
                TSftpReply shortReply(std::string_view(attrs).substr(0, cut));
                shortReply.GetAttributes();
            },
            ESshError);
    }
}

TEST(SshFingerprint, TypedFingerprintsTakeOpenSshsForm)
{
    const std::string zeros = FingerprintFromDigest(std::string(32, '\0'));
    EXPECT_EQ(zeros, "SHA256:" + std::string(43, 'A'));
    const std::string body = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU";  // SHA-256 of nothing
    struct Case {
        std::string typed;
        bool valid;
    };
    // 43 base64 characters carry 258 bits for a digest's 256, so the last one must have its two
    // low bits clear: U is 20 (010100), V is 21 (010101).
    const Case cases[] = {
        {"SHA256:" + body, true},
        {body, true},                      // without the prefix
        {"SHA256:" + body + "=", true},    // with base64's padding
        {"SHA256:" + body.substr(1), false},
        {"SHA256:" + body + "A", false},
        {"SHA256:" + body.substr(0, 42) + "V", false},  // bits that no digest leaves set
        {"SHA256:" + body.substr(0, 20) + "!" + body.substr(21), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string normalized;
        EXPECT_EQ(NormalizeSshFingerprint(c.typed, normalized), c.valid);
        if (c.valid) {
            EXPECT_EQ(normalized, "SHA256:" + body);
        }
    }
}

}  // namespace
