#include "common/reset_server.h"

#include <cstring>

#include "platform/sync.h"

namespace qev {

ClienteServidorReset::ClienteServidorReset(DayLog& log, plat::Udp& udp, plat::Clock& clock,
                                           plat::Sync& sync, const TextosServidorReset& textos,
                                           uint32_t espera_resposta_ms)
    : log_(log),
      udp_(udp),
      clock_(clock),
      sync_(sync),
      textos_(textos),
      espera_resposta_ms_(espera_resposta_ms) {}

bool ClienteServidorReset::ConfiguraSocket() {
    std::lock_guard<std::mutex> hold(socket_lock_);
    // A repeated set-up replaces the socket set up before.
    if (socket_) {
        socket_.reset();
        udp_.Cleanup();
    }
    if (!udp_.Startup()) {
        log_.GravaLog(textos_.erro_abrir);
        return false;
    }
    auto s = udp_.Open();
    if (!s) {
        log_.GravaLog(textos_.erro_criar);
        udp_.Cleanup();
        return false;
    }
    // Bound to the loopback address and connected to the server: only its replies come in,
    // and an absent server is reported at once.
    if (!s->Bind(0) || !s->Connect(kPorta)) {
        log_.GravaLog(textos_.erro_bind);
        s.reset();
        udp_.Cleanup();
        return false;
    }
    socket_ = std::move(s);
    ++geracao_;
    resposta_devida_ = false;
    return true;
}

void ClienteServidorReset::FechaSocket() {
    std::lock_guard<std::mutex> hold(socket_lock_);
    if (!socket_) return;
    socket_.reset();
    udp_.Cleanup();
}

uint32_t ClienteServidorReset::Geracao() {
    std::lock_guard<std::mutex> hold(socket_lock_);
    return geracao_;
}

bool ClienteServidorReset::FechaSocket(uint32_t geracao) {
    std::lock_guard<std::mutex> hold(socket_lock_);
    if (geracao != geracao_) return false;
    if (socket_) {
        socket_.reset();
        udp_.Cleanup();
    }
    return true;
}

void ClienteServidorReset::DescartaPendentes() {
    // Only the server's datagrams come in on the socket: what waits is a reply that came
    // too late for its own request.
    if (!resposta_devida_) return;
    resposta_devida_ = false;
    char descarte[501];
    while (socket_->Receive(descarte, 500, 0).kind == plat::UdpSocket::Received::Datagram) {
    }
}

int ClienteServidorReset::EnviaDadosSocket(const std::string& texto,
                                           const std::atomic<bool>& parar) {
    std::unique_lock<std::mutex> hold(socket_lock_);
    if (socket_) DescartaPendentes();
    if (!socket_ || !socket_->SendTo(kPorta, texto.c_str(), texto.size() + 1)) {
        log_.GravaLog(textos_.erro_enviar);
        return 0;
    }
    char resposta[501];
    plat::UdpSocket::Received r;
    // The reply is awaited a bounded time, in slices, giving up when the thread must stop.
    const uint64_t limite = clock_.MonotonicMs() + espera_resposta_ms_;
    for (uint32_t esperado = 0;; esperado += 100) {
        r = socket_->Receive(resposta, 500, 100);
        if (r.kind == plat::UdpSocket::Received::Datagram &&
            (r.from_ip != plat::kLoopback || r.from_port != kPorta)) {
            continue;  // not the server
        }
        if (r.kind != plat::UdpSocket::Received::Timeout || parar.load() ||
            esperado >= espera_resposta_ms_ || clock_.MonotonicMs() >= limite) {
            break;
        }
    }
    // The wait ran out (or a stop ended it): the reply may still come.
    if (r.kind == plat::UdpSocket::Received::Timeout) resposta_devida_ = true;
    if (r.kind == plat::UdpSocket::Received::Datagram) {
        resposta[r.size] = '\0';
        const std::string recebido(resposta, strnlen(resposta, r.size));
        if (recebido == "OK") return 1;
        log_.GravaLog(textos_.nao_executado + recebido);
        return 0;
    }
    log_.GravaLog(textos_.erro_receber);
    if (conta_erro_socket_.load() < 3) {
        ++conta_erro_socket_;
        return 0;
    }
    conta_erro_socket_ = 0;
    socket_.reset();
    udp_.Cleanup();
    hold.unlock();
    sync_.Sleep(100);
    log_.GravaLog(ConfiguraSocket() ? textos_.reiniciou : textos_.erro_reiniciar);
    return 0;
}

}  // namespace qev
