#pragma once
// A seeded lifecycle soak of Vormic on the virtual time: the real USB link over the fake D2XX,
// scripted modules behind the master and a scripted reset server. Each step, drawn from the
// seed, is one of the host's calls (from its own thread, or from inside the window procedure at
// the driver's next message), a change of the modules or of the reset server, a fuelling record
// handed to a module, the master's device going away (for a few seconds, or until the driver
// has asked for all its resets) and coming back, or some time passing. After each step the soak
// checks:
// - no D2XX handle is used after its close (nor a read cut short by one);
// - no record reaches the host twice, and the first frame a run writes is its poll;
// - the modules fail once per master reset the reset thread made (not once per cycle);
// - an open while a run exists is refused with -13, from the host's thread or the window
//   procedure, whatever the master's state;
// - a run's master is open once its device has been back a moment, unless a reset holds it;
// and at the end, after a quiet spell with the driver open, that every record reached the host
// and every command that returned 1 reached the line or has its failure line.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Vormic.h"
#include "driver.h"
#include "link_usb.h"
#include "testsupport/fakes.h"
#include "testsupport/scripted_module.h"

class SoakCicloDeVida {
  public:
    static constexpr const char* kSerial = "10000001";
    static constexpr uint32_t kHwnd = 0x00120034;

    explicit SoakCicloDeVida(uint32_t seed) : rng_(seed) {
        fp_.drive.Write("C:\\qevlogx\\keep", "");
        fp_.system.current_dir = "C:\\app";
        fp_.UseVirtualTime();
        fp_.udp.silent_waits = true;  // a reply wait lasts its time-out unless a reply comes
        fp_.ftdi.AddDevice(kSerial);
        fp_.ftdi.SetResponder([this](const std::string&, const std::string& escrito) {
            return modules_.OnBytes(escrito);
        });
        fp_.window.on_send = [this](const testsupport::CaptureWindow::Message& m) {
            NaJanela(m);
            return 0;
        };
        d_ = std::make_unique<vormic::Driver>(fp_.Get(), [](vormic::Driver& dr) {
            return std::make_unique<vormic::LinkUsbJex>(
                *dr.P.ftdi, dr.log, dr.sinais, dr.espera_ack, [&dr] { return dr.relogio.Agora(); },
                [&dr](uint32_t ms) { dr.PausaDaThread(ms); });
        });
        d_->WindowHandle(kHwnd);
    }
    // The driver's threads call into the soak's parts: they end first.
    ~SoakCicloDeVida() {
        fim_ = true;
        DoHost([this] { d_->CloseDevice(); });
        d_.reset();
    }

    // One step drawn from the seed: "" while every check holds, else what failed.
    std::string Passo() {
        ++passo_;
        if (std::string erro = Ausencia(); !erro.empty()) return erro;
        switch (Sorteia(0, 17)) {
            case 0:
                if (!DoHost([this] { Fecha(); })) return "CloseDevice did not return";
                break;
            case 1:
            case 2:
                if (!DoHost([this] { Abre(); })) return "OpenDevice did not return";
                break;
            case 3:
                d_->PostRecebido();
                break;
            case 4:
            case 5:
                if (!DoHost([this] { Comando(Sorteia(1, 2)); })) return "a command did not return";
                break;
            case 6: {
                std::lock_guard<std::mutex> hold(mu_);
                na_janela_ = static_cast<Acao>(Sorteia(1, 4));
                break;
            }
            case 7: {
                // Now and then both modules go silent, and the master is reset.
                const bool silencio = Sorteia(0, 2) == 0;
                for (int m = 1; m <= 2; ++m) modules_.SetSilent(m, silencio);
                break;
            }
            case 8: {
                testsupport::ScriptedModule::FaultRates r;
                const bool ruido = Sorteia(0, 2) == 0;
                r.drop = ruido ? 0.05 : 0;
                r.noise = ruido ? 0.05 : 0;
                modules_.SetFaultRates(r);
                break;
            }
            case 9:
            case 10:
                Registro(Sorteia(1, 2));
                break;
            case 11:
                // A reply of the reset server: in time, late, or never (when no step adds it).
                fp_.udp.QueueReply({std::string("OK\0", 3)});
                break;
            case 17:
                if (std::string erro = PassoDispositivo(); !erro.empty()) return erro;
                break;
            default:
                if (!fp_.time.RunFor(Sorteia(10, 8000), kPrazoRealMs)) return "time stands still";
                break;
        }
        return Confere();
    }

