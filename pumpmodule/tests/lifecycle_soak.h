#pragma once
// The lifecycle soak of Vormic (lifecycle_soak_common.h) on the virtual time: the real USB link
// over the fake D2XX, scripted modules behind the master and a scripted reset server. Its own
// steps are a reply of the reset server (in time, late or never) and the master's device going
// away (for a few seconds, or until the driver has asked for all its resets) and coming back.
// Besides the checks that hold in both builds, after each step the soak checks:
// - no D2XX handle is used after its close (nor a read cut short by one);
// - the modules fail once per master reset the reset thread made (not once per cycle);
// - an open while a run exists is refused with -13 also while the device is away;
// - a run's master is open once its device has been back a moment, unless a reset holds it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver.h"
#include "lifecycle_soak_common.h"
#include "link_usb.h"

class SoakCicloDeVida : public SoakCicloDeVidaComum {
  public:
    static constexpr const char* kSerial = "10000001";

    explicit SoakCicloDeVida(uint32_t seed)
        : SoakCicloDeVidaComum(seed,
                               {.casas_decimais = true,
                                .salva_tag = true,
                                .linha_sem_envio = "blComandoTxJex - ERRO ENVIA_MSG_PARA_MASTER"}) {
        fp_.udp.silent_waits = true;  // a reply wait lasts its time-out unless a reply comes
        fp_.ftdi.AddDevice(kSerial);
        fp_.ftdi.SetResponder([this](const std::string&, const std::string& escrito) {
            if (const auto ack = AckDoModulo(escrito)) {
                fp_.ftdi.QueueRx(kSerial, ack->first, ack->second);
            }
            return modules_.OnBytes(escrito);
        });
        d_ = std::make_unique<vormic::Driver>(fp_.Get(), [](vormic::Driver& dr) {
            return std::make_unique<vormic::LinkUsbJex>(
                *dr.P.ftdi, dr.log, dr.sinais, dr.espera_ack, [&dr] { return dr.relogio.Agora(); },
                [&dr](uint32_t ms) { dr.PausaDaThread(ms); });
        });
        d_->WindowHandle(kHwnd);
    }
    ~SoakCicloDeVida() override { Encerra(); }

  private:
    std::vector<std::string> Escritos() override {
        std::vector<std::string> out;
        for (auto& [serial, bytes] : fp_.ftdi.WriteLog()) out.push_back(std::move(bytes));
        return out;
    }
    size_t NumEscritos() override { return fp_.ftdi.WriteLog().size(); }

    std::string PassoProprio(int qual) override {
        if (qual == 0) {
            // A reply of the reset server: in time, late, or never (when no step adds it).
            fp_.udp.QueueReply({std::string("OK\0", 3)});
            return "";
        }
        return PassoDispositivo();
    }
    std::string EntrePassos() override { return Ausencia(); }
    void FinalProprio() override {
        DispositivoDeVolta();
        for (int i = 0; i < 4; ++i) fp_.udp.QueueReply({std::string("OK\0", 3)});
    }
    std::string RelatorioProprio() override {
        size_t resets = 0;
        for (const auto& d : fp_.udp.Sent()) resets += d.rfind("disable", 0) == 0;
        return ", resets " + std::to_string(resets) + ", device away " +
               std::to_string(aquem_do_limite_) + " times within the resets and " +
               std::to_string(alem_do_limite_) + " past them";
    }
    bool LigacaoAusente() override { return ausente_; }

    std::string Confere() override {
        if (const int n = fp_.ftdi.UsesAfterClose()) {
            return std::to_string(n) + " D2XX calls on a closed handle";
        }
        if (std::string erro = ConfereDispositivo(); !erro.empty()) return erro;
        if (std::string erro = SoakCicloDeVidaComum::Confere(); !erro.empty()) return erro;
        // A reset that reopened its master is never asked for again while it runs: the modules
        // fail once per reset, not once per cycle. The log is read now and then. While the
        // device is away a reopen fails, and a request then finds the reset in course.
        if (passo_ % 50 == 0 && !ausente_ && !base_pendente_ &&
            Conta("ResetMaster - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP") >
                ocupada_base_ &&
            Conta("ERRO FT_OPEN_BY_SERIAL_NUMBER") == 0 &&
            Conta("ThreadMain - ERRO FT_RELOAD RESET_DLL") == 0) {
            return "a master reset was asked for while one was under way";
        }
        return "";
    }

    // ---- The master's device away and back, and opens on a running driver.

