/*
 * Starts, tracks and ends the driver's threads. IniciaThread creates a thread suspended and sets
 * its priority. Under the caller's lock, it puts the thread in its slot and resumes it only if
 * coloca allows. CriaSeAusente lets one start at a time check a slot, so a slot is filled once.
 * TrancaReentrante is a lock its owning thread may take again. ThreadsDeixadas keeps threads that
 * did not end in time, so a later run can wait for them. The wait helpers return false, without
 * waiting, when called on the thread they would wait for.
 */
#include "common/thread_start.h"

namespace qev {

int32_t IniciaThread(plat::Sync& sync, DayLog& log, std::mutex& lock,
                     std::unique_ptr<plat::Thread>& slot, std::function<void()> corpo,
                     const TextosThread& textos, const std::function<bool()>& coloca) {
    // Set when the thread is refused its slot: it then ends without running its body.
    auto recusada = std::make_shared<std::atomic<bool>>(false);
    auto thread = sync.CreateSuspendedThread([recusada, corpo = std::move(corpo)] {
        if (!recusada->load()) corpo();
    });
    if (!thread) {
        log.GravaLog(textos.erro_criar);
        return textos.codigo_criar;
    }
    plat::PinThisModule();
    const bool prioridade =
        textos.prioridade_baixa ? thread->SetPriorityLowest() : thread->SetPriorityHighest();
    if (!prioridade) log.GravaLog(textos.erro_prioridade);
    int32_t anterior = 0;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Without coloca the thread always takes the slot; a false from coloca leaves `thread`
        // here, to be ended below.
        if (!coloca || coloca()) {
            slot = std::move(thread);
            // The value Resume returns is checked below: any value other than 1 is reported as a
            // resume failure.
            anterior = slot->Resume();
        } else {
            recusada->store(true);
        }
    }
    // `thread` is still set only when coloca refused it, since a thread that took the slot was
    // moved into it.
    if (thread) {
        // Resumed only to end: a thread never resumed would stay suspended for good.
        thread->Resume();
        thread.reset();
        log.GravaLog(textos.erro_criar);
        return textos.codigo_criar;
    }
    if (anterior != 1) {
        log.GravaLog(textos.erro_resume);
        return textos.codigo_resume;
    }
    log.GravaLog(textos.criada);
    return 1;
}

void TrancaReentrante::Entra() {
    const std::thread::id eu = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mu_);
    // A further Entra by the owner only adds a level; it never waits.
    if (voltas_ > 0 && dono_ == eu) {
        ++voltas_;
        return;
    }
    // Another thread may take it between the wake-up and the re-lock: look again.
    while (voltas_ > 0) sync_.WaitFor(hold, cv_, 0xFFFFFFFFu, [this] { return voltas_ == 0; });
    dono_ = eu;
    voltas_ = 1;
}

void TrancaReentrante::Sai() {
    {
        std::lock_guard<std::mutex> hold(mu_);
        // Only the owner's last Sai frees the lock and clears the owner; inner ones just count
        // down.
        if (--voltas_ > 0) return;
        dono_ = std::thread::id();
    }
    // Waiters are woken after mu_ is released, so they can take it at once.
    sync_.WakeAll(cv_);
}

int32_t CriaEventos(plat::Sync& sync, DayLog& log, std::initializer_list<EventoThread> eventos) {
    for (const EventoThread& e : eventos) {
        // Stops at the first event that cannot be created and returns its code; events made before
        // it stay in their slots.
        if (!(e.slot = sync.CreateEvent())) {
            log.GravaLog(e.erro);
            return e.codigo;
        }
    }
    return 1;
}

int32_t CriaSeAusente(std::mutex& lock, const std::unique_ptr<plat::Thread>& slot,
                      const std::function<int32_t()>& cria, DayLog& log,
                      const TextosCriaSeAusente& textos) {
    // Starts are rare and never wait for a thread: one lock serves them all. `lock` itself
    // cannot be held here, as the creation takes it to fill the slot.
    static std::mutex criacao;
    std::lock_guard<std::mutex> uma_por_vez(criacao);
    bool ausente;
    {
        std::lock_guard<std::mutex> hold(lock);
        ausente = !slot;
    }
    if (!ausente) {
        if (textos.ja_existe) log.GravaLog(textos.ja_existe);
        return 1;
    }
    // cria runs under criacao but without `lock`, so two starts cannot both see the slot empty and
    // each create a thread.
    const int32_t r = cria();
    const char* linha = r == 1 ? textos.feito : textos.erro;
    if (linha) log.GravaLog(linha);
    return r;
}

bool AguardaEventoSaida(plat::Thread& t, plat::Event* saida, uint32_t ms, DayLog& log,
                        const char* demora) {
    // A thread cannot wait for its own exit event, so that case returns false and logs nothing.
    if (t.IsCurrent()) return false;
    if (saida && saida->Wait(ms) == plat::WaitResult::Signaled) return true;
    log.GravaLog(demora);
    return false;
}

bool AguardaFimThread(plat::Thread& t, uint32_t ms, DayLog& log, const char* demora) {
    if (TerminaThread(t, ms)) return true;
    // A thread that is itself the one to end is no delay, so only another thread's timeout is
    // logged.
    if (!t.IsCurrent()) log.GravaLog(demora);
    return false;
}

bool TerminaThread(plat::Thread& t, uint32_t ms) {
    return !t.IsCurrent() && t.WaitEnd(ms);
}

void ThreadsDeixadas::Deixa(std::unique_ptr<plat::Thread> t, uint32_t ms) {
    // A null thread, or one that ends within ms, is dropped; only a thread still running is kept.
    if (!t || TerminaThread(*t, ms)) return;
    std::lock_guard<std::mutex> hold(lock_);
    threads_.push_back(std::move(t));
}

bool ThreadsDeixadas::Vazia() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_.empty();
}

bool ThreadsDeixadas::Aguarda(uint32_t ms) {
    Lista restantes;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // The waits run outside the lock, so Deixa and Vazia are not held up by waits of up to ms
        // per thread.
        restantes.swap(threads_);
    }
    bool todas = true;
    for (auto& t : restantes) {
        if (TerminaThread(*t, ms)) {
            t.reset();
        } else {
            todas = false;
        }
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Threads still running go back to the list, after any that Deixa added during the wait.
    for (auto& t : restantes) {
        if (t) threads_.push_back(std::move(t));
    }
    return todas;
}

ThreadsDeixadas::Lista ThreadsDeixadas::Anteriores() {
    SoltaAcabadas();
    std::lock_guard<std::mutex> hold(lock_);
    // Returns copies of the shared pointers, so the caller can wait on them while they stay
    // listed.
    return threads_;
}

void ThreadsDeixadas::SoltaAcabadas() {
    Lista acabadas;  // let go of outside the lock
    std::lock_guard<std::mutex> hold(lock_);
    std::erase_if(threads_, [&](const std::shared_ptr<plat::Thread>& t) {
        // WaitEnd(0) only polls, so a thread still running stays listed.
        if (!t->WaitEnd(0)) return false;
        acabadas.push_back(t);
        return true;
    });
}

bool AguardaAnteriores(const ThreadsDeixadas::Lista& anteriores, const std::atomic<bool>& parar) {
    // In slices, so that a stop of the new run is seen within one of them.
    constexpr uint32_t kFatiaMs = 20;
    for (const auto& t : anteriores) {
        while (!t->WaitEnd(kFatiaMs)) {
            if (parar.load()) return false;
        }
    }
    return true;
}

}  // namespace qev
