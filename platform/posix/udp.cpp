/*
 * Gives IPv4 UDP sockets that bind, send and connect only to kLoopback, with ports in host order.
 * PosixUdp::Open makes a socket and wraps it in a PosixUdpSocket, which owns the descriptor and
 * closes it on destruction. Receive waits with poll, then reads without blocking. It reports a
 * datagram or a timeout, and returns its default Received on errors.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "platform/udp.h"

namespace plat {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

class PosixUdpSocket final : public UdpSocket {
public:
    explicit PosixUdpSocket(int fd) : fd_(fd) {}
    ~PosixUdpSocket() override { close(fd_); }

    bool Bind(uint16_t port) override {
        const sockaddr_in a = Loopback(port);
        return bind(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }

    // After Bind(0) this reads the port the system chose; 0 stands for a failed lookup.
    uint16_t LocalPort() override {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
        return ntohs(a.sin_port);
    }

    bool SendTo(uint16_t port, const void* data, size_t size) override {
        const sockaddr_in a = Loopback(port);
        ssize_t n;
        do {
            n = sendto(fd_, data, size, 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        } while (n < 0 && errno == EINTR);
        // Only a count equal to size counts as sent.
        return n >= 0 && static_cast<size_t>(n) == size;
    }

    bool Connect(uint16_t port) override {
        const sockaddr_in a = Loopback(port);
        return connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }

    Received Receive(void* buffer, size_t capacity, int timeout_ms) override {
        Received r;
        // One deadline serves all rounds, so retries after EINTR or an empty read do not restart
        // the wait. A negative timeout_ms skips it and polls with -1, without limit.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            int wait = -1;
            if (timeout_ms >= 0) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
            }
            pollfd p{fd_, POLLIN, 0};
            const int ready = poll(&p, 1, wait);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return r;
            }
            if (ready == 0) {
                r.kind = Received::Timeout;
                return r;
            }
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // MSG_TRUNC: the datagram's own length, so that a cut one shows.
            const ssize_t n = recvfrom(fd_, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &len);
            // poll can report readiness that the read then no longer finds. With MSG_DONTWAIT that
            // shows as EAGAIN or EWOULDBLOCK, and the loop polls again instead of blocking.
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
                return r;
            }
            r.kind = Received::Datagram;
            // n can exceed capacity here: a 1500-byte datagram read into 512 bytes gives truncated
            // true and size 512.
            r.truncated = static_cast<size_t>(n) > capacity;
            r.size = r.truncated ? capacity : static_cast<size_t>(n);
            r.from_ip = ntohl(from.sin_addr.s_addr);
            r.from_port = ntohs(from.sin_port);
            return r;
        }
    }

private:
    const int fd_;
};

class PosixUdp final : public Udp {
public:
    bool Startup() override { return true; }
    void Cleanup() override {}
    std::unique_ptr<UdpSocket> Open() override {
        // SOCK_CLOEXEC keeps the descriptor from passing into programs started with exec.
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return nullptr;
        return std::make_unique<PosixUdpSocket>(fd);
    }
};

}  // namespace

Udp& SystemUdp() {
    static Udp* const udp = new PosixUdp;
    return *udp;
}

}  // namespace plat
