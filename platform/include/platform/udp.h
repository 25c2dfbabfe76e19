#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

// UDP on the loopback address 127.0.0.1 only.
class UdpSocket {
  public:
    virtual ~UdpSocket() = default;
    virtual bool Bind(uint16_t port) = 0;  // 0: any free port
    virtual uint16_t LocalPort() = 0;
    virtual bool SendTo(uint16_t port, const void* data, size_t size) = 0;
    // Takes datagrams from 127.0.0.1:port only; a refusal by that port shows as a receive
    // error.
    virtual bool Connect(uint16_t port) = 0;

    struct Received {
        enum Kind { Datagram, Timeout, Error } kind = Error;
        size_t size = 0;
        bool truncated = false;  // the datagram was larger than the buffer
        uint32_t from_ip = 0;    // host byte order
        uint16_t from_port = 0;
        // The Windows Sockets error number of the receive on both sides (0 for none; 10040,
        // WSAEMSGSIZE, for a truncated datagram).
        uint32_t error = 0;
    };
    // timeout_ms < 0 waits without end. One thread receives on a socket at a time.
    virtual Received Receive(void* buffer, size_t capacity, int timeout_ms) = 0;
};

class Udp {
  public:
    virtual ~Udp() = default;
    // Windows Sockets start-up and release (no-ops on POSIX).
    virtual bool Startup() = 0;
    virtual void Cleanup() = 0;
    virtual std::unique_ptr<UdpSocket> Open() = 0;  // nullptr when it failed
};

constexpr uint32_t kLoopback = 0x7F000001;

Udp& SystemUdp();

}  // namespace plat
