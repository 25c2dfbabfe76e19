#pragma once
// What the lifecycle soaks of both pump-module builds share: a seeded walk on the virtual time
// over scripted modules behind the build's link. Each step, drawn from the seed, is one of the
// host's calls (from its own thread, or from inside the window procedure at the driver's next
// message, or, as a build's own step, from another host thread while the window procedure
// waits in a record's message), a change of the modules, a fuelling record handed to a module,
// another step of the build's own, or some time passing. After each step the soak checks:
// - an open while a run exists is refused with -13, from the host's thread or the window
//   procedure;
// - no record reaches the host twice, and the first frame a run writes is its poll;
// - every message of a record carries the record's own value (its time and date among them);
// - a command that awaits its acknowledgement, once written, stays awaited until its 0xC058;
// - at each close, that the commands of the run that returned 1 went out in the order they were
//   given, each once, except those whose frame could not be written (each with its failure
//   line) and those the close dropped (the last ones, as many as its line says, each that
//   awaited its acknowledgement with its 0xC058 lParam 7);
// and at the end, after a quiet spell with the driver open, that every record reached the host,
// every command of the open run went out in its order or has its failure line, and every one
// that awaits an acknowledgement ended in its 0xC058 (6 or 7). Commands come in bursts, back to
// back; now and then a step sends commands that await their acknowledgement to both modules,
// each acknowledging early, late or never.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Vormic.h"
#include "driver.h"
#include "testsupport/fakes.h"
#include "testsupport/scripted_module.h"

class SoakCicloDeVidaComum {
  public:
    static constexpr uint32_t kHwnd = 0x00120034;

    virtual ~SoakCicloDeVidaComum() { Encerra(); }
    SoakCicloDeVidaComum(const SoakCicloDeVidaComum&) = delete;
    SoakCicloDeVidaComum& operator=(const SoakCicloDeVidaComum&) = delete;