    // How long a device is back before its run's master must be open again.
    static constexpr uint64_t kVoltaMs = 3000;
    static constexpr uint8_t kLimiteResets = 8;  // the reset requests a run makes at most
    // A long absence ends this long after it began at the latest.
    static constexpr uint64_t kLongaMaxMs = 180000;

    // Now and then the device goes away: for a few seconds, across the next steps; or, under a
    // running driver, for longer than its resets, in this step. Else the host opens from inside
    // its window procedure at the next message.
    std::string PassoDispositivo() {
        if (Sorteia(0, 3) != 0) {
            AbreNaJanela();
            return "";
        }
        if (ausente_) return "";
        if (Execucao() && Sorteia(0, 2) == 0) return AusenciaLonga();
        volta_em_ = fp_.clock.MonotonicMs() + Sorteia(500, 15000);
        fp_.ftdi.RemoveDevice(kSerial);
        ausente_ = true;
        return "";
    }
    // The device away until the driver has asked for its last reset and some seconds more,
    // the host trying to open every 2 s as a host that lost its device does; then back, and a
    // few seconds for the run to take it up again.
    std::string AusenciaLonga() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            na_janela_ = Acao::Nenhuma;  // the run lasts through it
        }
        fp_.ftdi.RemoveDevice(kSerial);
        ausente_ = true;
        uint64_t fim = fp_.clock.MonotonicMs() + kLongaMaxMs;
        bool limite = false;
        while (fp_.clock.MonotonicMs() < fim) {
            if (!fp_.time.RunFor(2000, kPrazoRealMs)) return "time stands still";
            if (!DoHost([this] { Abre(); })) return "OpenDevice did not return";
            if (!limite && d_->polling.CONTA_RESET_MASTER() >= kLimiteResets) {
                limite = true;
                fim = std::min<uint64_t>(fim, fp_.clock.MonotonicMs() + Sorteia(0, 6000));
            }
        }
        DispositivoDeVolta();
        return fp_.time.RunFor(kVoltaMs, kPrazoRealMs) ? "" : "time stands still";
    }
    // At each step while the device is away for a few seconds: it comes back when its time
    // came; until then the host opens now and then, mostly on its running driver.
    std::string Ausencia() {
        if (!ausente_) return "";
        if (fp_.clock.MonotonicMs() >= volta_em_) {
            DispositivoDeVolta();
        } else if (Sorteia(0, 2) == 0 && !DoHost([this] { Abre(); })) {
            return "OpenDevice did not return";
        }
        return "";
    }
    void DispositivoDeVolta() {
        if (!ausente_) return;
        (d_->polling.CONTA_RESET_MASTER() >= kLimiteResets ? alem_do_limite_ : aquem_do_limite_)++;
        fp_.ftdi.AddDevice(kSerial);
        ausente_ = false;
        de_volta_desde_ = fp_.clock.MonotonicMs();
        base_pendente_ = true;
    }
    std::string ConfereDispositivo() {
        const bool execucao = Execucao();
        const uint64_t agora = fp_.clock.MonotonicMs();
        if (ausente_ || agora - de_volta_desde_ < kVoltaMs) {
            fechado_desde_.reset();
            return "";
        }
        if (base_pendente_) {
            ocupada_base_ = Conta("ResetMaster - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP");
            base_pendente_ = false;
        }
        if (!execucao || d_->reset.SeguraMaster() || d_->link->MasterAberto()) {
            fechado_desde_.reset();
            return "";
        }
        // Past the cap the polling thread closes the master and opens it again in one step:
        // a master seen closed once may be in that step, one still closed later is not.
        if (!fechado_desde_) fechado_desde_ = agora;
        if (agora - *fechado_desde_ >= kVoltaMs) {
            return "the device has been back for " + std::to_string(agora - de_volta_desde_) +
                   " ms and the run's master is still closed (" +
                   std::to_string(d_->polling.CONTA_RESET_MASTER()) + " resets asked for)";
        }
        return "";
    }

    // The soak's thread alone.
    std::atomic<bool> ausente_{false};  // also read by the window procedure
    uint64_t volta_em_ = 0;
    uint64_t de_volta_desde_ = 0;
    std::optional<uint64_t> fechado_desde_;  // the check saw the run's master closed since
    bool base_pendente_ = false;  // the busy lines so far are counted once the device is back
    size_t ocupada_base_ = 0;
    size_t aquem_do_limite_ = 0, alem_do_limite_ = 0;
};
