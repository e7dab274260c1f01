/*
 * Checks the texts, class names and parent classes of the exceptions under EIdException. A table
 * throws each fixed-message type through a stored function and catches it by the root, so
 * ClassName, Message and what must still answer for the type thrown. The other tests confirm which
 * parents catch which types, and how EIdWS2StubError builds its message from a title, an error
 * number and a system text.
 */
#include "common/IdException.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Raises the exception and hands it back as the root of the family.
template <typename E>
std::function<void()> Raise()
{
    // The type is fixed when the lambda is made, so different exceptions fit in one table behind
    // the same function type. E must have a default constructor.
    return [] { throw E(); };
}

TEST(ExceptionFamilyTest, FixedMessagesAndTheirPlaceInTheFamily)
{
    const struct {
        std::function<void()> raise;
        const char* className;
        const char* message;
    } cases[] = {
        {Raise<EIdConnClosedGracefully>(), "EIdConnClosedGracefully", "Connection Closed Gracefully."},
        {Raise<EIdAlreadyConnected>(), "EIdAlreadyConnected", "Already connected."},
        {Raise<EIdReadTimeout>(), "EIdReadTimeout", "Read Timeout"},
        {Raise<EIdReadLnMaxLineLengthExceeded>(), "EIdReadLnMaxLineLengthExceeded", "Max line length exceeded."},
        {Raise<EIdReceiveLimitExceeded>(), "EIdReceiveLimitExceeded", "Server reply or listing too large."},
        {Raise<EIdNotConnected>(), "EIdNotConnected", "Not Connected"},
        {Raise<EIdClosedSocket>(), "EIdClosedSocket", "Disconnected."},
        {Raise<EIdConnectTimeout>(), "EIdConnectTimeout", "Connect timed out."},
        {Raise<EIdFTPFileAlreadyExists>(), "EIdFTPFileAlreadyExists", "Destination file already exists."},
        {Raise<EIdInvalidSocket>(), "EIdInvalidSocket", "Cannot allocate socket."},
        {Raise<EIdStackInitializationFailed>(), "EIdStackInitializationFailed", "Winsock Initialization Error."},
        {Raise<EIdStackSetSizeExceeded>(), "EIdStackSetSizeExceeded", "Set Size Exceeded."},
        {Raise<EIdNotEnoughDataInBuffer>(), "EIdNotEnoughDataInBuffer", "Not enough data in buffer."},
        {Raise<EIdNoDataToRead>(), "EIdNoDataToRead", "No data to read."},
        {Raise<EIdCouldNotBindSocket>(), "EIdCouldNotBindSocket",
         "Could not bind socket. Address and port are already in use."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        try {
            c.raise();
            // Records the failure and lets the loop go on, so one silent case does not hide the
            // rest.
            ADD_FAILURE() << "no exception";
        } catch (const EIdException& e) {
            // The catch is by reference, so the object is not sliced down to EIdException and can
            // still name its own class.
            EXPECT_STREQ(e.ClassName(), c.className);
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(ExceptionFamilyTest, ParentsThatCallersCatchBy)
{
    // EXPECT_THROW also accepts types derived from the one named, so each line holds only while
    // that parent relation does.
    EXPECT_THROW(throw EIdConnClosedGracefully(), EIdSilentException);
    EXPECT_THROW(throw EIdNotConnected(), EIdTCPConnectionError);
    EXPECT_THROW(throw EIdStackSetSizeExceeded(), EIdStackError);
    EXPECT_THROW(throw EIdStackInitializationFailed(), EIdStackError);
    EXPECT_THROW(throw EIdCouldNotBindSocket(), EIdSocketHandleError);
    EXPECT_THROW(throw EIdSocketError(10061, "x"), EIdException);
    EXPECT_THROW(throw EIdProtocolReplyError(550, "x"), EIdException);
    EXPECT_THROW(throw EIdException("x"), std::exception);
}

TEST(ExceptionFamilyTest, SocketLayerUnreachableMessage)
{
    // With error number 0 the system text is left out, and the title alone is the message.
    const EIdWS2StubError withoutNumber("Error on loading Winsock2 library (WS2_32.DLL)", 0, "ignored");
    EXPECT_EQ(withoutNumber.Message(), "Error on loading Winsock2 library (WS2_32.DLL)");
    EXPECT_EQ(withoutNumber.SystemErrorNumber(), 0u);

    // With another number the text follows the title after a colon and a blank. The number itself
    // does not appear in the message, but SystemErrorNumber still gives it.
    const EIdWS2StubError withNumber("Error on call Winsock2 library function socket", 10093, "Not started.");
    EXPECT_EQ(withNumber.Message(), "Error on call Winsock2 library function socket: Not started.");
    EXPECT_EQ(withNumber.Title(), "Error on call Winsock2 library function socket");
    EXPECT_EQ(withNumber.SystemErrorNumber(), 10093u);
    EXPECT_EQ(withNumber.SystemErrorText(), "Not started.");
}

}  // namespace
