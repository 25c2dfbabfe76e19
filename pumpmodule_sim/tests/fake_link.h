#pragma once
// A stand-in for the UDP link of the simulator build: it records every frame written and
// hands out the answers a test queued (none by default).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sim_build.h"
#include "testsupport/espera.h"

class FakeLigacaoSim : public vormic::LigacaoJex {
  public:
    struct Escrita {
        std::string frame;
        bool comando;  // through blEnviaDadosSocket, else a poll or an ACK
    };

    bool socket_ok = true;

    void Responde(const std::string& frame) {
        std::lock_guard<std::mutex> hold(mu_);
        respostas_.push_back(frame);
    }
    std::vector<Escrita> Escritas() {
        std::lock_guard<std::mutex> hold(mu_);
        return escritas_;
    }
    std::vector<std::string> Comandos() { return Filtra(true); }
    // Polls and ACK frames.
    std::vector<std::string> Mensagens() { return Filtra(false); }
    // The ACK frames (command 23) among them.
    std::vector<std::string> Acks() {
        std::vector<std::string> out;
        for (const auto& m : Mensagens()) {
            if (m.size() > 4 && m.compare(3, 2, "23") == 0) out.push_back(m);
        }
        return out;
    }
    bool Espera(const std::function<bool()>& done, int timeout_ms = 5000) {
        return testsupport::EsperaComVersao(
            mu_, cv_, [this] { return escritas_.size(); }, done, timeout_ms);
    }

    void InicializaVariaveis() override {}
    int32_t AbreMaster() override {
        aberto_ = socket_ok;
        return socket_ok ? 1 : 0;
    }
    void FechaMaster() override { aberto_ = false; }
    bool MasterAberto() const override { return aberto_; }
    bool blMensagemTxJex(const uint8_t* frame, size_t size) override {
        return Escreve(frame, size, false);
    }
    bool blComandoTxJex(const uint8_t* frame, size_t size, bool) override {
        return Escreve(frame, size, true);
    }
    bool blObtemRespJex() override {
        std::lock_guard<std::mutex> hold(mu_);
        if (respostas_.empty()) return false;
        const std::string r = respostas_.front();
        respostas_.pop_front();
        std::fill(std::begin(rx_), std::end(rx_), 0);
        tam_rx_ = std::min(r.size(), jex::kTamRx);
        std::copy_n(r.data(), tam_rx_, rx_);
        return true;
    }
    auto BUF_RX() const -> const uint8_t (&)[jex::kTamRx + 1] override { return rx_; }
    size_t TamanhoRx() const override { return tam_rx_; }

  private:
    bool Escreve(const uint8_t* frame, size_t size, bool comando) {
        {
            std::lock_guard<std::mutex> hold(mu_);
            escritas_.push_back({std::string(reinterpret_cast<const char*>(frame), size), comando});
        }
        cv_.notify_all();
        return true;
    }
    std::vector<std::string> Filtra(bool comando) {
        std::vector<std::string> out;
        for (const auto& e : Escritas()) {
            if (e.comando == comando) out.push_back(e.frame);
        }
        return out;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Escrita> escritas_;
    std::deque<std::string> respostas_;
    uint8_t rx_[jex::kTamRx + 1] = {};  // ThreadMain's alone
    size_t tam_rx_ = 0;
    std::atomic<bool> aberto_{false};
};
