#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "common/command_slot.h"
#include "jex_codec.h"

namespace vormic {

// The frames that wait for the polling thread. The host's command waits in one slot
// (`BUF_CMD`: a newer one replaces one that waits); the driver's own frames (price changes,
// the unlock after a status 8) wait in a queue of their own and go out after it. Neither
// replaces the other.
class FilaComandos {
  public:
    // Driver's own frames that may wait at once; more are refused.
    static constexpr size_t kMaxProprios = 32;

    struct Comando {
        uint8_t frame[jex::kTamFrame] = {};
        size_t tamanho = 0;
        bool aguarda_ack = false;  // the frame awaits its acknowledgement (answer 12)
    };

    // The host's command: replaces the one that waits. True when the one replaced awaited its
    // acknowledgement: its module is kept for AcksPerdidos.
    bool EscreveHost(const uint8_t* frame, size_t size, bool aguarda_ack);
    // One of the driver's own frames: false when the queue is full.
    bool IncluiProprio(const uint8_t* frame, size_t size);
    // The next frame to send: the host's first, then the driver's oldest. With `ack_aguardado`
    // (an acknowledgement is awaited) a host frame that awaits one of its own stays in its slot
    // until that wait has ended: one acknowledgement is awaited at a time.
    bool Retira(Comando& out, bool ack_aguardado = false);
    bool TemComando(bool ack_aguardado = false);
    void Esvazia();
    // The modules of host commands that awaited an acknowledgement and were replaced before
    // they went out, each once.
    std::vector<int> AcksPerdidos();

  private:
    qev::BufferComando<jex::kTamFrame> host_;  // its destination: 1 when an ACK is awaited
    std::mutex lock_;
    std::deque<Comando> proprios_;    // guarded by lock_
    bool host_ack_ = false;           // the waiting host frame awaits an ACK
    int modulo_ack_ = 0;              // ... and its module
    std::vector<int> acks_perdidos_;  // guarded by lock_
};

}  // namespace vormic
