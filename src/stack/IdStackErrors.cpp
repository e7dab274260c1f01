/*
 * Translates between POSIX errno values and Windows Sockets numbers, and gives those numbers their
 * fixed texts. Both functions scan the same constant table from the top and stop at the first
 * match, so the table is the one place that decides number, text and errno mapping. They differ on
 * a miss: the text lookup gives an empty string, the errno lookup hands its argument back.
 */
#include "stack/IdStackErrors.h"

#include <cerrno>

namespace {

struct ErrorEntry {
    int32_t number;
    const char* text;  // exact to the byte
    int errnos[2];     // what the number stands for on POSIX; 0 fills a place left empty
};

// EBADF sits under 10038, not 10009, so a closed descriptor is reported as a non-socket. 10009 has
// a text but is never the result of a mapping. The trailing space in 10035 and the missing full
// stop in 10066 are part of the texts.
const ErrorEntry kErrors[] = {
    {10004, "Interrupted system call.", {EINTR}},
    {10009, "Bad file number.", {}},
    {10013, "Access denied.", {EACCES, EPERM}},
    {10014, "Bad address.", {EFAULT}},
    {10022, "Invalid argument.", {EINVAL}},
    {10024, "Too many open files.", {EMFILE}},
    {10035, "Operation would block. ", {EAGAIN}},
    {10036, "Operation now in progress.", {EINPROGRESS}},
    {10037, "Operation already in progress.", {EALREADY}},
    {10038, "Socket operation on non-socket.", {EBADF, ENOTSOCK}},
    {10039, "Destination address required.", {EDESTADDRREQ}},
    {10040, "Message too long.", {EMSGSIZE}},
    {10041, "Protocol wrong type for socket.", {EPROTOTYPE}},
    {10042, "Bad protocol option.", {ENOPROTOOPT}},
    {10043, "Protocol not supported.", {EPROTONOSUPPORT}},
    {10044, "Socket type not supported.", {ESOCKTNOSUPPORT}},
    {10045, "Operation not supported on socket.", {EOPNOTSUPP}},
    {10046, "Protocol family not supported.", {EPFNOSUPPORT}},
    {10047, "Address family not supported by protocol family.", {EAFNOSUPPORT}},
    {10048, "Address already in use.", {EADDRINUSE}},
    {10049, "Cannot assign requested address.", {EADDRNOTAVAIL}},
    {10050, "Network is down.", {ENETDOWN}},
    {10051, "Network is unreachable.", {ENETUNREACH}},
    {10052, "Net dropped connection or reset.", {ENETRESET}},
    {10053, "Software caused connection abort.", {ECONNABORTED}},
    {10054, "Connection reset by peer.", {ECONNRESET}},
    {10055, "No buffer space available.", {ENOBUFS}},
    {10056, "Socket is already connected.", {EISCONN}},
    {10057, "Socket is not connected.", {ENOTCONN}},
    {10058, "Cannot send or receive after socket is closed.", {ESHUTDOWN, EPIPE}},
    {10059, "Too many references, cannot splice.", {ETOOMANYREFS}},
    {10060, "Connection timed out.", {ETIMEDOUT}},
    {10061, "Connection refused.", {ECONNREFUSED}},
    {10062, "Too many levels of symbolic links.", {ELOOP}},
    {10063, "File name too long.", {ENAMETOOLONG}},
    {10064, "Host is down.", {EHOSTDOWN}},
    {10065, "No route to host.", {EHOSTUNREACH}},
    {10066, "Directory not empty", {ENOTEMPTY}},
};

}  // namespace

std::string WinsockErrorText(int32_t errorNumber)
{
    for (const ErrorEntry& entry : kErrors)
        if (entry.number == errorNumber)
            return entry.text;
    return std::string();
}

int32_t WinsockErrorFromErrno(int errnoValue)
{
    // Zero marks an unused place, so it must not match: without the test an errno of 0 would hit
    // the empty second place of the first row and come back as 10004.
    for (const ErrorEntry& entry : kErrors)
        for (const int value : entry.errnos)
            if (value != 0 && value == errnoValue)
                return entry.number;
    return errnoValue;
}
