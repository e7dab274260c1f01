/*
 * Checks the text that ErrorText builds for a socket error number, and the exception that
 * ThrowSocketError raises with that same text. The expected shape is a first line with the number,
 * a CR LF pair, then the text of the table; a number without an entry ends right after the break.
 * The fixture makes a new stack for each test, and the expected strings are spelled out here so
 * that a change of wording in the stack shows up.
 */
#include "common/IdException.h"
#include "stack/IdStack.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>

namespace {

struct ErrorRow {
    int number;
    const char* text;
};

// Typed out independently of the stack's own table: each text must match to the byte.
const ErrorRow kTable[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Bad address."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block. "},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

class ErrorTextTest : public ::testing::Test {
protected:
    std::unique_ptr<TIdStack> stack = NewStack();
};

TEST_F(ErrorTextTest, EveryNumberOfTheTableGivesItsExactText)
{
    // Pins the table at 39 rows, so a row dropped or added here stops the test before the loop
    // starts.
    ASSERT_EQ(std::size(kTable), 39u);
    for (const ErrorRow& row : kTable) {
        // Puts the number into any failure message. EXPECT_EQ lets the loop go on, so one wrong
        // text does not hide the others.
        SCOPED_TRACE(row.number);
        EXPECT_EQ(stack->ErrorText(row.number), "Socket Error # " + std::to_string(row.number) + "\r\n" + row.text);
    }
}

TEST_F(ErrorTextTest, TextsKeepTheirOddEndings)
{
    // One text ends with a space after its full stop and the other has no full stop, so tidying
    // either in the stack breaks this test.
    EXPECT_EQ(stack->ErrorText(10035), "Socket Error # 10035\r\nOperation would block. ");
    EXPECT_EQ(stack->ErrorText(10066), "Socket Error # 10066\r\nDirectory not empty");
}

TEST_F(ErrorTextTest, NumberOutsideTheTableGivesTheFirstLineAndABreakOnly)
{
    // 10067 and 11002 come right after numbers in the table, and 10000 lies below its first. For
    // 10067 the result is "Socket Error # 10067\r\n".
    for (int number : {10093, 0, 10000, 10067, 11002, 111, -1}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(stack->ErrorText(number), "Socket Error # " + std::to_string(number) + "\r\n");
    }
}

TEST_F(ErrorTextTest, ThrowSocketErrorCarriesTheNumberAndItsText)
{
    try {
        stack->ThrowSocketError(10054);
        FAIL() << "no exception";
    } catch (const EIdException& e) {
        // The handler catches the base class, so this cast proves the type really thrown. The
        // assertion after it must precede the use of the pointer.
        const auto* socketError = dynamic_cast<const EIdSocketError*>(&e);
        ASSERT_NE(socketError, nullptr);
        EXPECT_EQ(socketError->ErrorNumber(), 10054);
        EXPECT_EQ(e.Message(), "Socket Error # 10054\r\nConnection reset by peer.");
        EXPECT_STREQ(e.what(), "Socket Error # 10054\r\nConnection reset by peer.");
    }
}

}  // namespace
