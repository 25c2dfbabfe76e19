#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "common/day_log.h"
#include "platform/clock.h"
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

    ClienteServidorReset(DayLog& log, plat::Udp& udp, plat::Clock& clock,
                         const TextosServidorReset& textos, uint32_t espera_resposta_ms);

    // Sets the socket up (replacing one set up before); true when ready.
    bool ConfiguraSocket();
    void FechaSocket();
    // Sends the text with its terminating NUL and waits for the reply: 1 when it is "OK",
    // else 0. The wait is bounded and ends early once `parar` is set.
    int EnviaDadosSocket(const std::string& texto, const std::atomic<bool>& parar);

    // The receive-error count, 0-3.
    uint8_t ErrosRecepcao() const { return conta_erro_socket_.load(); }
    void ZeraErrosRecepcao() { conta_erro_socket_ = 0; }

  private:
    DayLog& log_;
    plat::Udp& udp_;
    plat::Clock& clock_;
    const TextosServidorReset textos_;
    const uint32_t espera_resposta_ms_;
    std::atomic<uint8_t> conta_erro_socket_{0};
    std::mutex socket_lock_;
    std::unique_ptr<plat::UdpSocket> socket_;  // guarded by socket_lock_
};

}  // namespace qev
