/*
 * Wraps one UDP endpoint for the simulator. Open starts the platform UDP layer, creates the socket
 * and binds it, and each failing step undoes the steps before it and leaves code 1, 2 or 3 for
 * MensagemErro. ReceiveData remembers the sender's port so that SendData answers whoever spoke
 * last. Acorda sends an empty datagram to the socket's own port to end a blocked receive, and
 * Close releases the socket and calls Cleanup only if Startup had succeeded.
 */
#include "simulator/server.h"

namespace sim {

Server::~Server() {
    Close();
}

bool Server::Open(uint16_t port) {
    porta_ = port;
    if (!udp_.Startup()) {
        lastError_ = "Could not open Windows connection.";
        codigoErro_ = 1;
        return false;
    }
    winsock_ = true;
    socket_ = udp_.Open();
    if (!socket_) {
        lastError_ = "Could not create socket.";
        codigoErro_ = 2;
        udp_.Cleanup();
        winsock_ = false;
        return false;
    }
    if (!socket_->Bind(port)) {
        lastError_ = "Could not bind name to socket.";
        codigoErro_ = 3;
        socket_.reset();
        udp_.Cleanup();
        winsock_ = false;
        return false;
    }
    // Keeps the port the socket actually reports, which is where Acorda sends its wake-up
    // datagram.
    porta_ = socket_->LocalPort();
    codigoErro_ = 0;
    return true;
}

bool Server::Close() {
    socket_.reset();
    // The winsock_ flag makes a second Close, or a Close after a failed Open, skip Cleanup.
    if (winsock_) udp_.Cleanup();
    winsock_ = false;
    return true;
}

bool Server::SendData(const uint8_t* data, size_t size) {
    // Answers the port recorded by the last datagram ReceiveData returned.
    if (!socket_ || !socket_->SendTo(portaPar_.load(), data, size)) {
        lastError_ = "Error transmitting data.";
        return false;
    }
    return true;
}

void Server::Acorda() {
    if (socket_) socket_->SendTo(porta_, "", 0);
}

plat::UdpSocket::Received Server::ReceiveData(uint8_t* buffer, size_t capacity, int timeout_ms) {
    plat::UdpSocket::Received r;
    if (!socket_) return r;
    r = socket_->Receive(buffer, capacity, timeout_ms);
    // Only real datagrams move the peer port; timeouts and errors leave it as it was.
    if (r.kind == plat::UdpSocket::Received::Datagram) portaPar_.store(r.from_port);
    return r;
}

std::string Server::MensagemErro() const {
    // Code 3 (bind failed) gives a message that ends in "03"; after a successful Open the message
    // is empty.
    if (codigoErro_ == 0) return {};
    return "Ocorreu um Erro - C\xF3"
           "digo: 0" +
           std::to_string(codigoErro_);
}

}  // namespace sim
