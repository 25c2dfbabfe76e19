#pragma once
// A stand-in for the UDP link of the simulator build: it records every frame written and
// hands out the answers a test queued (none by default).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "driver.h"
#include "testsupport/espera.h"

class FakeLigacaoSim : public vormicsim::LigacaoSim {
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
    bool ConfiguraSocket() override {
        aberto_ = socket_ok;
        return socket_ok;
    }
    void FechaSocket() override { aberto_ = false; }
    bool SocketAberto() const override { return aberto_; }
    bool blMensagemTxJex(const uint8_t* frame, size_t size) override {
        return Escreve(frame, size, false);
    }
    bool blEnviaDadosSocket(const uint8_t* frame, size_t size) override {
        return Escreve(frame, size, true);
    }
    bool blObtemRespJex() override {
        std::lock_guard<std::mutex> hold(mu_);
        if (respostas_.empty()) return false;
        rx_ = respostas_.front();
        respostas_.pop_front();
        return true;
    }
    const uint8_t* BUF_RX() const override { return reinterpret_cast<const uint8_t*>(rx_.data()); }
    size_t TamanhoRx() const override { return rx_.size(); }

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
    std::string rx_;  // ThreadMain's alone
    std::atomic<bool> aberto_{false};
};
