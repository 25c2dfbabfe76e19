#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qev {

// The one command frame that waits for a polling thread (`BUF_CMD`, with its slave or
// module). A newer command replaces one that waits; the thread takes it whole.
template <size_t N>
class BufferComando {
  public:
    static constexpr size_t kTamanho = N;

    void Escreve(int destino, const uint8_t* frame, size_t size) {
        std::lock_guard<std::mutex> hold(lock_);
        std::fill(std::begin(BUF_CMD_), std::end(BUF_CMD_), 0);
        std::copy_n(frame, std::min(size, kTamanho), BUF_CMD_);
        destino_ = destino;
        cheio_ = true;
    }
    // The waiting frame and its slave or module; false when none waits.
    bool Retira(uint8_t (&frame)[kTamanho], int& destino) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!cheio_) return false;
        std::copy(std::begin(BUF_CMD_), std::end(BUF_CMD_), frame);
        destino = destino_;
        cheio_ = false;
        return true;
    }

    // Whether a frame waits, without taking it.
    bool Esperando() {
        std::lock_guard<std::mutex> hold(lock_);
        return cheio_;
    }
    // The waiting frame, if any, is dropped.
    void Descarta() {
        std::lock_guard<std::mutex> hold(lock_);
        cheio_ = false;
    }

  private:
    std::mutex lock_;
    uint8_t BUF_CMD_[kTamanho] = {};
    int destino_ = 0;
    bool cheio_ = false;
};

}  // namespace qev
