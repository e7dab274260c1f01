#pragma once

// A socket switched to "do not wait" for as long as the object lives, for system calls that have
// no such flag of their own (sendfile, splice from a socket).

class TIdNonBlockingWhile {
public:
    explicit TIdNonBlockingWhile(int socket);
    ~TIdNonBlockingWhile();
    TIdNonBlockingWhile(const TIdNonBlockingWhile&) = delete;
    TIdNonBlockingWhile& operator=(const TIdNonBlockingWhile&) = delete;

    // False when the socket's modes could not be read or set (errno tells why).
    bool Ready() const;

private:
    int socket_;
    int modes_;
    bool switched_ = false;
};
