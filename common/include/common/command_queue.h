#pragma once
#include <array>
#include <cstddef>
#include <mutex>

namespace qev {

// The host's commands that wait for a polling thread, in the order the exports accepted them.
// Bounded: a full queue refuses a new command and leaves the waiting ones as they are. The
// storage is fixed, so that a hand-over allocates nothing.
template <class T, size_t Capacidade>
class FilaComandos {
  public:
    static constexpr size_t kCapacidade = Capacidade;

    // False, and nothing changed, when the queue is full.
    bool Inclui(const T& c) {
        std::lock_guard<std::mutex> hold(lock_);
        if (tamanho_ == Capacidade) return false;
        itens_[(inicio_ + tamanho_) % Capacidade] = c;
        ++tamanho_;
        return true;
    }
    // The oldest command, taken only when `pode(oldest)` allows it: a command that must wait
    // keeps every later one behind it.
    template <class Pode>
    bool RetiraSe(T& out, Pode pode) {
        std::lock_guard<std::mutex> hold(lock_);
        if (tamanho_ == 0 || !pode(static_cast<const T&>(itens_[inicio_]))) return false;
        out = itens_[inicio_];
        inicio_ = (inicio_ + 1) % Capacidade;
        --tamanho_;
        return true;
    }
    bool Retira(T& out) {
        return RetiraSe(out, [](const T&) { return true; });
    }
    // Whether the oldest command may be taken, without taking it.
    template <class Pode>
    bool ProntoSe(Pode pode) {
        std::lock_guard<std::mutex> hold(lock_);
        return tamanho_ != 0 && pode(static_cast<const T&>(itens_[inicio_]));
    }
    bool Vazia() {
        std::lock_guard<std::mutex> hold(lock_);
        return tamanho_ == 0;
    }
    size_t Tamanho() {
        std::lock_guard<std::mutex> hold(lock_);
        return tamanho_;
    }
    // Drops every waiting command; `descartado` sees each, oldest first, under the lock (it
    // must not call back into the queue).
    template <class Descartado>
    size_t Esvazia(Descartado descartado) {
        std::lock_guard<std::mutex> hold(lock_);
        const size_t n = tamanho_;
        for (size_t i = 0; i < n; ++i)
            descartado(static_cast<const T&>(itens_[(inicio_ + i) % Capacidade]));
        inicio_ = 0;
        tamanho_ = 0;
        return n;
    }
    size_t Esvazia() {
        return Esvazia([](const T&) {});
    }

  private:
    std::mutex lock_;
    std::array<T, Capacidade> itens_{};  // guarded by lock_
    size_t inicio_ = 0;                  // guarded by lock_
    size_t tamanho_ = 0;                 // guarded by lock_
};

}  // namespace qev
