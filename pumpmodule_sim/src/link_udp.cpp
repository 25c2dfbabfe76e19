// The UDP link to the pump-module simulator program.
#include "link_udp.h"

#include <algorithm>
#include <cstring>

namespace vormicsim {

namespace {

std::string Texto(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

LinkUdpSim::LinkUdpSim(plat::Udp& udp, qev::DayLog& log, EsperaAck& espera_ack, Ganchos ganchos)
    : udp_(udp), log_(log), espera_ack_(espera_ack), ganchos_(std::move(ganchos)) {}

LinkUdpSim::~LinkUdpSim() {
    FechaSocket();
}

bool LinkUdpSim::ConfiguraSocket() {
    // A socket a failed start left behind goes first (no thread uses it any more).
    FechaSocket();
    if (!udp_.Startup()) {
        log_.GravaLog("ConfiguraSocket - ERRO AO ABRIR CONEX\xC3O COM O WINDOWS");
        return false;
    }
    auto s = udp_.Open();
    if (!s) {
        log_.GravaLog("ConfiguraSocket - ERRO AO CRIAR SOCKET");
        udp_.Cleanup();
        return false;
    }
    if (!s->Bind(0)) {
        log_.GravaLog("ConfiguraSocket - ERRO AO FAZER O BIND");
        s.reset();
        udp_.Cleanup();
        return false;
    }
    std::lock_guard<std::mutex> hold(socket_lock_);
    socket_ = std::move(s);
    dono_ = ExecucaoAtual();
    return true;
}

std::shared_ptr<plat::UdpSocket> LinkUdpSim::Retira(uint32_t execucao) {
    std::lock_guard<std::mutex> hold(socket_lock_);
    if (!socket_ || (execucao != 0 && execucao != dono_)) return nullptr;
    dono_ = 0;
    return std::move(socket_);
}

void LinkUdpSim::FechaSocket() {
    if (Retira(0)) udp_.Cleanup();
}

bool LinkUdpSim::FechaDaExecucao(uint32_t execucao) {
    if (!Retira(execucao)) return false;
    udp_.Cleanup();
    return true;
}

bool LinkUdpSim::MasterAberto() const {
    std::lock_guard<std::mutex> hold(socket_lock_);
    return socket_ != nullptr;
}

std::shared_ptr<plat::UdpSocket> LinkUdpSim::Socket() const {
    std::lock_guard<std::mutex> hold(socket_lock_);
    return qev::DaExecucao(dono_) ? socket_ : nullptr;
}

bool LinkUdpSim::Envia(const uint8_t* frame, size_t size) {
    std::memset(BUF_RX_, 0, sizeof BUF_RX_);
    tam_rx_ = 0;
    // The frame's text and its zero byte: a zero inside the frame ends the datagram there.
    uint8_t dados[jex::kTamFrame + 1] = {};
    const size_t n = jex::TamanhoFrame(frame, std::min(size, jex::kTamFrame));
    std::memcpy(dados, frame, n);
    const auto socket = Socket();
    if (!socket || !socket->SendTo(kPortaSimulador, dados, n + 1)) {
        log_.GravaLog("blEnviaDadosSocket - ERRO AO ENVIAR DADOS AO SERVIDOR");
        return false;
    }
    return true;
}

bool LinkUdpSim::blMensagemTxJex(const uint8_t* frame, size_t size) {
    if (!Envia(frame, size)) return false;
    if (!espera_ack_.AGUARDA_ACK()) return true;
    for (int i = 0; i < kTentativasAck; ++i) {
        if (blVerificaAckJex()) return true;
        if (ganchos_.terminar && ganchos_.terminar()) return true;
        if (ganchos_.pausa) ganchos_.pausa(kPausaAckMs);
    }
    log_.GravaLog("*** blMensagemTxJex - MAX_ESPERA_ACK - TEMPO: 200ms");
    return true;
}

bool LinkUdpSim::blEnviaDadosSocket(const uint8_t* frame, size_t size) {
    if (!Envia(frame, size)) return false;
    if (ganchos_.pausa) ganchos_.pausa(kPausaAckMs);
    return true;
}

bool LinkUdpSim::blComandoTxJex(const uint8_t* frame, size_t size, bool aguarda_ack) {
    if (!Envia(frame, size)) return false;
    // Not before: an answer to an earlier frame read meanwhile is not this command's.
    if (aguarda_ack) espera_ack_.Arma(jex::LeitorResposta(frame, size).Modulo(), true);
    if (ganchos_.pausa) ganchos_.pausa(kPausaAckMs);
    return true;
}

bool LinkUdpSim::blVerificaAckJex() {
    if (!blObtemRespJex()) return false;
    // Anything but an answer 12 is dropped here, not analysed.
    const jex::LeitorResposta r(BUF_RX_, tam_rx_);
    const std::string_view ack_nak = r.Texto(jex::resp::kAckNak);
    if (r.Codigo() != jex::RESP_ACK_NAK || ack_nak.empty()) return false;
    const std::string quadro = Texto(BUF_RX_, tam_rx_);
    const std::string modulo(r.Texto(jex::resp::kModulo));
    if (static_cast<uint8_t>(ack_nak[0]) == jex::NAK) {
        log_.GravaLog("*** JEX_INFORMOU_NAK         JEX: " + modulo + " RX " + quadro);
        return true;
    }
    if (espera_ack_.AGUARDA_ACK_CMD()) {
        // ConfiguraJex's acknowledgement: completed as the analysis of an answer 12 does.
        if (ganchos_.ack_de_comando) ganchos_.ack_de_comando(BUF_RX_, tam_rx_);
        return true;
    }
    // Another module's ACK is not the one awaited.
    if (!espera_ack_.LimpaAckDe(r.Modulo())) return false;
    log_.GravaLog("JEX_INFORMOU_ACK_OK\t         JEX: " + modulo + " RX " + quadro);
    return true;
}

size_t LinkUdpSim::Recebe() {
    std::memset(BUF_SOCKET_, 0, sizeof BUF_SOCKET_);
    const auto socket = Socket();
    if (!socket) return 0;
    // Whole steps: what comes within a step is taken at its end, so a prompt simulator still
    // costs the step and a socket error does not turn the polling into a spin.
    for (int passo = 0; passo < kPassosRecepcao; ++passo) {
        const uint64_t inicio = Agora();
        for (;;) {
            if (ganchos_.terminar && ganchos_.terminar()) return 0;
            const uint64_t passado = Agora() - inicio;
            if (passado >= kPassoRecepcaoMs) break;
            const plat::UdpSocket::Received r = socket->Receive(
                BUF_SOCKET_, kTamSocket, static_cast<int>(kPassoRecepcaoMs - passado));
            if (r.kind == plat::UdpSocket::Received::Timeout) break;
            const bool datagrama = r.kind == plat::UdpSocket::Received::Datagram;
            if (datagrama && (r.from_ip != plat::kLoopback || r.from_port != kPortaSimulador)) {
                // Not the simulator: neither an answer nor a new peer, and nothing to log.
                std::memset(BUF_SOCKET_, 0, sizeof BUF_SOCKET_);
                continue;
            }
            if (r.error != 0) log_.GravaLog("WSAGetLastError COD: " + qev::Num(r.error));
            // A failed receive ends with an empty area; a later datagram is the next one's.
            const size_t n = datagrama ? std::min(r.size, kTamSocket) : 0;
            std::memset(BUF_SOCKET_ + n, 0, sizeof BUF_SOCKET_ - n);
            FimDoPasso(inicio);
            return jex::TamanhoFrame(BUF_SOCKET_, n);
        }
    }
    return 0;
}

uint64_t LinkUdpSim::Agora() const {
    return ganchos_.agora_ms ? ganchos_.agora_ms() : 0;
}

void LinkUdpSim::FimDoPasso(uint64_t inicio) {
    const uint64_t passado = Agora() - inicio;
    if (passado < kPassoRecepcaoMs && ganchos_.pausa) {
        ganchos_.pausa(static_cast<uint32_t>(kPassoRecepcaoMs - passado));
    }
}

bool LinkUdpSim::blObtemRespJex() {
    const size_t n = Recebe();
    const auto r = receptor_.Datagrama(BUF_SOCKET_, n);
    for (const std::string& l : jex::LinhasDatagrama(r, Texto(BUF_SOCKET_, n))) log_.GravaLog(l);
    const bool ok = r.evento == jex::ReceptorJex::Evento::Completo;
    if (ok) std::memcpy(BUF_RX_, receptor_.BUF_RX(), sizeof BUF_RX_);
    tam_rx_ = ok ? receptor_.Tamanho() : 0;
    return ok;
}

}  // namespace vormicsim
