#pragma once
// What the fake links of both builds share: every frame the driver writes is recorded, a test
// waits on what was written, and the answer the analysis reads sits in the link's buffer.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "jex_codec.h"
#include "link.h"
#include "testsupport/espera.h"
#include "testsupport/virtual_time.h"

class LigacaoGravada : public vormic::LigacaoJex {
  public:
    struct Escrita {
        std::string frame;
        bool comando;  // a command frame, else a poll or an ACK
    };

    std::vector<Escrita> Escritas() {
        std::lock_guard<std::mutex> hold(mu_);
        return escritas_;
    }
    std::vector<std::string> Comandos() { return Filtra(true); }
    testsupport::VirtualTime* time = nullptr;  // runs until what a test waits for here holds
    // Waits until `done` holds over what was written, up to the deadline.
    bool Espera(const std::function<bool()>& done, int timeout_ms = 5000) {
        if (time) return time->RunUntil(done, timeout_ms);
        return testsupport::EsperaComVersao(
            mu_, cv_, [this] { return escritas_.size(); }, done, timeout_ms);
    }

    auto BUF_RX() const -> const uint8_t (&)[jex::kTamRx + 1] override { return rx_; }
    size_t TamanhoRx() const override { return tam_rx_; }

  protected:
    void Grava(const Escrita& e) {
        {
            std::lock_guard<std::mutex> hold(mu_);
            escritas_.push_back(e);
        }
        cv_.notify_all();
    }
    std::vector<std::string> Filtra(bool comando) {
        std::vector<std::string> out;
        for (const auto& e : Escritas()) {
            if (e.comando == comando) out.push_back(e.frame);
        }
        return out;
    }
    // The answer the analysis reads next (cut to the buffer); on the polling thread only.
    void PoeRx(const uint8_t* frame, size_t size) {
        std::fill(std::begin(rx_), std::end(rx_), 0);
        tam_rx_ = std::min(size, jex::kTamRx);
        std::copy_n(frame, tam_rx_, rx_);
    }

    std::mutex mu_;  // guards escritas_ and what the links add

  private:
    std::condition_variable cv_;
    std::vector<Escrita> escritas_;
    uint8_t rx_[jex::kTamRx + 1] = {};  // the polling thread's alone
    size_t tam_rx_ = 0;
};
