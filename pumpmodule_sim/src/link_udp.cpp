// The UDP link to the pump-module simulator program.
#include "link_udp.h"

#include <algorithm>
#include <cstring>

namespace vormicsim {

namespace {

char Hex(unsigned v) {
    return "0123456789ABCDEF"[v & 0xF];
}

std::string Texto(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

}  // namespace

ResultadoRx blObtemRespJexTexto(const uint8_t* texto, size_t tamanho, uint8_t* rx,
                                const std::function<void(const std::string&)>& log) {
    tamanho = std::min(tamanho, kTamSocket);
    const std::string t = Texto(texto, tamanho);
    ResultadoRx r;
    int estado = 0;
    size_t conta = 0, pulados = 0;
    uint8_t x = 0;
    // The text's bytes, then its zero byte as a last step.
    for (size_t i = 0; i <= tamanho; ++i) {
        const uint8_t c = i < tamanho ? texto[i] : 0;
        switch (estado) {
            case 0:
                if (c == jex::STX) {
                    std::memset(rx, 0, jex::kTamRx);
                    conta = 0;
                    x = c;
                    rx[conta++] = c;
                    estado = 1;
                } else if (++pulados > 10) {
                    log("blObtemRespJex - ERRO_PROCURA_STX RX: " + t);
                }
                break;
            case 1:
                if (conta >= jex::kTamRx) {
                    log("blObtemRespJex - TAM_MAX_MSG_JEX_RX RX: " + t);
                    return r;
                }
                rx[conta++] = c;
                x ^= c;
                if (c == jex::MARCA_FIM) estado = 2;
                break;
            case 2:
                if (c != static_cast<uint8_t>(Hex(x >> 4))) {
                    log("blObtemRespJex - ERRO_LRC1 RX: " + t);
                    return r;
                }
                estado = 3;
                break;
            case 3:
                if (c != static_cast<uint8_t>(Hex(x))) {
                    log("blObtemRespJex - ERRO_LRC2 RX: " + t);
                    return r;
                }
                estado = 4;
                break;
            default:
                if (c == jex::ETX) {
                    r.ok = true;
                    r.tamanho = conta;
                    return r;
                }
                log("blObtemRespJex - ERRO_ETX RX: " + t);
                log("blObtemRespJex - ERRO_PASSOS_OBTEM_RX RX: " + t);
                return r;
        }
    }
    log("blObtemRespJex - ERRO_OBTER_MENSAGEM RX: " + t + " CONT: " + qev::Num(tamanho + 1));
    return r;
}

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
    socket_ = std::move(s);
    return true;
}

void LinkUdpSim::FechaSocket() {
    if (!socket_) return;
    socket_.reset();
    udp_.Cleanup();
}

bool LinkUdpSim::Envia(const uint8_t* frame, size_t size) {
    std::memset(BUF_RX_, 0, sizeof BUF_RX_);
    tam_rx_ = 0;
    // The frame's text and its zero byte: a zero inside the frame ends the datagram there.
    uint8_t dados[jex::kTamFrame + 1] = {};
    const size_t n = jex::TamanhoFrame(frame, std::min(size, jex::kTamFrame));
    std::memcpy(dados, frame, n);
    if (!socket_ || !socket_->SendTo(kPortaSimulador, dados, n + 1)) {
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
    espera_ack_.LimpaAck();
    log_.GravaLog("JEX_INFORMOU_ACK_OK\t         JEX: " + modulo + " RX " + quadro);
    return true;
}

size_t LinkUdpSim::Recebe() {
    std::memset(BUF_SOCKET_, 0, sizeof BUF_SOCKET_);
    if (!socket_) return 0;
    const uint64_t inicio = ganchos_.agora_ms ? ganchos_.agora_ms() : 0;
    const uint64_t limite = kPassosRecepcao * kPassoRecepcaoMs;
    int passos = 0;
    while (passos < kPassosRecepcao) {
        if (ganchos_.terminar && ganchos_.terminar()) return 0;
        uint64_t passado = ganchos_.agora_ms ? ganchos_.agora_ms() - inicio : 0;
        if (passado >= limite) return 0;
        const int espera = static_cast<int>(std::min<uint64_t>(kPassoRecepcaoMs, limite - passado));
        const plat::UdpSocket::Received r = socket_->Receive(BUF_SOCKET_, kTamSocket, espera);
        if (r.error != 0) log_.GravaLog("WSAGetLastError COD: " + qev::Num(r.error));
        if (r.kind != plat::UdpSocket::Received::Datagram) {
            ++passos;
            continue;
        }
        if (r.from_ip != plat::kLoopback || r.from_port != kPortaSimulador) {
            // Not the simulator: neither an answer nor a new peer.
            std::memset(BUF_SOCKET_, 0, sizeof BUF_SOCKET_);
            continue;
        }
        const size_t n = std::min(r.size, kTamSocket);
        std::memset(BUF_SOCKET_ + n, 0, sizeof BUF_SOCKET_ - n);
        return jex::TamanhoFrame(BUF_SOCKET_, n);
    }
    return 0;
}

bool LinkUdpSim::blObtemRespJex() {
    const size_t n = Recebe();
    const ResultadoRx r = blObtemRespJexTexto(BUF_SOCKET_, n, BUF_RX_,
                                              [this](const std::string& l) { log_.GravaLog(l); });
    tam_rx_ = r.ok ? r.tamanho : 0;
    return r.ok;
}

}  // namespace vormicsim
