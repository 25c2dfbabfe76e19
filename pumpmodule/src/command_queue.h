#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "common/command_queue.h"
#include "jex_codec.h"

namespace vormic {

// The frames that wait for the polling thread. The host's commands wait in a bounded queue, in
// the order the exports accepted them; the driver's own frames (price changes, the unlock after
// a status 8) wait in a queue of their own and go out after them. Neither replaces the other.
// The host's queue takes and gives commands of one run only: an export or a polling thread of
// an ended run finds it closed.
class FilaComandos {
  public:
    // The host's commands that may wait at once: a whole station set in one loop (16 modules x
    // 4 pumps x 4 nozzles) fits.
    static constexpr size_t kMaxHost = 256;
    // Driver's own frames that may wait at once; more are refused.
    static constexpr size_t kMaxProprios = 32;

    struct Comando {
        uint8_t frame[jex::kTamFrame] = {};
        size_t tamanho = 0;
        bool aguarda_ack = false;  // the frame awaits its acknowledgement (answer 12)
        int modulo = 0;            // the module it goes to (0 when the frame names none)
    };

    enum class Inclusao { Aceito, Cheia, Fechada };

    // The queue takes the host's commands of run `execucao` from now on; anything left waiting
    // is dropped.
    void Abre(uint32_t execucao);
    // The run ends: no host command is taken or given any more, and every frame that waits is
    // dropped. `descartado` sees each host command dropped, oldest first. The number of host
    // commands dropped.
    template <class Descartado>
    size_t Fecha(Descartado descartado) {
        std::lock_guard<std::mutex> hold(lock_);
        execucao_ = 0;
        proprios_.clear();
        return host_.Esvazia(descartado);
    }
    // The host's command of run `execucao`, after the ones that wait.
    Inclusao IncluiHost(const uint8_t* frame, size_t size, bool aguarda_ack, uint32_t execucao);
    // One of the driver's own frames: false when the queue is full.
    bool IncluiProprio(const uint8_t* frame, size_t size);
    // The next frame for the polling thread of run `execucao`: the host's oldest, then the
    // driver's oldest. With `ack_aguardado` (an acknowledgement is awaited) a host command that
    // awaits one of its own stays, and every later host command behind it, until that wait has
    // ended: one acknowledgement is awaited at a time, and no command overtakes another.
    bool Retira(Comando& out, bool ack_aguardado, uint32_t execucao);
    bool TemComando(bool ack_aguardado, uint32_t execucao);
    // The host's commands that wait, of any run.
    size_t EsperandoHost() { return host_.Tamanho(); }

  private:
    static Comando Monta(const uint8_t* frame, size_t size, bool aguarda_ack);

    std::mutex lock_;  // taken before the host queue's own
    qev::FilaComandos<Comando, kMaxHost> host_;
    uint32_t execucao_ = 0;         // the run whose commands are taken; 0: none; under lock_
    std::deque<Comando> proprios_;  // guarded by lock_
};

}  // namespace vormic
