#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
int32_t IniciaThread(plat::Sync& sync, DayLog& log, std::mutex& lock,
                     std::unique_ptr<plat::Thread>& slot, std::function<void()> corpo,
                     const TextosThread& textos);

// Waits up to `ms` for a thread to end: false when it still runs or is the calling thread
// (a close from inside the thread's own window message).
bool TerminaThread(plat::Thread& t, uint32_t ms);

// Threads that a close stopped but could not wait for to the end. They are waited for again
// before the next threads start, so that no thread runs beside its successor.
class ThreadsDeixadas {
  public:
    void Deixa(std::unique_ptr<plat::Thread> t);
    // Waits up to `ms` for each: false when one still runs (it stays kept).
    bool Aguarda(uint32_t ms);
    bool Vazia();

  private:
    std::mutex lock_;
    std::vector<std::unique_ptr<plat::Thread>> threads_;  // guarded by lock_
};

}  // namespace qev
