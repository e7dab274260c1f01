// Sending a file straight from the system's file cache (sendfile): no copy through user memory.

#include "stack/IdStackPosix.h"

#include "stack/IdNonBlockingWhile.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/sendfile.h>

namespace {

// sendfile takes no MSG_NOSIGNAL: while it runs, SIGPIPE is held back for this thread, and one
// that a closed peer raised is taken before it is let through again. A SIGPIPE that was already
// pending belongs to someone else and stays.
class TSigPipeHold {
public:
    TSigPipeHold()
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        wasPending_ = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        held_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &previous_) == 0;
    }
    ~TSigPipeHold()
    {
        if (!held_)
            return;
        if (raised_ && !wasPending_) {
            const timespec none {0, 0};
            while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    TSigPipeHold(const TSigPipeHold&) = delete;
    TSigPipeHold& operator=(const TSigPipeHold&) = delete;

    void Raised() { raised_ = true; }

private:
    sigset_t pipe_ {};
    sigset_t previous_ {};
    bool wasPending_ = false;
    bool held_ = false;
    bool raised_ = false;
};

}  // namespace

int32_t TIdStackPosix::SockSendFileNoWait(TIdStackSocketHandle socket, int file, int64_t offset, int32_t length)
{
    TSigPipeHold hold;
    TIdNonBlockingWhile nonBlocking(socket);
    if (!nonBlocking.Ready()) {
        SockSetLastError(WinsockErrorFromErrno(errno));
        return Id_SOCKET_ERROR;
    }
    // One switch for as much as fits now: sendfile stops at what the socket's buffer takes, and
    // by the next call the peer has often made room again.
    off_t position = offset;
    const off_t end = offset + (length > 0 ? length : 0);
    int64_t total = 0;
    while (position < end) {
        const ssize_t sent = ::sendfile(socket, file, &position, static_cast<size_t>(end - position));
        if (sent > 0) {
            total += sent;
            continue;
        }
        if (sent == 0)
            break;  // the file ends here
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error == EPIPE)
            hold.Raised();
        if (total > 0)
            break;  // the error comes again with the next call
        SockSetLastError(WinsockErrorFromErrno(error));
        return Id_SOCKET_ERROR;
    }
    return static_cast<int32_t>(total);
}
