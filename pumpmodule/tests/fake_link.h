#pragma once
// A stand-in for the link to the modules: it answers each poll as the test scripts it, and
// records every frame written.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "jex_codec.h"
#include "recording_link.h"
#include "sinais.h"

class FakeLink : public LigacaoGravada {
  public:
    enum class Resposta { Aceita, Nenhuma, Recusada };

    explicit FakeLink(vormic::EsperaAck& ack) : ack_(ack) {}

    // What AbreMaster returns, one result per call; 1 when the script is used up.
    std::vector<int32_t> aberturas;
    std::atomic<bool> reload_ok{true};
    std::atomic<bool> comandos_falham{false};  // command frames cannot be written
    // Called on the reset thread before it reopens the master.
    std::function<void()> ao_reabrir;
    // Called on the polling thread after each frame is recorded.
    std::function<void(const Escrita&)> ao_escrever;

    void Responde(int modulo, Resposta r) {
        std::lock_guard<std::mutex> hold(mu_);
        respostas_[modulo] = r;
    }
    // The master closed under the driver, as a reset does, and back.
    void Fecha() { aberto_ = false; }
    void Reabre() { aberto_ = true; }

    // The modules of the polls written so far.
    std::vector<int> Polls() {
        std::vector<int> out;
        for (const auto& e : Escritas()) {
            if (!e.comando) out.push_back(jex::CaracParaNum(static_cast<uint8_t>(e.frame[1])));
        }
        return out;
    }
    int Reloads() const { return reloads_.load(); }
    int Consultas() const { return consultas_.load(); }
    int Fechamentos() const { return fechamentos_.load(); }

    void InicializaVariaveis() override { jex_tx_ = 0; }
    int32_t AbreMaster() override {
        int32_t r = 1;
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (abertura_ < aberturas.size()) r = aberturas[abertura_++];
        }
        if (r == 1) aberto_ = true;
        return r;
    }
    bool MasterAberto() const override {
        ++consultas_;
        return aberto_.load();
    }
    void FechaMaster() override {
        aguarda_ = false;
        if (aberto_.exchange(false)) ++fechamentos_;
    }
    uint32_t ResetaDispositivo() override { return aberto_.load() ? 0 : 1; }
    uint32_t FechaParaReset() override {
        if (!aberto_.exchange(false)) return 1;  // FT_INVALID_HANDLE
        aguarda_ = true;
        return 0;
    }
    int32_t ReabreMaster() override {
        if (!aguarda_.load()) return 0;
        if (ao_reabrir) ao_reabrir();
        const int32_t r = AbreMaster();
        if (r == 1) aguarda_ = false;
        return r;
    }
    bool AguardaReabertura() const override { return aguarda_.load(); }
    bool RecarregaDriver() override {
        ++reloads_;
        return reload_ok.load();
    }
    bool blMensagemTxJex(const uint8_t* frame, size_t size) override {
        return Escreve(frame, size, false);
    }
    bool blComandoTxJex(const uint8_t* frame, size_t size, bool aguarda_ack) override {
        const bool ok = !comandos_falham.load() && Escreve(frame, size, true);
        if (ok && aguarda_ack) ack_.Arma(jex_tx_, true);
        return ok;
    }
    bool blObtemRespJex() override {
        Resposta r;
        {
            std::lock_guard<std::mutex> hold(mu_);
            const auto it = respostas_.find(jex_tx_);
            r = it == respostas_.end() ? Resposta::Aceita : it->second;
        }
        if (r == Resposta::Nenhuma) return false;
        const uint8_t marca = r == Resposta::Aceita ? jex::MARCA_RESP : 0x20;
        const uint8_t frame[] = {jex::STX,      jex::NumParaCarac(jex_tx_), marca, '0', '1',
                                 jex::MARCA_FIM};
        PoeRx(frame, sizeof frame);
        return true;
    }
    uint8_t JEX_TX() const override { return static_cast<uint8_t>(jex_tx_.load()); }
    void ContaErroComunicacao() override { ++erros_; }
    uint32_t NUM_ERROS_COMUNICACAO() const override { return erros_.load(); }
    // The loop marks set, as (module, stamped) pairs.
    std::vector<std::pair<int, bool>> AjustesLoop() {
        std::lock_guard<std::mutex> hold(mu_);
        return ajustes_;
    }
    void MarcaAjusteLoop(int modulo, bool estampa) override {
        std::lock_guard<std::mutex> hold(mu_);
        ajustes_.emplace_back(modulo, estampa);
    }
    bool AJUSTE_LOOP(int) const override { return false; }

  private:
    bool Escreve(const uint8_t* frame, size_t size, bool comando) {
        if (!aberto_.load()) return false;
        Escrita e{std::string(reinterpret_cast<const char*>(frame), size), comando};
        jex_tx_ = size > 1 ? jex::CaracParaNum(frame[1]) : 0;
        Grava(e);
        if (ao_escrever) ao_escrever(e);
        return true;
    }

    vormic::EsperaAck& ack_;
    std::map<int, Resposta> respostas_;  // guarded by mu_
    std::vector<std::pair<int, bool>> ajustes_;
    size_t abertura_ = 0;
    std::atomic<bool> aberto_{false};
    std::atomic<bool> aguarda_{false};  // closed by a reset, not reopened
    std::atomic<int> jex_tx_{0};
    std::atomic<int> reloads_{0};
    mutable std::atomic<int> consultas_{0};
    std::atomic<int> fechamentos_{0};
    std::atomic<uint32_t> erros_{0};
};
