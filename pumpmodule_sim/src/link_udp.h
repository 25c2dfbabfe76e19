#pragma once
// The UDP link to the pump-module simulator program: frames go out as datagrams of their text
// and a zero byte to 127.0.0.1:21000, answers come back one datagram each from there.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/day_log.h"
#include "jex_receptor.h"
#include "link.h"
#include "platform/udp.h"
#include "sinais.h"

namespace vormicsim {

using vormic::EsperaAck;
using vormic::LigacaoJex;

constexpr uint16_t kPortaSimulador = 21000;
// The receive area: one datagram keeps at most this many bytes (and a terminator), as many as
// the receiver parses.
constexpr size_t kTamSocket = jex::ReceptorJex::kTamDatagrama;
// One receive: up to this many whole steps of kPassoRecepcaoMs; it ends at the end of the step
// in which a datagram of the simulator or a socket error came.
constexpr int kPassosRecepcao = 6;
constexpr uint32_t kPassoRecepcaoMs = 100;
constexpr uint32_t kPausaAckMs = 50;
constexpr int kTentativasAck = 4;

class LinkUdpSim final : public LigacaoJex {
  public:
    struct Ganchos {
        // A pause of the polling thread (ends early at a close).
        std::function<void(uint32_t ms)> pausa;
        // The driver is closing: a receive in course gives up.
        std::function<bool()> terminar;
        // An ACK read by the acknowledgement wait while ConfiguraJex awaits one: handed to the
        // analysis, which completes the command.
        std::function<void(const uint8_t* frame, size_t size)> ack_de_comando;
        // Monotonic milliseconds, for the 100 ms steps of a receive.
        std::function<uint64_t()> agora_ms;
    };

    LinkUdpSim(plat::Udp& udp, qev::DayLog& log, EsperaAck& espera_ack, Ganchos ganchos);
    ~LinkUdpSim() override;

    // The socket, bound to 127.0.0.1, its peer 127.0.0.1:21000: true when ready.
    bool ConfiguraSocket();
    void FechaSocket();
    // A command frame, then the 50 ms pause.
    bool blEnviaDadosSocket(const uint8_t* frame, size_t size);

    void InicializaVariaveis() override {}
    int32_t AbreMaster() override { return ConfiguraSocket() ? 1 : 0; }
    bool MasterAberto() const override;
    void FechaMaster() override { FechaSocket(); }
    bool FechaDaExecucao(uint32_t execucao) override;
    // Waits for the acknowledgement while AGUARDA_ACK is set.
    bool blMensagemTxJex(const uint8_t* frame, size_t size) override;
    // A command frame, its acknowledgement awaited from its module once it went out.
    bool blComandoTxJex(const uint8_t* frame, size_t size, bool aguarda_ack) override;
    bool blObtemRespJex() override;
    auto BUF_RX() const -> const uint8_t (&)[jex::kTamRx + 1] override { return BUF_RX_; }
    size_t TamanhoRx() const override { return tam_rx_; }

  private:
    bool Envia(const uint8_t* frame, size_t size);
    bool blVerificaAckJex();
    // The socket, for the calling thread: none for a thread of a run that did not set it up
    // or is being stopped. A close meanwhile frees it once that use ends.
    std::shared_ptr<plat::UdpSocket> Socket() const;
    // Takes the socket out of its slot (`execucao` 0: whoever set it up).
    std::shared_ptr<plat::UdpSocket> Retira(uint32_t execucao);
    // One datagram of the simulator into BUF_SOCKET (its text length; 0 when none came).
    size_t Recebe();
    uint64_t Agora() const;
    // The rest of the receive step begun at `inicio`, through the pause hook.
    void FimDoPasso(uint64_t inicio);

    plat::Udp& udp_;
    qev::DayLog& log_;
    EsperaAck& espera_ack_;
    Ganchos ganchos_;
    mutable std::mutex socket_lock_;
    std::shared_ptr<plat::UdpSocket> socket_;  // guarded by socket_lock_
    uint32_t dono_ = 0;                        // the run that set it up; socket_lock_
    // Each datagram is parsed alone (Variante::recepcao of this build).
    jex::ReceptorJex receptor_;
    uint8_t BUF_SOCKET_[kTamSocket + 1] = {};
    uint8_t BUF_RX_[jex::kTamRx + 1] = {};
    size_t tam_rx_ = 0;
};

}  // namespace vormicsim
