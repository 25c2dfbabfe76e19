#pragma once
// A deadline wait on a condition whose reads take the waiter's own lock.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

namespace testsupport {

// Waits up to `timeout_ms` for `done`, which locks `mu` itself and so runs unlocked.
// `versao`, read under `mu`, moves with every change that `cv` announces: a change made
// while `done` ran wakes the wait at once instead of being lost until the deadline.
template <class Versao>
bool EsperaComVersao(std::mutex& mu, std::condition_variable& cv, Versao versao,
                     const std::function<bool()>& done, int timeout_ms) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> hold(mu);
    for (;;) {
        const size_t vista = versao();
        hold.unlock();
        if (done()) return true;
        hold.lock();
        if (!cv.wait_until(hold, limite, [&] { return versao() != vista; })) {
            hold.unlock();
            return done();
        }
    }
}

}  // namespace testsupport
