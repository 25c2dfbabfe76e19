#pragma once
// BSD sockets in the form that platform/common/udp.cpp uses on both sides.
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace plat::sockets {

using Handle = int;
using AddressLength = socklen_t;
constexpr Handle kInvalid = -1;

inline bool Startup() {
    return true;
}
inline void Cleanup() {}
inline Handle OpenUdp() {
    return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
}
inline void Close(Handle s) {
    close(s);
}

inline bool SendTo(Handle s, const void* data, size_t size, const sockaddr_in& to) {
    ssize_t n;
    do {
        n = sendto(s, data, size, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    } while (n < 0 && errno == EINTR);
    return n >= 0 && static_cast<size_t>(n) == size;
}

// The Windows Sockets numbers of the errors a receive meets, so that both sides log the same.
constexpr uint32_t kErroMsgSize = 10040;  // WSAEMSGSIZE
inline uint32_t LastError() {
    switch (errno) {
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EAGAIN:
            return 10035;
        case ENOTSOCK:
            return 10038;
        case EMSGSIZE:
            return 10040;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENOBUFS:
            return 10055;
        case ENOTCONN:
            return 10057;
        case ECONNREFUSED:
            return 10054;  // Windows reports a refused datagram as a reset
        case ECONNRESET:
            return 10054;
        default:
            return 10000 + static_cast<uint32_t>(errno);
    }
}

struct Taken {
    enum Kind { Datagram, Timeout, Again, Error } kind = Error;
    size_t size = 0;
    bool truncated = false;
};

// The receive time-out the socket has now (-1: none, it blocks until a datagram comes).
struct Espera {
    int ms = -1;
};

// One datagram, waiting at most wait_ms for it (< 0: without end); the head of one larger
// than the buffer, marked truncated. A blocking receive bounded by the socket's own time-out:
// one call per datagram where a wait and a read would be two. Again: a signal cut it short.
inline Taken Receive(Handle s, void* buffer, size_t capacity, sockaddr_in& from, int wait_ms,
                     Espera& espera) {
    Taken t;
    // MSG_TRUNC: the datagram's own length, so that a cut one shows.
    int flags = MSG_TRUNC;
    if (wait_ms == 0) {
        flags |= MSG_DONTWAIT;
    } else if (wait_ms != espera.ms) {
        timeval tv{};  // zero: no time-out
        if (wait_ms > 0) {
            tv.tv_sec = wait_ms / 1000;
            tv.tv_usec = (wait_ms % 1000) * 1000;
        }
        if (setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return t;
        espera.ms = wait_ms < 0 ? -1 : wait_ms;
    }
    socklen_t len = sizeof from;
    const ssize_t n =
        recvfrom(s, buffer, capacity, flags, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
        if (errno == EINTR) {
            t.kind = Taken::Again;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            t.kind = Taken::Timeout;
        }
        return t;
    }
    t.kind = Taken::Datagram;
    t.truncated = static_cast<size_t>(n) > capacity;
    t.size = t.truncated ? capacity : static_cast<size_t>(n);
    return t;
}

}  // namespace plat::sockets
