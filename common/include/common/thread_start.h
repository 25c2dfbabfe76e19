#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/day_log.h"
#include "platform/sync.h"

namespace qev {

// The log texts and codes of one driver's thread creation.
struct TextosThread {
    const char* erro_criar;  // no thread: this line and codigo_criar
    int32_t codigo_criar;
    const char* erro_prioridade;  // the priority was refused: only logged
    const char* erro_resume;      // the resume did not report a suspend count of 1
    int32_t codigo_resume;
    const char* criada;
    bool prioridade_baixa = false;  // the lowest priority instead of the highest
};

// Creates a thread suspended, raises its priority (or lowers it) and resumes it: 1, or a code of
// `textos`. The thread goes into `slot`, which `lock` guards; it is resumed under that lock, so
// that whoever takes the slot (a close) never lets go of it before it runs.
//
// `coloca`, when given, runs under `lock` right before the thread goes into the slot: it places
// what belongs with the thread (its context) and tells whether the thread's run still owns the
// slots. When it does not (a close ended the run meanwhile), the thread goes nowhere and ends
// without running its body, and the start counts as a creation that yielded no thread.
int32_t IniciaThread(plat::Sync& sync, DayLog& log, std::mutex& lock,
                     std::unique_ptr<plat::Thread>& slot, std::function<void()> corpo,
                     const TextosThread& textos, const std::function<bool()>& coloca = nullptr);

// One lifecycle call (open, start, close) at a time, whichever host threads call. The thread that
// holds it may take it again: a window procedure that runs on that thread during the call, and
// calls in its turn, neither waits for itself nor deadlocks. Waits go through `sync`, so that a
// test's virtual time sees them as waits.
class TrancaReentrante {
  public:
    explicit TrancaReentrante(plat::Sync& sync) : sync_(sync) {}
    TrancaReentrante(const TrancaReentrante&) = delete;
    TrancaReentrante& operator=(const TrancaReentrante&) = delete;

    // Held for its scope.
    class Vez {
      public:
        explicit Vez(TrancaReentrante& t) : t_(t) { t_.Entra(); }
        ~Vez() { t_.Sai(); }
        Vez(const Vez&) = delete;
        Vez& operator=(const Vez&) = delete;

      private:
        TrancaReentrante& t_;
    };

  private:
    void Entra();
    void Sai();

    plat::Sync& sync_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::thread::id dono_;  // guarded by mu_
    int voltas_ = 0;        // guarded by mu_: how many times the owner holds it
};

// One event of a thread: where it goes, and the line and code when it cannot be made.
struct EventoThread {
    std::shared_ptr<plat::Event>& slot;
    const char* erro;
    int32_t codigo;
};

// Creates a thread's events in order (auto-reset, not signalled): 1, or the code of the first
// one that could not be made, with its line. The events made before it stay.
int32_t CriaEventos(plat::Sync& sync, DayLog& log, std::initializer_list<EventoThread> eventos);

// The steps of a start that leaves a running thread alone: when `slot` (under `lock`) is
// empty, `cria` and its line (`feito` for 1, else `erro`); else the line `ja_existe`. The
// result is that of `cria`, or 1. A null text writes no line. The test and the creation are
// made under one lock for every start, so that of two starts at once only one creates.
struct TextosCriaSeAusente {
    const char* feito;
    const char* erro;
    const char* ja_existe;
};
int32_t CriaSeAusente(std::mutex& lock, const std::unique_ptr<plat::Thread>& slot,
                      const std::function<int32_t()>& cria, DayLog& log,
                      const TextosCriaSeAusente& textos);

// Waits up to `ms` for a stopped thread's exit event; nothing is waited for on the thread
// itself (a close from inside its own window message). `demora` is logged when the event
// is missing or the wait ran out. True when the event came.
bool AguardaEventoSaida(plat::Thread& t, plat::Event* saida, uint32_t ms, DayLog& log,
                        const char* demora);

// Waits up to `ms` for a stopped thread's end, as TerminaThread; `demora` is logged when the
// wait ran out (not on the thread itself). False when it still runs.
bool AguardaFimThread(plat::Thread& t, uint32_t ms, DayLog& log, const char* demora);

// Waits up to `ms` for a thread to end: false when it still runs or is the calling thread
// (a close from inside the thread's own window message).
bool TerminaThread(plat::Thread& t, uint32_t ms);

// Threads that a close stopped but could not wait for to the end (the host's window
// procedure held the thread, or the close came from inside it). A new run's thread waits for
// them before its work, so that no two runs work side by side, while the host's thread waits
// for nothing:
//   ctx->anteriores = deixadas.Anteriores();    // as the new thread is created
//   AguardaAnteriores(ctx->anteriores, parar);  // first thing on the new thread
class ThreadsDeixadas {
  public:
    using Lista = std::vector<std::shared_ptr<plat::Thread>>;

    // Keeps a stopped thread unless it ends within `ms` (a thread that has set its exit
    // event is only returning).
    void Deixa(std::unique_ptr<plat::Thread> t, uint32_t ms = 0);
    // Waits up to `ms` for each: false when one still runs (it stays kept).
    bool Aguarda(uint32_t ms);
    bool Vazia();
    // The threads kept that still run: what a new run's thread waits for.
    Lista Anteriores();
    // Lets go of the threads kept that have ended.
    void SoltaAcabadas();

  private:
    std::mutex lock_;
    Lista threads_;  // guarded by lock_
};

// On a new run's thread, before its work: waits until each thread of `anteriores` has ended,
// or `parar` is set (the new run is being stopped too). True when they all ended.
bool AguardaAnteriores(const ThreadsDeixadas::Lista& anteriores, const std::atomic<bool>& parar);

}  // namespace qev
