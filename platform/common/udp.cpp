// UDP on 127.0.0.1 for both sides; sockets.h of each side holds the calls that differ.
#include "platform/udp.h"

#include <chrono>
#include <memory>

#include "sockets.h"

namespace plat {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

// Owns one socket handle and closes it on destruction; copying is deleted so that no two objects
// close the same handle.
class SocketUdp final : public UdpSocket {
  public:
    explicit SocketUdp(sockets::Handle s) : s_(s) {}
    ~SocketUdp() override { sockets::Close(s_); }
    SocketUdp(const SocketUdp&) = delete;
    SocketUdp& operator=(const SocketUdp&) = delete;

    bool Bind(uint16_t port) override {
        const sockaddr_in a = Loopback(port);
        return bind(s_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }

    // 0 stands for failure; after Bind(0) this is where the port that the system picked shows.
    uint16_t LocalPort() override {
        sockaddr_in a{};
        sockets::AddressLength len = sizeof a;
        if (getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
        return ntohs(a.sin_port);
    }

    bool SendTo(uint16_t port, const void* data, size_t size) override {
        return sockets::SendTo(s_, data, size, Loopback(port));
    }

    bool Connect(uint16_t port) override {
        const sockaddr_in a = Loopback(port);
        return connect(s_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }

    Received Receive(void* buffer, size_t capacity, int timeout_ms) override {
        Received r;
        // The deadline is fixed once, so that restarts after a signal do not stretch the total
        // wait.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        // Any negative timeout becomes -1, the no-end value passed on to sockets::Receive.
        int wait = timeout_ms < 0 ? -1 : timeout_ms;
        for (;;) {
            sockaddr_in from{};
            const sockets::Taken t = sockets::Receive(s_, buffer, capacity, from, wait, espera_);
            switch (t.kind) {
                case sockets::Taken::Again:
                    // A signal cut the wait short: the rest of it.
                    if (timeout_ms >= 0) {
                        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now());
                        // A deadline already past gives 0, a last wait that returns at once; 500
                        // ms asked with 320 gone resumes with 180.
                        wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
                    }
                    continue;
                // kind stays Error, its default, and carries the system's error number.
                case sockets::Taken::Error:
                    r.error = sockets::LastError();
                    return r;
                case sockets::Taken::Timeout:
                    r.kind = Received::Timeout;
                    return r;
                case sockets::Taken::Datagram:
                    break;
            }
            r.kind = Received::Datagram;
            // A truncated datagram still comes back as a Datagram, with the message-size error
            // number beside the flag.
            r.error = t.truncated ? sockets::kErroMsgSize : 0;
            r.size = t.size;
            r.truncated = t.truncated;
            // Sender address and port are turned into host byte order, as Received describes them.
            r.from_ip = ntohl(from.sin_addr.s_addr);
            r.from_port = ntohs(from.sin_port);
            return r;
        }
    }

  private:
    const sockets::Handle s_;
    // Per-socket state handed to every sockets::Receive call on this socket.
    sockets::Espera espera_;
};

class SocketsUdp final : public Udp {
  public:
    bool Startup() override { return sockets::Startup(); }
    void Cleanup() override { sockets::Cleanup(); }
    std::unique_ptr<UdpSocket> Open() override {
        const sockets::Handle s = sockets::OpenUdp();
        // A failed open gives nullptr rather than an object, so the destructor never closes
        // kInvalid.
        if (s == sockets::kInvalid) return nullptr;
        return std::make_unique<SocketUdp>(s);
    }
};

}  // namespace

Udp& SystemUdp() {
    // Never destroyed: a thread may still use it while the process ends.
    static Udp* const udp = new SocketsUdp;
    return *udp;
}

}  // namespace plat
