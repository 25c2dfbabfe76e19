#pragma once
// Windows Sockets in the form that platform/common/udp.cpp uses on both sides.
// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include <cstddef>
#include <cstdint>

namespace plat::sockets {

using Handle = SOCKET;
using AddressLength = int;
constexpr Handle kInvalid = INVALID_SOCKET;

inline bool Startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(1, 1), &data) == 0;
}
inline void Cleanup() {
    WSACleanup();
}
inline Handle OpenUdp() {
    return socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
}
inline void Close(Handle s) {
    closesocket(s);
}

inline bool SendTo(Handle s, const void* data, size_t size, const sockaddr_in& to) {
    if (size > 0x7FFFFFFF) return false;
    const int sent = sendto(s, static_cast<const char*>(data), static_cast<int>(size), 0,
                            reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return sent == static_cast<int>(size);
}

constexpr uint32_t kErroMsgSize = WSAEMSGSIZE;
inline uint32_t LastError() {
    return static_cast<uint32_t>(WSAGetLastError());
}

struct Taken {
    enum Kind { Datagram, Timeout, Again, Error } kind = Error;
    size_t size = 0;
    bool truncated = false;
};

// Nothing to keep between receives on this side.
struct Espera {};

// One datagram, waiting at most wait_ms for it (< 0: without end); the head of one larger
// than the buffer, marked truncated.
inline Taken Receive(Handle s, void* buffer, size_t capacity, sockaddr_in& from, int wait_ms,
                     Espera&) {
    Taken t;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval tv{};
    timeval* limit = nullptr;
    if (wait_ms >= 0) {
        tv.tv_sec = wait_ms / 1000;
        tv.tv_usec = (wait_ms % 1000) * 1000;
        limit = &tv;
    }
    const int ready = select(0, &readable, nullptr, nullptr, limit);
    if (ready == SOCKET_ERROR) return t;
    if (ready == 0) {
        t.kind = Taken::Timeout;
        return t;
    }
    const int cap = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
    int len = sizeof from;
    const int n =
        recvfrom(s, static_cast<char*>(buffer), cap, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n == SOCKET_ERROR) {
        // Winsock fills the buffer with the head of a datagram that does not fit.
        if (WSAGetLastError() != WSAEMSGSIZE) return t;
        t.size = static_cast<size_t>(cap);
        t.truncated = true;
    } else {
        t.size = static_cast<size_t>(n);
    }
    t.kind = Taken::Datagram;
    return t;
}

}  // namespace plat::sockets
