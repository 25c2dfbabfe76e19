#include "common/thread_start.h"

namespace qev {

int32_t IniciaThread(plat::Sync& sync, DayLog& log, std::mutex& lock,
                     std::unique_ptr<plat::Thread>& slot, std::function<void()> corpo,
                     const TextosThread& textos) {
    auto thread = sync.CreateSuspendedThread(std::move(corpo));
    if (!thread) {
        log.GravaLog(textos.erro_criar);
        return textos.codigo_criar;
    }
    plat::PinThisModule();
    const bool prioridade =
        textos.prioridade_baixa ? thread->SetPriorityLowest() : thread->SetPriorityHighest();
    if (!prioridade) log.GravaLog(textos.erro_prioridade);
    int32_t anterior;
    {
        std::lock_guard<std::mutex> hold(lock);
        slot = std::move(thread);
        anterior = slot->Resume();
    }
    if (anterior != 1) {
        log.GravaLog(textos.erro_resume);
        return textos.codigo_resume;
    }
    log.GravaLog(textos.criada);
    return 1;
}

}  // namespace qev