    // One step drawn from the seed: "" while every check holds, else what failed.
    std::string Passo() {
        ++passo_;
        if (std::string erro = EntrePassos(); !erro.empty()) return erro;
        if (std::string erro = FimDoOutroHost(false); !erro.empty()) return erro;
        if (Sorteia(0, 49) == 0) {
            const std::string erro = PassoAcks();
            return erro.empty() ? Confere() : erro;
        }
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
                // Now and then both modules go silent.
                const bool silencio = Sorteia(0, 2) == 0;
                for (int m = 1; m <= 2; ++m) modules_.SetSilent(m, silencio);
                silencio_ = silencio;
                break;
            }
            case 8: {
                testsupport::ScriptedModule::FaultRates r;
                const bool ruido = Sorteia(0, 2) == 0;
                r.drop = ruido ? 5 : 0;  // in percent
                r.noise = ruido ? 5 : 0;
                modules_.SetFaultRates(r);
                break;
            }
            case 9:
            case 10:
                Registro(Sorteia(1, 2));
                break;
            case 11:
                if (std::string erro = PassoProprio(0); !erro.empty()) return erro;
                break;
            case 17:
                if (std::string erro = PassoProprio(1); !erro.empty()) return erro;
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
        if (std::string erro = FimDoOutroHost(true); !erro.empty()) return erro;
        modules_.SetFaultRates({});
        for (int m = 1; m <= 2; ++m) modules_.SetSilent(m, false);
        silencio_ = false;
        FinalProprio();
        if (!d_->ThreadAtiva() && !DoHost([this] { Abre(); })) return "OpenDevice did not return";
        d_->PostRecebido();
        // A command may still wait for a reset under way to end. One whose frame could not be
        // written has only its line: the log is read too, at most every 5 s of the clock.
        uint64_t proxima_leitura = 0;
        fp_.time.RunUntil(
            [&] {
                if (Entregues() != Registros() || AcksEmAberto() != 0) return false;
                if (fp_.time.NowMs() < proxima_leitura) return false;
                proxima_leitura = fp_.time.NowMs() + 5000;
                return ConfereExecucao(0).empty();
            },
            kPrazoRealMs);
        passo_ += 50 - passo_ % 50;  // the log is read too
        std::string erro = Confere();
        if (!erro.empty()) return erro;
        if (Entregues() != Registros()) {
            return "records reached the host: " + std::to_string(Entregues()) + " of " +
                   std::to_string(Registros());
        }
        erro = ConfereExecucao(0);
        if (!erro.empty()) return erro;
        return AcksSemFim();
    }

    std::string Relatorio() {
        const std::string proprio = RelatorioProprio();
        std::lock_guard<std::mutex> hold(mu_);
        return "step " + std::to_string(passo_) + " (runs " + std::to_string(aberturas_.size()) +
               ", from the window " + std::to_string(na_janela_feitas_) + ", records " +
               std::to_string(registros_) + ", commands " + std::to_string(comandos_.size()) +
               proprio + ")";
    }

  protected:
    // What tells the builds' walks apart besides their link and their own steps.
    struct Build {
        // Vormic puts a value's number of decimals into its last digit where that digit is 0
        // (2 for the totals, 3 for the price and the volume of a live record); the simulator
        // build sends the values as received.
        bool casas_decimais;
        // SalvaTag is offered: else every command that awaits its acknowledgement is
        // ConfiguraJex.
        bool salva_tag;
        // The line of a command whose frame could not be written.
        const char* linha_sem_envio;
    };

    SoakCicloDeVidaComum(uint32_t seed, Build build) : build_(build), rng_(seed) {
        fp_.drive.Write("C:\\qevlogx\\keep", "");
        fp_.system.current_dir = "C:\\app";
        fp_.UseVirtualTime();
        fp_.window.on_send = [this](const testsupport::CaptureWindow::Message& m) {
            NaJanela(m);
            return 0;
        };
    }
    // The driver's threads call into the soak's parts: a build ends them first, in its own
    // destructor, while what its link uses still lives.
    void Encerra() {
        if (!d_) return;
        fim_ = true;
        FimDoOutroHost(true);
        DoHost([this] { d_->CloseDevice(); });
        std::thread outro;
        {
            std::lock_guard<std::mutex> hold(mu_);
            outro = std::move(outro_host_);
        }
        if (outro.joinable()) outro.join();
        d_.reset();
    }

    // ---- What each build adds.

    // The frames written to the modules so far, in order, and how many.
    virtual std::vector<std::string> Escritos() = 0;
    virtual size_t NumEscritos() = 0;
    // Step `qual` (0 or 1) of the build's own, each drawn once in eighteen steps.
    virtual std::string PassoProprio(int qual) = 0;
    // Before each step is drawn: what goes on across steps.
    virtual std::string EntrePassos() { return ""; }
    // Before the last spell: the build's far end as at the start.
    virtual void FinalProprio() {}
    // The build's counts for the report, each after ", ".
    virtual std::string RelatorioProprio() { return ""; }
    // The modules cannot be reached (Vormic's master device away): the host opens again at
    // each failure event. Read by the window procedure.
    virtual bool LigacaoAusente() { return false; }

    // The checks after each step that hold in both builds; a build adds its own around them.
    virtual std::string Confere() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (!erro_abertura_.empty()) return erro_abertura_;
            if (!erro_comandos_.empty()) return erro_comandos_;
        }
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
            const auto escritas = Escritos();
            for (size_t a : aberturas) {
                if (a >= escritas.size()) break;  // the run has written nothing yet
                if (escritas[a].compare(3, 2, "01") != 0) {
                    return "a run's first frame was not its poll: " + escritas[a].substr(3, 2);
                }
                ++aberturas_vistas_;
            }
        }
        if (std::string erro = ConfereValoresDosRegistros(mensagens); !erro.empty()) return erro;
        return ConfereAcks();
    }

    // ---- The host.

    static constexpr int kPrazoRealMs = 30000;
    // How long a check waits, in real time, for the driver's threads to rest.
    static constexpr int kAssentaRealMs = 2000;

    // A host call from the host's thread: the soak's thread lets the clock move meanwhile, so
    // that a call held behind one of the driver's threads, itself waiting on the clock, returns.
    // Not while the call counts what the soak keeps (Contas): else the longer the log and the
    // lists it reads, the more of the driver's time each call would take. False when it did not
    // return.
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
        const bool ok = fp_.time.RunUntil(
            [&] {
                std::unique_lock<std::mutex> hold(contas_lock_);
                contas_fim_.wait_for(hold, std::chrono::milliseconds(kPrazoRealMs),
                                     [&] { return contando_ == 0; });
                return contando_ == 0 && feito.load();
            },
            kPrazoRealMs);
        host.join();
        return ok;
    }
    // Holds the clock while a host call counts what the soak keeps.
    class Contas {
      public:
        explicit Contas(SoakCicloDeVidaComum& s) : s_(s) {
            std::lock_guard<std::mutex> hold(s_.contas_lock_);
            ++s_.contando_;
        }
        ~Contas() {
            {
                std::lock_guard<std::mutex> hold(s_.contas_lock_);
                --s_.contando_;
            }
            s_.contas_fim_.notify_all();
        }
        Contas(const Contas&) = delete;
        Contas& operator=(const Contas&) = delete;

      private:
        SoakCicloDeVidaComum& s_;
    };

    // What the host does at the driver's next message. OutroHost: at the next message of a
    // record, another host thread closes and opens again, the window procedure waiting for it.
    enum class Acao { Nenhuma, Fecha, Reabre, Comando, SemPostRecebido, Abre, OutroHost };

    int Sorteia(int lo, int hi) {
        std::lock_guard<std::mutex> hold(rng_lock_);
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }

    // The host opens from inside its window procedure at the driver's next message.
    void AbreNaJanela() {
        std::lock_guard<std::mutex> hold(mu_);
        na_janela_ = Acao::Abre;
    }
    // At the next message of a record, another host thread closes the driver and opens it
    // again, while the host's own thread is held in its window procedure by that message: the
    // close must let the polling thread go, and the open starts a run beside it.
    void OutroHostNoRegistro() {
        std::lock_guard<std::mutex> hold(mu_);
        na_janela_ = Acao::OutroHost;
    }

    void NaJanela(const testsupport::CaptureWindow::Message& m) {
        Acao a;
        {
            std::lock_guard<std::mutex> hold(mu_);
            a = std::exchange(na_janela_, Acao::Nenhuma);
            if (a == Acao::OutroHost && !MensagemDeRegistro(m)) {
                na_janela_ = a;  // it waits for a record's message
                a = Acao::Nenhuma;
            }
        }
        // While the modules cannot be reached the host tries to open again at each failure
        // event.
        if (a == Acao::Nenhuma && LigacaoAusente() && m.msg == MM_EVENTO_FALHA_COM_JEX) {
            a = Acao::Abre;
        }
        if (m.posted || fim_) return;
        // The window procedure runs on the host's thread, which may be inside a call of its
        // own: the message then waits, as the driver's thread does, and gets no action.
        std::unique_lock<std::mutex> vez(host_, std::try_to_lock);
        if (!vez.owns_lock()) a = Acao::Nenhuma;
        if (a != Acao::Nenhuma) {
            std::lock_guard<std::mutex> hold(mu_);
            // One other host thread at a time.
            if (a == Acao::OutroHost && outro_host_.joinable()) a = Acao::Nenhuma;
            if (a == Acao::OutroHost) {
                ++outros_hosts_;
                outro_feito_ = false;
                outro_host_ = std::thread([this] {
                    Fecha();
                    Abre();
                    fp_.time.Change([this] { outro_feito_ = true; });
                });
            }
            if (a != Acao::Nenhuma) ++na_janela_feitas_;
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
            case Acao::OutroHost: {
                // No deadline: one would let the clock jump to it while the other thread runs,
                // and the host's thread would then call beside it. The soak's thread tells a close
                // or an open that never returns.
                const std::function<bool()> feito = [this] { return outro_feito_.load(); };
                fp_.time.Block(feito, testsupport::VirtualTime::kForever);
                break;
            }
            case Acao::Nenhuma:
                break;
        }
        d_->PostRecebido();
    }
    static bool MensagemDeRegistro(const testsupport::CaptureWindow::Message& m) {
        return !m.posted && m.msg >= MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI &&
               m.msg <= MM_EVENTO_BOMBA_ABASTECEU;
    }
    // The other host thread's calls have ended: it is joined. With `espera`, the clock runs
    // until they have.
    std::string FimDoOutroHost(bool espera) {
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (!outro_host_.joinable()) return "";
        }
        const auto feito = [this] { return outro_feito_.load(); };
        if (espera && !fp_.time.RunUntil(feito, kPrazoRealMs)) {
            return "another host thread's close and open did not return";
        }
        if (!feito()) return "";
        std::thread t;
        {
            std::lock_guard<std::mutex> hold(mu_);
            t = std::move(outro_host_);
        }
        t.join();
        return "";
    }

    void Fecha() {
        bool havia;
        size_t linhas, mensagens_antes;
        {
            const Contas contas(*this);
            linhas = fp_.drive.LogLines("Vormic", fp_.clock.Now()).size();
            mensagens_antes = fp_.window.Messages().size();
        }
        {
            // The run ends as the close begins: a close from the window procedure may still be
            // under way while the soak's thread checks that the run's master is open.
            std::lock_guard<std::mutex> hold(mu_);
            havia = std::exchange(execucao_, false);
        }
        d_->CloseDevice();
        const Contas contas(*this);
        // The commands the close dropped: its line says how many.
        size_t descartados = 0;
        const auto l = fp_.drive.LogLines("Vormic", fp_.clock.Now());
        for (size_t i = std::min(linhas, l.size()); i < l.size(); ++i) {
            static const std::string kDescartados = "CloseDevice     - COMANDOS_DESCARTADOS: ";
            if (l[i].rfind(kDescartados, 0) == 0) {
                descartados = std::strtoul(l[i].c_str() + kDescartados.size(), nullptr, 10);
            }
        }
        const auto mensagens = fp_.window.Messages();
        std::string erro = havia ? ConfereExecucao(descartados, mensagens_antes) : "";
        std::lock_guard<std::mutex> hold(mu_);
        FimDosAcks(mensagens);  // what ended before the close
        for (auto& c : comandos_) c.fechado = true;
        if (erro_comandos_.empty()) erro_comandos_ = erro;
    }
    void Abre() {
        size_t escritas, falhas;
        {
            const Contas contas(*this);
            escritas = NumEscritos();
            falhas = Conta(build_.linha_sem_envio);
        }
        const int32_t r = d_->OpenDevice(2);
        ConfereAbertura(r);
        if (r != 1) return;
        std::lock_guard<std::mutex> hold(mu_);
        aberturas_.push_back(escritas);
        falhas_na_abertura_.push_back(falhas);
    }
    // An open from the host's thread or the window procedure: refused while a run exists.
    void ConfereAbertura(int32_t r) {
        const bool ausente = LigacaoAusente();
        std::lock_guard<std::mutex> hold(mu_);
        if (execucao_ && r != -13 && erro_abertura_.empty()) {
            erro_abertura_ = "OpenDevice on a running driver returned " + std::to_string(r) +
                             (ausente ? " (the device away)" : "");
        }
        if (r == 1) execucao_ = true;
    }
    // The closes and opens of another host thread so far.
    size_t OutrosHosts() {
        std::lock_guard<std::mutex> hold(mu_);
        return outros_hosts_;
    }
    // A run exists: an open returned 1 and no close began since.
    bool Execucao() {
        std::lock_guard<std::mutex> hold(mu_);
        return execucao_;
    }

    // A burst of one to four commands, back to back, each to module m or the other: a lock, a
    // prepaid volume of its own or one that awaits its acknowledgement; remembered when
    // accepted.
    void Comando(int m) {
        for (int i = Sorteia(1, 4); i > 0; --i) UmComando(Sorteia(0, 3) == 0 ? 3 - m : m);
    }
    void UmComando(int m) {
        const int tipo = Sorteia(0, 4);
        const int p = Sorteia(1, 4), n = Sorteia(1, 4);
        if (tipo == 0) return ComandoComAck(m, false);
        jex::Frame f = {};
        size_t tam;
        int32_t r;
        const int volume = ++argumentos_ % 1000000;
        if (tipo <= 2) {
            tam = jex::MontaFrameTravaBomba(f, m, p, n);
            r = d_->TravaBomba(m, p, n);
        } else {
            tam = jex::MontaFramePrePago(f, m, p, n, volume, 0);
            r = d_->SetaPrePago(m, p, n, volume, 0);
        }
        if (r != 1) return;
        std::lock_guard<std::mutex> hold(mu_);
        ComandoAceito c{};
        c.modulo = m;
        c.codigo = tipo <= 2 ? jex::CMD_TRAVA_BOMBA : jex::CMD_PROGRAMA_PRE_PAGO;
        c.frame.assign(reinterpret_cast<const char*>(f), tam);
        c.execucao = aberturas_.size();
        comandos_.push_back(std::move(c));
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
        esperados_[{m, numeros_[m]}] = ValoresDoRegistro(r, build_.casas_decimais);
    }

    size_t Conta(const std::string& linha) {
        return fp_.drive.CountLogLine("Vormic", fp_.clock.Now(), linha);
    }

    // ---- Commands that await their acknowledgement.

    // A command that awaits its acknowledgement (02, 16) is written: it went out, and its
    // module acknowledges it as the last acknowledgement step set it to: at once, late (after
    // the driver's first read for it gave up), or never. The acknowledgement's frame and its
    // delay in ms, when one comes.
    std::optional<std::pair<std::string, uint32_t>> AckDoModulo(const std::string& escrito) {
        const jex::LeitorComando l(reinterpret_cast<const uint8_t*>(escrito.data()),
                                   escrito.size());
        const int m = l.Modulo();
        if (!l.EhComando() ||
            (l.Codigo() != jex::CMD_SALVA_TAGS && l.Codigo() != jex::CMD_CONFIGURA_JEX)) {
            return std::nullopt;
        }
        int atraso;
        {
            std::lock_guard<std::mutex> hold(mu_);
            const auto c = std::find_if(comandos_.begin(), comandos_.end(), [&](const auto& c) {
                return c.ack && !c.saiu && c.frame == escrito;
            });
            if (c != comandos_.end()) c->saiu = true;
            const auto it = atraso_ack_.find(m);
            if (silencio_.load() || it == atraso_ack_.end() || it->second < 0) return std::nullopt;
            atraso = it->second;
        }
        return std::make_pair(
            jex::EscreveResposta(m, jex::RESP_ACK_NAK, std::string(1, static_cast<char>(jex::ACK))),
            static_cast<uint32_t>(atraso));
    }

    testsupport::FakePlatform fp_;
    testsupport::ScriptedModule modules_;
    std::unique_ptr<vormic::Driver> d_;
    std::mutex mu_;  // what the window procedure shares with the soak's thread
    Acao na_janela_ = Acao::Nenhuma;
    uint64_t passo_ = 0;

  private:
    struct ComandoAceito {
        int modulo = 0;
        int codigo = 0;
        size_t execucao = 0;     // its run: the opens that started one, up to its call
        bool fechado = false;    // its run was closed
        bool ack = false;        // it awaits its acknowledgement (answer 12)
        std::string frame;       // as it goes out (an acknowledged one unlike the ones before)
        size_t mensagens = 0;    // the host's messages before the call
        bool saiu = false;       // its frame was written
        bool terminado = false;  // its 0xC058 came
    };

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
    // The commands of the last run that returned 1, against the frames the run wrote: they
    // went out in their order, each once, and nothing else of theirs did; the ones that did not
    // are the last `descartados` (the close dropped them: each that awaited its acknowledgement
    // has its 0xC058 lParam 7 among the messages from `mensagens_antes` on) and, before them,
    // at most as many as the run has failure lines of a frame that could not be written.
    std::string ConfereExecucao(size_t descartados, size_t mensagens_antes = SIZE_MAX) {
        const auto escritas = Escritos();
        const size_t falhas = Conta(build_.linha_sem_envio);
        const auto mensagens = fp_.window.Messages();
        std::lock_guard<std::mutex> hold(mu_);
        if (aberturas_.empty()) return "";
        const size_t run = aberturas_.size();
        std::vector<const ComandoAceito*> aceitos;
        for (const auto& c : comandos_) {
            if (c.execucao == run) aceitos.push_back(&c);
        }
        std::vector<std::string> saidos;
        for (size_t i = aberturas_.back(); i < escritas.size(); ++i) {
            const std::string& f = escritas[i];
            if (f.size() < 5) continue;
            const int codigo = std::atoi(f.substr(3, 2).c_str());
            if (codigo == jex::CMD_TRAVA_BOMBA || codigo == jex::CMD_PROGRAMA_PRE_PAGO ||
                codigo == jex::CMD_SALVA_TAGS || codigo == jex::CMD_CONFIGURA_JEX) {
                saidos.push_back(f);
            }
        }
        // Each frame written is the next accepted command's that went out.
        std::vector<size_t> perdidos;
        size_t j = 0;
        for (size_t i = 0; i < aceitos.size(); ++i) {
            if (j < saidos.size() && saidos[j] == aceitos[i]->frame) {
                ++j;
            } else {
                perdidos.push_back(i);
            }
        }
        const auto nome = [](const ComandoAceito& c) {
            return "command " + std::to_string(c.codigo) + " to module " + std::to_string(c.modulo);
        };
        if (j < saidos.size()) {
            return "run " + std::to_string(run) + ": a frame of code " + saidos[j].substr(3, 2) +
                   " went out that is no accepted command's in its order (" + std::to_string(j) +
                   " of " + std::to_string(saidos.size()) + " matched)";
        }
        if (descartados > perdidos.size()) {
            return "run " + std::to_string(run) + ": the close dropped " +
                   std::to_string(descartados) + " commands, but only " +
                   std::to_string(perdidos.size()) + " did not go out";
        }
        std::map<int, size_t> sem_ack;
        for (size_t k = 0; k < descartados; ++k) {
            const size_t i = aceitos.size() - 1 - k;
            if (perdidos[perdidos.size() - 1 - k] != i) {
                return "run " + std::to_string(run) + ": the close dropped " +
                       std::to_string(descartados) + " commands, but " + nome(*aceitos[i]) +
                       " among the last went out";
            }
            if (aceitos[i]->ack) ++sem_ack[aceitos[i]->modulo];
        }
        for (const auto& [m, n] : sem_ack) {
            size_t vistos = 0;
            for (size_t i = mensagens_antes; i < mensagens.size(); ++i) {
                vistos += mensagens[i].msg == MM_RESPONDEU_ACK &&
                          mensagens[i].wparam == static_cast<uint32_t>(m * 100) &&
                          mensagens[i].lparam == 7;
            }
            if (vistos < n) {
                return "run " + std::to_string(run) + ": the close dropped " + std::to_string(n) +
                       " commands of module " + std::to_string(m) +
                       " that awaited their acknowledgement, and told the host of " +
                       std::to_string(vistos);
            }
        }
        const size_t sem_linha = perdidos.size() - descartados;
        const size_t falhas_run = falhas - falhas_na_abertura_.back();
        if (sem_linha > falhas_run) {
            return "run " + std::to_string(run) + ": " + nome(*aceitos[perdidos.front()]) +
                   " returned 1 and went nowhere (" + std::to_string(sem_linha) +
                   " did not go out, " + std::to_string(falhas_run) + " failure lines)";
        }
        return "";
    }

    // ---- the records' values

    // What the host gets for a record, message by message: its values, with their number of
    // decimals in their last digit where that digit is 0 when `casas`.
    static std::map<uint32_t, int32_t> ValoresDoRegistro(
        const testsupport::ScriptedModule::Record& r, bool casas) {
        const auto com_decimais = [casas](const std::string& t, int32_t n) {
            const int32_t v = static_cast<int32_t>(std::stol(t));
            return casas && v % 10 == 0 ? v + n : v;
        };
        const auto hex = [](const std::string& t) {
            return static_cast<int32_t>(std::stol(t, nullptr, 16));
        };
        return {{MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, com_decimais(r.start, 2)},
                {MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN, com_decimais(r.end, 2)},
                {MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST, com_decimais(r.price, 3)},
                {MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST, com_decimais(r.volume, 3)},
                {MM_EVENTO_BOMBA_HORA_ABASTECEU, std::stoi(r.time)},
                {MM_EVENTO_BOMBA_DATA_ABASTECEU, std::stoi(r.date)},
                {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1, hex(r.attendant.substr(0, 5))},
                {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2, hex(r.attendant.substr(5, 5))},
                {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3, hex(r.attendant.substr(10, 6))},
                {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1, hex(r.customer.substr(0, 5))},
                {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2, hex(r.customer.substr(5, 5))},
                {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3, hex(r.customer.substr(10, 6))},
                {MM_EVENTO_BOMBA_FLAG_ABAST, r.flag - '0'},
                {JEX_INFO_NUM_ABAST_FLASH, std::stoi(r.number)},
                {MM_EVENTO_BOMBA_ABASTECEU, 0}};
    }

    // Each record's messages, from its first to its last, against the record the module held.
    std::string ConfereValoresDosRegistros(
        const std::vector<testsupport::CaptureWindow::Message>& mensagens) {
        for (; valores_vistos_ < mensagens.size(); ++valores_vistos_) {
            const auto& msg = mensagens[valores_vistos_];
            if (!MensagemDeRegistro(msg)) continue;
            auto& recebidos = em_curso_[msg.wparam];
            if (msg.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI) recebidos.clear();
            recebidos[msg.msg] = msg.lparam;
            if (msg.msg != MM_EVENTO_BOMBA_ABASTECEU) continue;
            const int m = static_cast<int>(msg.wparam / 100);
            const int32_t numero = recebidos[JEX_INFO_NUM_ABAST_FLASH];
            std::map<uint32_t, int32_t> esperado;
            {
                std::lock_guard<std::mutex> hold(mu_);
                const auto it = esperados_.find({m, numero});
                if (it == esperados_.end()) {
                    return "record " + std::to_string(numero) + " of module " + std::to_string(m) +
                           " reached the host, but the module held none";
                }
                esperado = it->second;
            }
            for (const auto& [numero_msg, valor] : esperado) {
                const auto it = recebidos.find(numero_msg);
                if (it == recebidos.end() || it->second != valor) {
                    char t[160];
                    std::snprintf(
                        t, sizeof t,
                        "record %d of module %d: message 0x%X carried %s, the record's "
                        "value is %d",
                        static_cast<int>(numero), m, static_cast<unsigned>(numero_msg),
                        it == recebidos.end() ? "nothing" : std::to_string(it->second).c_str(),
                        static_cast<int>(valor));
                    return t;
                }
            }
            em_curso_.erase(msg.wparam);
        }
        return "";
    }

    // ---- commands that await their acknowledgement

    // A command that awaits its acknowledgement to each module, the second while the first's
    // may still be awaited; each module acknowledges early, late or never.
    std::string PassoAcks() {
        static constexpr int kAtrasos[] = {50, 2600, 3500, -1};
        {
            std::lock_guard<std::mutex> hold(mu_);
            for (int m = 1; m <= 2; ++m) atraso_ack_[m] = kAtrasos[Sorteia(0, 3)];
        }
        const int primeiro = Sorteia(1, 2);
        if (!DoHost([&] { ComandoComAck(primeiro, Sorteia(0, 1) == 0); })) {
            return "a command did not return";
        }
        if (!fp_.time.RunFor(Sorteia(200, 2500), kPrazoRealMs)) return "time stands still";
        if (!DoHost([&] { ComandoComAck(3 - primeiro, Sorteia(0, 1) == 0); })) {
            return "a command did not return";
        }
        return "";
    }

    // SalvaTag (`tag`, where the build offers it) or ConfiguraJex to module m, with arguments
    // of its own, so that its frame tells it from the ones before it; remembered when accepted.
    void ComandoComAck(int m, bool tag) {
        static const std::u16string kTag = u"0123456789ABCDEF";
        static const uint32_t kCrc = [] {
            uint32_t c = 0;
            while (!jex::blConfereCrcTag(kTag, c)) ++c;
            return c;
        }();
        tag = tag && build_.salva_tag;
        const jex::Variante& v = d_->perfil.jex;
        const int k = ++argumentos_;
        const int numero = k % 10000, bombas = 1 + k % 4, tipo = 1 + k / 4 % v.tipos_bomba,
                  modo = 10 + k % 3;
        jex::Frame f = {};
        const size_t n =
            tag ? jex::MontaFrameSalvaTag(f, m, kTag, 0x41, numero)
                : jex::MontaFrameConfiguraJex(f, m, bombas, modo, jex::NumParaCarac(tipo), v);
        const size_t antes_mensagens = [this] {
            const Contas contas(*this);
            return fp_.window.Messages().size();
        }();
        // Remembered before the call: the polling thread may write the frame before it returns.
        size_t i;
        {
            std::lock_guard<std::mutex> hold(mu_);
            i = comandos_.size();
            ComandoAceito c{};
            c.modulo = m;
            c.codigo = tag ? jex::CMD_SALVA_TAGS : jex::CMD_CONFIGURA_JEX;
            c.ack = true;
            c.frame.assign(reinterpret_cast<const char*>(f), n);
            c.mensagens = antes_mensagens;
            c.execucao = aberturas_.size();
            comandos_.push_back(std::move(c));
        }
        const int32_t r =
            tag ? d_->SalvaTag(m, kTag.c_str(), 0x41, numero, static_cast<int32_t>(kCrc))
                : d_->ConfiguraJex(m, bombas, tipo, modo);
        std::lock_guard<std::mutex> hold(mu_);
        const ComandoAceito este = comandos_[i];
        comandos_.erase(comandos_.begin() + static_cast<long>(i));
        if (r != 1) return;
        comandos_.push_back(este);
    }

    // The commands whose 0xC058 came: one of its module after the call each, the module's
    // messages taken in order (a command that a close cut off takes none after it); under mu_.
    void FimDosAcks(const std::vector<testsupport::CaptureWindow::Message>& mensagens) {
        for (auto& c : comandos_) {
            if (!c.ack || c.terminado || c.fechado) continue;
            size_t& i = fim_ack_[c.modulo];
            i = std::max(i, c.mensagens);
            for (; i < mensagens.size() && !c.terminado; ++i) {
                const auto& msg = mensagens[i];
                c.terminado = msg.msg == MM_RESPONDEU_ACK &&
                              msg.wparam == static_cast<uint32_t>(c.modulo * 100) &&
                              (msg.lparam == 6 || msg.lparam == 7);
            }
        }
    }

    // Each accepted command that awaits its acknowledgement, once written, stays awaited until
    // its 0xC058 came, unless a close cut it off. Looked at once the driver's threads all wait:
    // a frame written and its wait armed are one step of the polling thread.
    std::string ConfereAcks() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (std::none_of(comandos_.begin(), comandos_.end(), [](const ComandoAceito& c) {
                    return c.ack && !c.terminado && !c.fechado;
                })) {
                return "";
            }
        }
        const bool parado = fp_.time.Settle(kAssentaRealMs);
        const auto mensagens = fp_.window.Messages();
        const bool aguarda = d_->espera_ack.AGUARDA_ACK_CMD();
        const int modulo = d_->espera_ack.Modulo();
        std::lock_guard<std::mutex> hold(mu_);
        FimDosAcks(mensagens);
        if (!parado) return "";  // a thread held in a wait of its own: next time
        for (const auto& c : comandos_) {
            if (!c.ack || c.terminado || c.fechado) continue;
            if (c.saiu && !(aguarda && modulo == c.modulo)) {
                return "command " + std::to_string(c.codigo) + " to module " +
                       std::to_string(c.modulo) +
                       " went out and its acknowledgement is no longer awaited, but no 0xC058 "
                       "of its module came";
            }
        }
        return "";
    }
    size_t AcksEmAberto() {
        const auto mensagens = fp_.window.Messages();
        std::lock_guard<std::mutex> hold(mu_);
        FimDosAcks(mensagens);
        size_t n = 0;
        for (const auto& c : comandos_) n += c.ack && !c.terminado && !c.fechado;
        return n;
    }
    std::string AcksSemFim() {
        if (std::string erro = ConfereAcks(); !erro.empty()) return erro;
        std::lock_guard<std::mutex> hold(mu_);
        for (const auto& c : comandos_) {
            if (c.ack && !c.terminado && !c.fechado) {
                return "command " + std::to_string(c.codigo) + " to module " +
                       std::to_string(c.modulo) + " returned 1 and never ended in its 0xC058";
            }
        }
        return "";
    }

    const Build build_;
    std::mutex rng_lock_;
    std::mt19937 rng_;
    std::mutex host_;  // the host's thread: one of its calls at a time
    // Host calls counting what the soak keeps, while which the clock stands.
    std::mutex contas_lock_;
    std::condition_variable contas_fim_;
    int contando_ = 0;  // under contas_lock_
    std::atomic<bool> fim_{false};
    // Another host thread's close and open, and whether its calls have returned.
    std::thread outro_host_;
    std::atomic<bool> outro_feito_{true};
    size_t outros_hosts_ = 0;
    // Under mu_: a run exists (an open returned 1 and no close began since), and the first
    // open that was not refused while one did.
    bool execucao_ = false;
    std::string erro_abertura_;
    std::vector<size_t> aberturas_;           // the write count at each open that started a run
    std::vector<size_t> falhas_na_abertura_;  // and the failure lines of a write then
    std::string erro_comandos_;               // the first run whose commands did not add up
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
    // The records' values as the host is to get them, by module and number (under mu_), and
    // the messages of the records going out, by JEX_BO_BI.
    std::map<std::pair<int, int32_t>, std::map<uint32_t, int32_t>> esperados_;
    std::map<uint32_t, std::map<uint32_t, int32_t>> em_curso_;
    size_t valores_vistos_ = 0;
    // The modules' acknowledgement of a command: its delay in ms, -1 for none (under mu_);
    // both modules silent; the first message of each module not yet taken as a command's end.
    std::map<int, int> atraso_ack_;
    std::atomic<bool> silencio_{false};
    std::atomic<int> argumentos_{0};  // tells each command's arguments from the last ones
    std::map<int, size_t> fim_ack_;
};

// A soak at length: [seed] [steps] from the command line (default 1 and 20000); it tells the
// first check that failed (exit status 1).
template <class Soak>
int SoakLongo(int argc, char** argv) {
    const uint32_t seed = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1;
    const long passos = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
    Soak soak(seed);
    for (long i = 0; i < passos; ++i) {
        const std::string erro = soak.Passo();
        if (!erro.empty()) {
            std::printf("seed %u, %s: %s\n", seed, soak.Relatorio().c_str(), erro.c_str());
            return 1;
        }
    }
    const std::string erro = soak.Final();
    if (!erro.empty()) {
        std::printf("seed %u, end: %s\n", seed, erro.c_str());
        return 1;
    }
    std::printf("seed %u, %ld steps: every check held; %s\n", seed, passos,
                soak.Relatorio().c_str());
    return 0;
}
