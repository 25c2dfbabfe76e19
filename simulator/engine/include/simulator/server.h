#pragma once
// The simulator's UDP endpoint on 127.0.0.1: one socket, answers go to the sender of the
// last datagram received.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/udp.h"

namespace sim {

class Server {
  public:
    explicit Server(plat::Udp& udp) : udp_(udp) {}
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Port 0 binds any free port (tests); Porta() gives the bound one.
    bool Open(uint16_t port);
    bool Close();
    // Sends to the peer of the last datagram received.
    bool SendData(const uint8_t* data, size_t size);
    // Sends a datagram of no bytes to our own port, to wake a waiting receive.
    void Acorda();
    plat::UdpSocket::Received ReceiveData(uint8_t* buffer, size_t capacity, int timeout_ms);

    uint16_t Porta() const { return porta_; }
    const std::string& lastError() const { return lastError_; }
    // 1-3 for the step of Open that failed (Winsock start-up, socket, bind), 0 if none.
    int CodigoErro() const { return codigoErro_; }
    // The text of the message box for that failure.
    std::string MensagemErro() const;

  private:
    plat::Udp& udp_;
    std::unique_ptr<plat::UdpSocket> socket_;
    bool winsock_ = false;
    uint16_t porta_ = 0;
    std::atomic<uint16_t> portaPar_{0};
    std::string lastError_;
    int codigoErro_ = 0;
};

}  // namespace sim
