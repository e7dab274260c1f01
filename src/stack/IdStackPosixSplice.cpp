// Received bytes moved from a socket into a pipe (splice): no copy through user memory.

#include "stack/IdStackPosix.h"

#include "stack/IdNonBlockingWhile.h"

#include <cerrno>
#include <fcntl.h>

int32_t TIdStackPosix::SockReceiveToPipeNoWait(TIdStackSocketHandle socket, int pipe, int32_t length)
{
    // A socket waits in splice unless it is itself switched to "do not wait".
    TIdNonBlockingWhile nonBlocking(socket);
    if (!nonBlocking.Ready()) {
        SockSetLastError(WinsockErrorFromErrno(errno));
        return Id_SOCKET_ERROR;
    }
    ssize_t moved;
    do {
        moved = ::splice(socket, nullptr, pipe, nullptr, static_cast<size_t>(length > 0 ? length : 0),
                         SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    } while (moved < 0 && errno == EINTR);
    if (moved >= 0)
        return static_cast<int32_t>(moved);
    SockSetLastError(WinsockErrorFromErrno(errno));
    return Id_SOCKET_ERROR;
}
