#pragma once
// What the engine asks the windows to show. The engine never touches a window: it queues
// these, in order, and the window side takes them on its own thread. The monitor's lines are
// not among them: the window takes those from the engine's own list.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

struct Notificacao {
    enum Tipo {
        AtualizaBico,        // slave, bomba, bico, campos, the four values and modelo
        ConfiguraNumBombas,  // slave, numero: lay the slave window out for that many pumps
        LblNumBombas,        // slave, texto ("%i")
        LblModoOp,           // slave, texto "A", "B" or "C"
        LblTipoMsgAbast,     // slave, texto (one character, empty while none was set)
        SlaveLigada,         // slave, ligada: button, combo, window caption, state label
        MostraJanelaSlave,   // slave: show its window if it is not showing
        RestauraPainel,      // slave: model combo back to item 0, "Off-Line" unticked
        BotaoBico,           // slave, bomba (0-15), bico: ligada true = caption "Desl",
                             // the other three disabled; false = "Liga", the others enabled
        TimerBomba,          // slave, bomba (0-15), ligada: the 100 ms timer runs or stops
    };
    // Fields of AtualizaBico, in the order the window refreshes them.
    enum Campo { kValor = 1, kVolume = 2, kPpl = 4, kTot = 8, kTodos = 15 };

    Tipo tipo = AtualizaBico;
    int slave = 0;
    int bomba = 0;
    int bico = 0;
    int numero = 0;
    bool ligada = false;
    int campos = 0;
    uint32_t valor = 0;        // millionths
    uint32_t volume = 0;       // ml
    uint32_t preco = 0;        // thousandths per litre
    uint32_t totalizador = 0;  // ml
    uint8_t modelo = 0;        // 2: the price shows 0
    std::string texto;         // 8-bit Windows-1252 bytes
};

class JanelaSink {
  public:
    virtual ~JanelaSink() = default;
    // Called under the engine's lock, on the window thread or on the receiver thread:
    // it must only store, never call back into the engine.
    virtual void Notifica(Notificacao n) = 0;
    // What one step of the engine notified, in order, handed over at the end of the step
    // (after a poll's answer was sent). The elements may be moved from.
    virtual void NotificaLote(std::vector<Notificacao>& lote) {
        for (Notificacao& n : lote) Notifica(std::move(n));
    }
};

// A thread-safe queue: the engine pushes, the window thread takes. Nothing wakes the window
// thread: it drains the queue on its own beat and after its own calls into the engine.
class FilaNotificacoes : public JanelaSink {
  public:
    void Notifica(Notificacao n) override;
    void NotificaLote(std::vector<Notificacao>& lote) override;
    // Everything queued, in order.
    std::vector<Notificacao> Retira();
    // The same, into `saida` (emptied first).
    void Retira(std::vector<Notificacao>& saida);
    // Waits until a queued notification satisfies the predicate (tests).
    bool Espera(const std::function<bool(const Notificacao&)>& pred, int timeout_ms);

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Notificacao> fila_;
};

}  // namespace sim
