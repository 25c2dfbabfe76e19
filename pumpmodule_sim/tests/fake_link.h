#pragma once
// A stand-in for the UDP link of the simulator build: it records every frame written and
// hands out the answers a test queued (none by default).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "sim_build.h"
#include "tests/recording_link.h"

class FakeLigacaoSim : public LigacaoGravada {
  public:
    bool socket_ok = true;
    vormic::EsperaAck* espera = nullptr;

    void Responde(const std::string& frame) {
        std::lock_guard<std::mutex> hold(mu_);
        respostas_.push_back(frame);
    }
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
    // As the link does: a command's acknowledgement is awaited once the frame went out. It is
    // armed before the frame is recorded, so that a test that sees the frame sees the wait.
    bool blComandoTxJex(const uint8_t* frame, size_t size, bool aguarda_ack) override {
        if (aguarda_ack && espera) espera->Arma(jex::LeitorResposta(frame, size).Modulo(), true);
        return Escreve(frame, size, true);
    }
    bool blObtemRespJex() override {
        std::string r;
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (respostas_.empty()) return false;
            r = std::move(respostas_.front());
            respostas_.pop_front();
        }
        PoeRx(reinterpret_cast<const uint8_t*>(r.data()), r.size());
        return true;
    }

  private:
    bool Escreve(const uint8_t* frame, size_t size, bool comando) {
        Grava({std::string(reinterpret_cast<const char*>(frame), size), comando});
        return true;
    }

    std::deque<std::string> respostas_;  // guarded by mu_
    std::atomic<bool> aberto_{false};
};
