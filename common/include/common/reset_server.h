#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/day_log.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/udp.h"

namespace qev {

// The log texts of one driver's reset-server client (each driver names its own lines).
struct TextosServidorReset {
    const char* erro_abrir;      // the socket library did not start
    const char* erro_criar;      // no socket
    const char* erro_bind;       // the socket could not be bound
    const char* erro_enviar;     // the request could not be sent
    const char* nao_executado;   // followed by the reply that was not "OK"
    const char* erro_receber;    // no reply
    const char* reiniciou;       // the socket was set up again
    const char* erro_reiniciar;  // and that failed
};

// The client of the reset server (UDP 127.0.0.1:1401), which disables and enables a USB
// device on request and answers "OK". One socket; after every fourth receive failure it is
// set up again.
class ClienteServidorReset {
  public:
    static constexpr uint16_t kPorta = 1401;

    ClienteServidorReset(DayLog& log, plat::Udp& udp, plat::Clock& clock, plat::Sync& sync,
                         const TextosServidorReset& textos, uint32_t espera_resposta_ms);

    // Sets the socket up (replacing one set up before); true when ready.
    bool ConfiguraSocket();
    void FechaSocket();
    // Which set-up the socket is (each one has its own number; 0 before the first). A run
    // that ends closes only the socket of its own time: FechaSocket(geracao) closes it only
    // while it is still that set-up, and is true then.
    uint32_t Geracao();
    bool FechaSocket(uint32_t geracao);
    // Sends the text with its terminating NUL and waits for the reply: 1 when it is "OK",
    // else 0. The wait is bounded and ends early once `parar` is set. A reply that came
    // after an earlier request's wait had ended is dropped before the send, so that it is
    // not taken for this request's reply.
    int EnviaDadosSocket(const std::string& texto, const std::atomic<bool>& parar);

    // The receive-error count, 0-3.
    uint8_t ErrosRecepcao() const { return conta_erro_socket_.load(); }
    void ZeraErrosRecepcao() { conta_erro_socket_ = 0; }

  private:
    DayLog& log_;
    plat::Udp& udp_;
    plat::Clock& clock_;
    plat::Sync& sync_;
    const TextosServidorReset textos_;
    const uint32_t espera_resposta_ms_;
    std::atomic<uint8_t> conta_erro_socket_{0};
    // Drops what came in on the socket; called with socket_lock_ held.
    void DescartaPendentes();

    std::mutex socket_lock_;
    std::unique_ptr<plat::UdpSocket> socket_;  // guarded by socket_lock_
    uint32_t geracao_ = 0;                     // guarded by socket_lock_
    // A request's wait ended without its reply: the reply may still come.
    bool resposta_devida_ = false;  // guarded by socket_lock_
};

}  // namespace qev
