// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "platform/udp.h"

#include <memory>

namespace plat {
namespace {

// Every address this file builds is the loopback one; port and address are converted from host to
// network order here.
sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

// Owns the socket and closes it on destruction; copying is deleted so that no socket is closed
// twice.
class Win32UdpSocket final : public UdpSocket {
  public:
    explicit Win32UdpSocket(SOCKET s) : s_(s) {}
    ~Win32UdpSocket() override { closesocket(s_); }
    Win32UdpSocket(const Win32UdpSocket&) = delete;
    Win32UdpSocket& operator=(const Win32UdpSocket&) = delete;

    bool Bind(uint16_t port) override {
        const sockaddr_in a = Loopback(port);
        return bind(s_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }

    // After Bind(0) this reports the port the system chose; 0 means getsockname failed.
    uint16_t LocalPort() override {
        sockaddr_in a{};
        int len = sizeof a;
        if (getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
        return ntohs(a.sin_port);
    }

    bool SendTo(uint16_t port, const void* data, size_t size) override {
        // sendto takes an int length, so larger sizes are refused, and a short send counts as
        // failure.
        if (size > 0x7FFFFFFF) return false;
        const sockaddr_in a = Loopback(port);
        const int sent = sendto(s_, static_cast<const char*>(data), static_cast<int>(size), 0,
                                reinterpret_cast<const sockaddr*>(&a), sizeof a);
        return sent == static_cast<int>(size);
    }

    bool Connect(uint16_t port) override {
        const sockaddr_in a = Loopback(port);
        return connect(s_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }

    Received Receive(void* buffer, size_t capacity, int timeout_ms) override {
        Received r;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s_, &readable);
        timeval tv{};
        timeval* limit = nullptr;
        // A negative timeout leaves limit null so select waits without end; 2500 ms becomes 2 s
        // plus 500000 us.
        if (timeout_ms >= 0) {
            tv.tv_sec = timeout_ms / 1000;
            tv.tv_usec = (timeout_ms % 1000) * 1000;
            limit = &tv;
        }
        const int ready = select(0, &readable, nullptr, nullptr, limit);
        if (ready == 0) {
            r.kind = Received::Timeout;
            return r;
        }
        // On a select error r is returned without being filled in.
        if (ready == SOCKET_ERROR) return r;

        const int cap = capacity > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(capacity);
        sockaddr_in from{};
        int from_len = sizeof from;
        const int n = recvfrom(s_, static_cast<char*>(buffer), cap, 0,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n == SOCKET_ERROR) {
            // Winsock fills the buffer with the head of a datagram that does not fit.
            if (WSAGetLastError() != WSAEMSGSIZE) return r;
            // The reported size is the buffer capacity, which is the part of the datagram actually
            // stored.
            r.size = static_cast<size_t>(cap);
            r.truncated = true;
        } else {
            r.size = static_cast<size_t>(n);
        }
        r.kind = Received::Datagram;
        // The sender's address and port are handed back in host order.
        r.from_ip = ntohl(from.sin_addr.s_addr);
        r.from_port = ntohs(from.sin_port);
        return r;
    }

  private:
    SOCKET s_;
};

class Win32Udp final : public Udp {
  public:
    bool Startup() override {
        WSADATA data;
        // Requests Winsock 1.1; each successful WSAStartup is to be matched by one Cleanup.
        return WSAStartup(MAKEWORD(1, 1), &data) == 0;
    }
    void Cleanup() override { WSACleanup(); }

    std::unique_ptr<UdpSocket> Open() override {
        SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        // A failed socket() yields null rather than a wrapper around an invalid socket.
        if (s == INVALID_SOCKET) return nullptr;
        return std::make_unique<Win32UdpSocket>(s);
    }
};

}  // namespace

Udp& SystemUdp() {
    static Win32Udp udp;
    return udp;
}

}  // namespace plat
