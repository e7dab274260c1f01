/*
 * Checks how the stack turns host text into IPv4 addresses and back, and when it asks the system
 * to resolve a name. HostToAddress answers "localhost" and dotted addresses by itself and passes
 * other text to SockHostByName. A subclass overrides that virtual method to record each lookup, so
 * a test can prove that none took place. The parsing and formatting tests call the stack directly
 * and need no network.
 */
#include "common/IdException.h"
#include "stack/IdStackPosix.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <array>
#include <string>
#include <vector>

namespace {

// The real stack, with every name lookup recorded.
class CountingStack : public TIdStackPosix {
public:
    std::string SockHostByName(const std::string& host) override
    {
        // Recorded before the real lookup runs, so a lookup that throws is counted too.
        lookups.push_back(host);
        return TIdStackPosix::SockHostByName(host);
    }
    std::vector<std::string> lookups;
};

// Under the reserved .invalid domain: it can never resolve.
const char* const kUnknownHost = "no-such-host.remessor.invalid";

TEST(IsDottedAddressTest, AcceptsFourPartsFrom0To255)
{
    CountingStack stack;
    for (const char* text : {"10.0.0.1", "010.000.0.1", "0.0.0.0", "255.255.255.255", "192.168.0.10"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(stack.IsDottedAddress(text));
    }
}

TEST(IsDottedAddressTest, RejectsAnythingElse)
{
    CountingStack stack;
    // The last entry does not fit in 32 bits. Like the others it must give false, not an
    // exception.
    for (const char* text : {"", "1.2.3", "1.2.3.4.5", "-1.2.3.4", "1.2.3.256", "256.1.1.1", "1..2.3", "1.2.3.",
                             ".1.2.3", "a.b.c.d", "1.2.3.4a", "localhost", "ftp.example.com", "1.2.3.99999999999"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(stack.IsDottedAddress(text));
    }
}

TEST(HostToAddressTest, LocalhostInAnyCaseNeedsNoLookup)
{
    CountingStack stack;
    for (const char* host : {"localhost", "LOCALHOST", "LocalHost", "lOcAlHoSt"}) {
        SCOPED_TRACE(host);
        EXPECT_EQ(stack.HostToAddress(host), "127.0.0.1");
    }
    EXPECT_TRUE(stack.lookups.empty());
}

TEST(HostToAddressTest, DottedAddressComesBackUnchangedWithoutLookup)
{
    CountingStack stack;
    EXPECT_EQ(stack.HostToAddress("192.168.0.10"), "192.168.0.10");
    // Unchanged means as written, leading zeros included.
    EXPECT_EQ(stack.HostToAddress("010.000.0.1"), "010.000.0.1");
    EXPECT_TRUE(stack.lookups.empty());
}

TEST(HostToAddressTest, OtherNamesAreLookedUp)
{
    CountingStack stack;
    // Not four parts, so not dotted: the system's lookup reads the short numeric form.
    EXPECT_EQ(stack.HostToAddress("127.1"), "127.0.0.1");
    // Compared before the direct call below, which goes through the same override and would add a
    // second entry.
    EXPECT_EQ(stack.lookups, std::vector<std::string>{"127.1"});
    // The lookup itself finds a name of the hosts file and gives its address in text order.
    EXPECT_EQ(stack.SockHostByName("localhost"), "127.0.0.1");
}

TEST(HostToAddressTest, UnknownNameRaisesHostNotFound)
{
    CountingStack stack;
    try {
        stack.HostToAddress(kUnknownHost);
        FAIL() << "no exception";
    } catch (const EIdSocketError& e) {
        EXPECT_EQ(e.ErrorNumber(), 11001);
        EXPECT_EQ(e.Message(), "Socket Error # 11001\r\nHost not found.");
    }
    // The number stays readable after the exception has been handled.
    EXPECT_EQ(stack.LastErrorNumber(), 11001);
    EXPECT_EQ(stack.lookups.size(), 1u);
}

TEST(DottedAddressTest, ParseGivesTheBytesInTextOrder)
{
    CountingStack stack;
    std::array<uint8_t, 4> bytes {};
    stack.ParseDottedAddress("192.168.0.10", bytes);
    EXPECT_EQ(bytes, (std::array<uint8_t, 4> {192, 168, 0, 10}));

    // The one-value form is in network order, as the system's own parser gives it.
    EXPECT_EQ(stack.ParseDottedAddress("192.168.0.10"), ::inet_addr("192.168.0.10"));
    // The expected text has no leading zeros because inet_addr would read "010" as octal, giving
    // 8. The stack reads the part as decimal 10.
    EXPECT_EQ(stack.ParseDottedAddress("010.000.0.1"), ::inet_addr("10.0.0.1"));
}

TEST(DottedAddressTest, ParseKeepsTheLowEightBitsOfEachPart)
{
    CountingStack stack;
    std::array<uint8_t, 4> bytes {};
    // 260 is 256 + 4, so the low eight bits are 4. Parsing does no range check; IsDottedAddress is
    // what rejects such a part.
    stack.ParseDottedAddress("1.2.3.260", bytes);
    EXPECT_EQ(bytes, (std::array<uint8_t, 4> {1, 2, 3, 4}));
}

TEST(DottedAddressTest, ParseRefusesAPartThatIsNoInteger)
{
    CountingStack stack;
    std::array<uint8_t, 4> bytes {};
    EXPECT_THROW(stack.ParseDottedAddress("1.2.x.4", bytes), EConvertError);
    // The fourth part is missing, which is refused in the same way as a part that is not a number.
    EXPECT_THROW(stack.ParseDottedAddress("1.2.3", bytes), EConvertError);
}

TEST(DottedAddressTest, FormatWritesPlainDecimalParts)
{
    CountingStack stack;
    EXPECT_EQ(stack.FormatDottedAddress({0, 0, 0, 0}), "0.0.0.0");
    EXPECT_EQ(stack.FormatDottedAddress({10, 0, 0, 1}), "10.0.0.1");
    EXPECT_EQ(stack.FormatDottedAddress({255, 254, 128, 7}), "255.254.128.7");
}

}  // namespace