    // The driver open with both modules answering on a quiet line, until every record has
    // reached the host: "" when it did and every accepted command is accounted for.
    std::string Final() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            na_janela_ = Acao::Nenhuma;
        }
        modules_.SetFaultRates({});
        for (int m = 1; m <= 2; ++m) modules_.SetSilent(m, false);
        DispositivoDeVolta();
        for (int i = 0; i < 4; ++i) fp_.udp.QueueReply({std::string("OK\0", 3)});
        if (!d_->ThreadAtiva() && !DoHost([this] { Abre(); })) return "OpenDevice did not return";
        d_->PostRecebido();
        // A command may still wait for a reset under way to end.
        fp_.time.RunUntil(
            [&] { return Entregues() == Registros() && ComandosSemDestino(false).empty(); },
            kPrazoRealMs);
        passo_ += 50 - passo_ % 50;  // the log is read too
        std::string erro = Confere();
        if (!erro.empty()) return erro;
        if (Entregues() != Registros()) {
            return "records reached the host: " + std::to_string(Entregues()) + " of " +
                   std::to_string(Registros());
        }
        return ComandosSemDestino();
    }

    std::string Relatorio() {
        size_t resets = 0;
        for (const auto& d : fp_.udp.Sent()) resets += d.rfind("disable", 0) == 0;
        std::lock_guard<std::mutex> hold(mu_);
        return "step " + std::to_string(passo_) + " (runs " + std::to_string(aberturas_.size()) +
               ", from the window " + std::to_string(na_janela_feitas_) + ", records " +
               std::to_string(registros_) + ", commands " + std::to_string(comandos_.size()) +
               ", resets " + std::to_string(resets) + RelatorioDispositivo() + ")";
    }

  private:
    static constexpr int kPrazoRealMs = 30000;

    // A host call from the host's thread: the soak's thread lets the clock move meanwhile, so
    // that a call held behind one of the driver's threads, itself waiting on the clock, returns.
    // False when it did not.
    bool DoHost(const std::function<void()>& chamada) {
        std::atomic<bool> feito{false};
        std::thread host([&] {
            {
                std::lock_guard<std::mutex> vez(host_);
                chamada();
            }
            feito = true;
            fp_.time.Notify();
        });
        const bool ok = fp_.time.RunUntil([&] { return feito.load(); }, kPrazoRealMs);
        host.join();
        return ok;
    }

    enum class Acao { Nenhuma, Fecha, Reabre, Comando, SemPostRecebido, Abre };

    int Sorteia(int lo, int hi) {
        std::lock_guard<std::mutex> hold(rng_lock_);
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }

    void NaJanela(const testsupport::CaptureWindow::Message& m) {
        Acao a;
        {
            std::lock_guard<std::mutex> hold(mu_);
            a = std::exchange(na_janela_, Acao::Nenhuma);
        }
        // While the device is away the host tries to open again at each failure event.
        if (a == Acao::Nenhuma && ausente_ && m.msg == MM_EVENTO_FALHA_COM_JEX) a = Acao::Abre;
        if (m.posted || fim_) return;
        // The window procedure runs on the host's thread, which may be inside a call of its
        // own: the message then waits, as the driver's thread does, and gets no action.
        std::unique_lock<std::mutex> vez(host_, std::try_to_lock);
        if (!vez.owns_lock()) a = Acao::Nenhuma;
        if (a != Acao::Nenhuma) {
            std::lock_guard<std::mutex> hold(mu_);
            ++na_janela_feitas_;
        }
        switch (a) {
            case Acao::Fecha:
                Fecha();
                break;
            case Acao::Reabre:
                Fecha();
                Abre();
                break;
            case Acao::Comando:
                Comando(Sorteia(1, 2));
                break;
            case Acao::SemPostRecebido:
                return;
            case Acao::Abre:
                Abre();
                break;
            case Acao::Nenhuma:
                break;
        }
        d_->PostRecebido();
    }

    void Fecha() {
        d_->CloseDevice();
        std::lock_guard<std::mutex> hold(mu_);
        for (auto& c : comandos_) c.fechado = true;
        execucao_ = false;
    }
    void Abre() {
        const size_t escritas = fp_.ftdi.WriteLog().size();
        const int32_t r = d_->OpenDevice(2);
        ConfereAbertura(r);
        if (r != 1) return;
        std::lock_guard<std::mutex> hold(mu_);
        aberturas_.push_back(escritas);
    }

    // A command without an acknowledgement or with one (which these modules never give), to
    // module m; remembered when accepted.
    void Comando(int m) {
        const bool trava = Sorteia(0, 1) == 0;
        const int p = Sorteia(1, 4), n = Sorteia(1, 4);
        const size_t escritas = fp_.ftdi.WriteLog().size();
        const size_t falhas = Falhas(), falhas_msg = Falhas(false);
        const int32_t r = trava ? d_->TravaBomba(m, p, n) : d_->ConfiguraJex(m, 4, 6, 11);
        if (r != 1) return;
        std::lock_guard<std::mutex> hold(mu_);
        for (auto& c : comandos_) c.substituido = true;  // a newer one replaces what waits
        comandos_.push_back({m, trava ? jex::CMD_TRAVA_BOMBA : jex::CMD_CONFIGURA_JEX, escritas,
                             falhas, falhas_msg, false, false});
    }

    // A finished fuelling at module m: its totals follow the nozzle's last ones, and its number
    // is its own.
    void Registro(int m) {
        testsupport::ScriptedModule::Record r = testsupport::ScriptedModule::SampleRecord();
        long& total = totais_[m];
        if (total == 0) total = 123450;
        char t[16];
        std::snprintf(t, sizeof t, "%09ld", total);
        r.start = t;
        total += 10000;
        std::snprintf(t, sizeof t, "%09ld", total);
        r.end = t;
        std::snprintf(t, sizeof t, "%03d", ++numeros_[m]);
        r.number = t;
        if (numeros_[m] >= 999) return;  // numbers stay unique
        modules_.QueueAnswer(m, testsupport::ScriptedModule::MakeRecord(jex::RESP_ABAST_BO, r));
        std::lock_guard<std::mutex> hold(mu_);
        ++registros_;
    }

    size_t Conta(const std::string& linha) {
        return fp_.drive.CountLogLine("Vormic", fp_.clock.Now(), linha);
    }
    size_t Registros() {
        std::lock_guard<std::mutex> hold(mu_);
        return registros_;
    }
    // Records that reached the host: each number of a module once.
    size_t Entregues() {
        std::map<std::pair<uint32_t, int32_t>, int> vistos;
        for (const auto& msg : fp_.window.Messages()) {
            if (msg.msg == JEX_INFO_NUM_ABAST_FLASH) ++vistos[{msg.wparam / 100, msg.lparam}];
        }
        return vistos.size();
    }
    // The failure messages of commands, and with `linhas` their failure lines too (the log is
    // not read while the clock's lock is held).
    size_t Falhas(bool linhas = true) {
        size_t n = 0;
        for (const auto& msg : fp_.window.Messages()) {
            n += msg.msg == MM_RESPONDEU_ACK && msg.lparam == 7;
        }
        return linhas ? n + Conta("blComandoTxJex - ERRO ENVIA_MSG_PARA_MASTER") : n;
    }

    std::string Confere() {
        if (const int n = fp_.ftdi.UsesAfterClose()) {
            return std::to_string(n) + " D2XX calls on a closed handle";
        }
        if (std::string erro = ConfereDispositivo(); !erro.empty()) return erro;
        const auto mensagens = fp_.window.Messages();
        for (; mensagens_vistas_ < mensagens.size(); ++mensagens_vistas_) {
            const auto& msg = mensagens[mensagens_vistas_];
            if (msg.msg != JEX_INFO_NUM_ABAST_FLASH) continue;
            if (++entregas_[{msg.wparam / 100, msg.lparam}] > 1) {
                return "record " + std::to_string(msg.lparam) + " of module " +
                       std::to_string(msg.wparam / 100) + " reached the host twice";
            }
        }
        std::vector<size_t> aberturas;
        {
            std::lock_guard<std::mutex> hold(mu_);
            aberturas.assign(aberturas_.begin() + static_cast<long>(aberturas_vistas_),
                             aberturas_.end());
        }
        if (!aberturas.empty()) {
            const auto escritas = fp_.ftdi.WriteLog();
            for (size_t a : aberturas) {
                if (a >= escritas.size()) break;  // the run has written nothing yet
                if (escritas[a].second.compare(3, 2, "01") != 0) {
                    return "a run's first frame was not its poll: " +
                           escritas[a].second.substr(3, 2);
                }
                ++aberturas_vistas_;
            }
        }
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

    // An accepted command that neither went out, nor failed with its line, nor was replaced or
    // cut off by a close before its turn.
    std::string ComandosSemDestino(bool linhas = true) {
        const auto escritas = fp_.ftdi.WriteLog();
        const size_t falhas = Falhas(linhas);
        std::lock_guard<std::mutex> hold(mu_);
        for (const auto& c : comandos_) {
            bool chegou = false;
            for (size_t i = c.escritas; i < escritas.size() && !chegou; ++i) {
                const std::string& f = escritas[i].second;
                chegou = f.size() > 4 &&
                         jex::CaracParaNum(static_cast<uint8_t>(f[1])) == c.modulo &&
                         std::atoi(f.substr(3, 2).c_str()) == c.codigo;
            }
            if (!chegou && !c.substituido && !c.fechado &&
                falhas == (linhas ? c.falhas : c.falhas_msg)) {
                return "command " + std::to_string(c.codigo) + " to module " +
                       std::to_string(c.modulo) + " returned 1 and went nowhere";
            }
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
            std::lock_guard<std::mutex> hold(mu_);
            na_janela_ = Acao::Abre;
            return "";
        }
        if (ausente_) return "";
        bool execucao;
        {
            std::lock_guard<std::mutex> hold(mu_);
            execucao = execucao_;
        }
        if (execucao && Sorteia(0, 2) == 0) return AusenciaLonga();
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
    // An open from the host's thread or the window procedure: refused while a run exists.
    void ConfereAbertura(int32_t r) {
        std::lock_guard<std::mutex> hold(mu_);
        if (execucao_ && r != -13 && erro_abertura_.empty()) {
            erro_abertura_ = "OpenDevice on a running driver returned " + std::to_string(r) +
                             (ausente_ ? " (the device away)" : "");
        }
        if (r == 1) execucao_ = true;
    }
    std::string ConfereDispositivo() {
        bool execucao;
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (!erro_abertura_.empty()) return erro_abertura_;
            execucao = execucao_;
        }
        const uint64_t agora = fp_.clock.MonotonicMs();
        if (ausente_ || agora - de_volta_desde_ < kVoltaMs) return "";
        if (base_pendente_) {
            ocupada_base_ = Conta("ResetMaster - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP");
            base_pendente_ = false;
        }
        if (execucao && !d_->reset.SeguraMaster() && !d_->link->MasterAberto()) {
            return "the device has been back for " + std::to_string(agora - de_volta_desde_) +
                   " ms and the run's master is still closed (" +
                   std::to_string(d_->polling.CONTA_RESET_MASTER()) + " resets asked for)";
        }
        return "";
    }
    std::string RelatorioDispositivo() {
        return ", device away " + std::to_string(aquem_do_limite_) +
               " times within the resets and " + std::to_string(alem_do_limite_) + " past them";
    }

    // The soak's thread alone.
    std::atomic<bool> ausente_{false};  // also read by the window procedure
    uint64_t volta_em_ = 0;
    uint64_t de_volta_desde_ = 0;
    bool base_pendente_ = false;  // the busy lines so far are counted once the device is back
    size_t ocupada_base_ = 0;
    size_t aquem_do_limite_ = 0, alem_do_limite_ = 0;
    // Under mu_: a run exists (an open returned 1 and no close came since), and the first
    // open that was not refused while one did.
    bool execucao_ = false;
    std::string erro_abertura_;

    struct ComandoAceito {
        int modulo;
        int codigo;
        size_t escritas;    // frames written to the master before the call
        size_t falhas;      // failure lines and messages at the call
        size_t falhas_msg;  // of them, the messages
        bool substituido;
        bool fechado;
    };

    testsupport::FakePlatform fp_;
    testsupport::ScriptedModule modules_;
    std::unique_ptr<vormic::Driver> d_;
    std::mutex rng_lock_;
    std::mt19937 rng_;
    std::mutex host_;  // the host's thread: one of its calls at a time
    std::atomic<bool> fim_{false};
    std::mutex mu_;  // what the window procedure shares with the soak's thread
    Acao na_janela_ = Acao::Nenhuma;
    std::vector<size_t> aberturas_;  // the write count at each open that started a run
    std::vector<ComandoAceito> comandos_;
    size_t registros_ = 0;
    size_t na_janela_feitas_ = 0;  // host calls made from inside the window procedure
    // What the checks have seen: the host's messages, each record's deliveries, the runs
    // whose first frame was looked at.
    size_t mensagens_vistas_ = 0;
    std::map<std::pair<uint32_t, int32_t>, int> entregas_;
    size_t aberturas_vistas_ = 0;
    std::map<int, long> totais_;
    std::map<int, int> numeros_;
    uint64_t passo_ = 0;
};
