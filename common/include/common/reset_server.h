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
// device on request and answers each request with one datagram, "OK" on success; nothing
// says in which order, and a reply names no request. One socket; after every fourth receive
// failure it is set up again, and after a wait that ended without its reply the next request
// goes from a new socket, with a new local port, so that the late reply finds no one.
//
// A socket belongs to the run that set it up (its number; 0 for a driver that keeps no run
// numbers): a request, the receive-error count and the set-up again after failures act only
// for that run, so a thread of an ended run reaches neither the next run's socket nor its
// replies. The lock of the socket slot is never held across a reply wait: a set-up (the
// host's open) replaces the socket at once, and a wait that is still running goes on on the
// socket its request went out on.
class ClienteServidorReset {
  public:
    static constexpr uint16_t kPorta = 1401;

    ClienteServidorReset(DayLog& log, plat::Udp& udp, plat::Clock& clock, plat::Sync& sync,
                         const TextosServidorReset& textos, uint32_t espera_resposta_ms);

    // Sets the socket up for run `execucao` (replacing one set up before); true when ready.
    bool ConfiguraSocket(uint32_t execucao = 0);
    void FechaSocket();
    // A run that ends closes only its own socket, never one that a later run set up: true
    // when the socket was that run's (it is closed then).
    bool FechaSocket(uint32_t execucao);
    // Sends the text with its terminating NUL and waits for the reply: 1 when it is "OK",
    // else 0. The wait is bounded and ends early once `parar` is set. Refused (the send's
    // error line) when the socket is not run `execucao`'s, or when the new socket that
    // follows a wait without its reply cannot be set up (with the set-up's own line).
    int EnviaDadosSocket(const std::string& texto, const std::atomic<bool>& parar,
                         uint32_t execucao = 0);

    // The receive-error count, 0-3.
    uint8_t ErrosRecepcao() const { return conta_erro_socket_.load(); }
    void ZeraErrosRecepcao() { conta_erro_socket_ = 0; }

  private:
    struct Socket;
    // A reply of the server taken within the bounded wait, or the wait's end.
    plat::UdpSocket::Received AguardaResposta(Socket& s, char* resposta,
                                              const std::atomic<bool>& parar);
    // The set-up, with socket_lock_ held.
    bool ConfiguraTravado(uint32_t execucao);
    // The fourth receive failure of run `execucao`: its socket `usado` is closed (unless it
    // was replaced meanwhile) and, while the run still owns the client, set up again.
    void ReconfiguraAposFalhas(std::shared_ptr<Socket> usado, uint32_t execucao);

    DayLog& log_;
    plat::Udp& udp_;
    plat::Clock& clock_;
    plat::Sync& sync_;
    const TextosServidorReset textos_;
    const uint32_t espera_resposta_ms_;
    std::atomic<uint8_t> conta_erro_socket_{0};  // written under socket_lock_

    std::mutex socket_lock_;          // held briefly, never across a send or a wait
    std::shared_ptr<Socket> socket_;  // guarded by socket_lock_
    // The run that set the socket up last; kNenhuma once that run closed it.
    static constexpr uint32_t kNenhuma = UINT32_MAX;
    uint32_t execucao_ = 0;  // guarded by socket_lock_
};

}  // namespace qev
