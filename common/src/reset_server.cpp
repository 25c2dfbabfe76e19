#include "common/reset_server.h"

#include <cstring>

#include "platform/sync.h"

namespace qev {

// One set-up of the socket and the run it belongs to. A request holds it from its send to the
// end of its wait, so it outlives a replacement by a set-up; the socket library is released
// with its last holder.
struct ClienteServidorReset::Socket {
    Socket(plat::Udp& u, std::unique_ptr<plat::UdpSocket> s, uint32_t e)
        : udp(u), socket(std::move(s)), execucao(e) {}
    ~Socket() {
        socket.reset();
        udp.Cleanup();
    }
    static bool DoServidor(const plat::UdpSocket::Received& r) {
        return r.kind == plat::UdpSocket::Received::Datagram && r.from_ip == plat::kLoopback &&
               r.from_port == kPorta;
    }

    plat::Udp& udp;
    std::unique_ptr<plat::UdpSocket> socket;
    const uint32_t execucao;
    std::mutex uso;  // one request at a time: its send and its wait
    // A wait on it ended without its reply, which may still come to this port.
    std::atomic<bool> deve_resposta{false};
};

ClienteServidorReset::ClienteServidorReset(DayLog& log, plat::Udp& udp, plat::Clock& clock,
                                           plat::Sync& sync, const TextosServidorReset& textos,
                                           uint32_t espera_resposta_ms)
    : log_(log),
      udp_(udp),
      clock_(clock),
      sync_(sync),
      textos_(textos),
      espera_resposta_ms_(espera_resposta_ms) {}

bool ClienteServidorReset::ConfiguraSocket(uint32_t execucao) {
    std::lock_guard<std::mutex> hold(socket_lock_);
    return ConfiguraTravado(execucao);
}

bool ClienteServidorReset::ConfiguraTravado(uint32_t execucao) {
    // A repeated set-up replaces the socket set up before (a wait still running keeps it).
    socket_.reset();
    // A new run's socket starts with no receive failure counted.
    if (execucao != execucao_) conta_erro_socket_ = 0;
    execucao_ = execucao;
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
    socket_ = std::make_shared<Socket>(udp_, std::move(s), execucao);
    return true;
}

void ClienteServidorReset::FechaSocket() {
    std::lock_guard<std::mutex> hold(socket_lock_);
    socket_.reset();
}

bool ClienteServidorReset::FechaSocket(uint32_t execucao) {
    std::lock_guard<std::mutex> hold(socket_lock_);
    if (execucao != execucao_) return false;
    socket_.reset();
    execucao_ = kNenhuma;
    return true;
}

plat::UdpSocket::Received ClienteServidorReset::AguardaResposta(Socket& s, char* resposta,
                                                                const std::atomic<bool>& parar) {
    plat::UdpSocket::Received r;
    // The reply is awaited a bounded time, in slices, giving up when the thread must stop.
    const uint64_t limite = clock_.MonotonicMs() + espera_resposta_ms_;
    for (uint32_t esperado = 0;; esperado += 100) {
        r = s.socket->Receive(resposta, 500, 100);
        if (r.kind == plat::UdpSocket::Received::Datagram) {
            if (!Socket::DoServidor(r)) continue;  // not the server
            return r;
        }
        if (r.kind != plat::UdpSocket::Received::Timeout || parar.load() ||
            esperado >= espera_resposta_ms_ || clock_.MonotonicMs() >= limite) {
            return r;
        }
    }
}

int ClienteServidorReset::EnviaDadosSocket(const std::string& texto, const std::atomic<bool>& parar,
                                           uint32_t execucao) {
    std::shared_ptr<Socket> s;
    {
        std::lock_guard<std::mutex> hold(socket_lock_);
        if (socket_ && socket_->execucao == execucao) {
            // A reply carries no request number, and one still owed may come at any time:
            // this request goes from a new socket, set up while the old one still holds its
            // port, so that the late reply finds that port closed.
            if (socket_->deve_resposta.load()) {
                const std::shared_ptr<Socket> antigo = socket_;
                ConfiguraTravado(execucao);
            }
            s = socket_;
        }
    }
    if (!s) {
        log_.GravaLog(textos_.erro_enviar);
        return 0;
    }
    char resposta[501];
    plat::UdpSocket::Received r;
    {
        std::lock_guard<std::mutex> uso(s->uso);
        if (!s->socket->SendTo(kPorta, texto.c_str(), texto.size() + 1)) {
            log_.GravaLog(textos_.erro_enviar);
            return 0;
        }
        r = AguardaResposta(*s, resposta, parar);
        // The wait ran out (or a stop ended it): the reply may still come.
        if (r.kind == plat::UdpSocket::Received::Timeout) s->deve_resposta = true;
    }
    if (r.kind == plat::UdpSocket::Received::Datagram) {
        resposta[r.size] = '\0';
        const std::string recebido(resposta, strnlen(resposta, r.size));
        if (recebido == "OK") return 1;
        log_.GravaLog(textos_.nao_executado + recebido);
        return 0;
    }
    log_.GravaLog(textos_.erro_receber);
    ReconfiguraAposFalhas(std::move(s), execucao);
    return 0;
}

void ClienteServidorReset::ReconfiguraAposFalhas(std::shared_ptr<Socket> usado, uint32_t execucao) {
    {
        std::lock_guard<std::mutex> hold(socket_lock_);
        // An ended run's failures count no more.
        if (execucao != execucao_) return;
        if (conta_erro_socket_.load() < 3) {
            ++conta_erro_socket_;
            return;
        }
        conta_erro_socket_ = 0;
        if (socket_ == usado) socket_.reset();
    }
    usado.reset();  // closed now, unless another request still holds it
    sync_.Sleep(100);
    std::lock_guard<std::mutex> hold(socket_lock_);
    // Set up again only while the run still owns the client.
    const bool feito = execucao == execucao_ && ConfiguraTravado(execucao);
    log_.GravaLog(feito ? textos_.reiniciou : textos_.erro_reiniciar);
}

}  // namespace qev
