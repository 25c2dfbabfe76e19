#pragma once
// The lifecycle soak of the concentrator driver's core, on virtual time over the fakes: a
// seeded walk of host calls (CloseDevice, OpenDevice, SetNumSlaves, PostRecebido, commands,
// from the host's thread, from a second host thread at the same time and from inside the
// window procedure), slaves that turn silent or noisy, resets whose reset server or device
// console is slow, late, out of order or silent, and fuelling records in flight. After every
// step it checks that no D2XX handle was used after its close (the fake D2XX tells), that no
// byte operation met a master whose handle had gone without a reset (the FT_INVALID_HANDLE
// lines), that no reply of the reset server was taken for another request, that every thread
// in a slot is the present run's, that no record reached the host twice, and that the
// commands, given in bursts, each went out at most once and in the host's order for its slave,
// and go out or end in their failure line without delay; at the end the slaves are made
// healthy, every record must have reached the host exactly once, and every command that
// returned 1 must have gone out, or have its failure line, or have been dropped by a close
// (counted from the close's line).
//
// Used by the test program (a few thousand steps) and by qevmaster_lifecycle_soak (any seed
// and step count).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver.h"
#include "testsupport/fakes.h"
#include "testsupport/scripted_slave.h"

namespace soak {

struct Resultado {
    std::vector<std::string> falhas;  // empty when the walk held
    int passos = 0;                   // steps made
    std::map<std::string, int> contagem;
    std::string Resumo() const {
        std::ostringstream o;
        o << "passos " << passos;
        for (const auto& [k, v] : contagem) o << ", " << k << " " << v;
        for (const auto& f : falhas) o << "\n  FALHA: " << f;
        return o.str();
    }
};

class CicloDeVida {
  public:
    static constexpr int kSlaves = 2;
    // The oldest command of the run goes out, or ends in its failure line, within this of its
    // acceptance or of the last command that did.
    static constexpr uint64_t kPrazoComandoMs = 8000;
    static constexpr int kRajadaMax = 8;  // commands given back to back at most

    // An even seed runs the reset server's mode (Windows 7), an odd one the D2XX reset and
    // the device console (Windows XP).
    explicit CicloDeVida(uint32_t semente) : semente_(semente), rng_(semente) {
        fp_.UseVirtualTime();
        fp_.drive.Write("C:\\qevlogx\\keep", "");
        // Five device resets, then the console; its waits 2 s and 3 s.
        fp_.drive.Write("C:\\app\\Tarvo_dll.ini", "050203");
        fp_.system.version = semente % 2 ? plat::WindowsVersion{5, 1, 2600, 2, ""}
                                         : plat::WindowsVersion{6, 1, 7601, 2, ""};
        for (int s = 1; s <= kSlaves; ++s) {
            fp_.ftdi.AddDevice(qev::kSerialMaster[s]);
            slaves_.push_back(std::make_shared<testsupport::ScriptedSlave>(s));
        }
        auto slaves = slaves_;
        fp_.ftdi.SetResponder([slaves](const std::string& serial, const std::string& bytes) {
            const int s = serial[0] - '0';
            return s >= 1 && s <= kSlaves ? slaves[static_cast<size_t>(s - 1)]->OnBytes(bytes)
                                          : std::string();
        });
        fp_.udp.silent_waits = true;
        auto servidor = servidor_;
        // A refusal names its request, so that a reply taken for another request shows.
        fp_.udp.server = [servidor](const std::string& pedido, size_t) {
            std::vector<testsupport::FakeUdp::Reply> r;
            const std::string nok = "NOK " + std::string(pedido.c_str());
            switch (servidor->modo.load()) {
                case 0:
                    r.push_back({"OK"});
                    break;
                case 1:
                    r.push_back({nok});
                    r.back().delay_ms = servidor->atraso.load();
                    break;
                case 2:
                    r.push_back({nok});
                    break;
                case 4:
                    // Out of order: a disable is answered after its wait has run out, an
                    // enable at once, each reply as soon as it is made.
                    r.push_back({nok});
                    if (pedido.rfind("disable", 0) == 0) {
                        r.back().delay_ms = 2500 + servidor->atraso.load();
                    }
                    r.back().overtakes = true;
                    break;
                default:
                    break;  // silent
            }
            return r;
        };
        // The second host thread's call, when it comes as the first one creates a thread; it is
        // under way once it has returned or waits for its turn.
        fp_.sync.on_create_thread = [this] {
            if (tl_hospede_ != 1 || --criacoes_ate_b_ != 0) return;
            b_de_dentro_ = true;
            IniciaB();
            if (!testsupport::WaitOn(&fp_.time, b_mu_, b_cv_, static_cast<int>(kPrazoHostMs),
                                     [&] { return b_esperando_ || b_fim_; })) {
                Falha("a chamada da segunda thread não andou");
            }
        };
        fp_.sync.on_condition_wait = [this] {
            if (tl_hospede_ != 2) return;
            {
                std::lock_guard<std::mutex> hold(b_mu_);
                b_esperando_ = true;
            }
            b_cv_.notify_all();
        };
        fp_.window.on_send = [this](const testsupport::CaptureWindow::Message& m) {
            return Janela(m);
        };
        d_ = std::make_unique<qev::Driver>(fp_.Get());
        d_->polling.DefineTipoMsgAbast('1');
        d_->WindowHandle(0x00120034);
    }

    ~CicloDeVida() {
        // Threads a close let go end within their bounded waits.
        d_->CloseDevice();
        fp_.time.RunFor(30000);
        d_.reset();
    }

    Resultado Executa(int passos) {
        Resultado r;
        for (int i = 0; i < passos && falhas_.empty(); ++i) {
            Passo(r);
            r.passos = i + 1;
            Verifica(false);
        }
        if (falhas_.empty()) Escoa();
        r.contagem = contagem_;
        std::lock_guard<std::mutex> hold(mu_);
        r.falhas = falhas_;
        return r;
    }

  private:
    struct Servidor {
        // 0 OK, 1 NOK late, 2 NOK, 3 silent, 4 NOK late and at once, out of order
        std::atomic<int> modo{0};
        std::atomic<uint32_t> atraso{0};
    };
    struct Comando {
        int id;  // the price it sets: each command its own
        int slave;
        uint64_t aceito_ms;
        // The run whose queue took it; 0 when a close and a start came during the call, so
        // that it may be in either run's.
        uint32_t execucao;
    };
    enum class NaJanela { Nada, Comando, Fecha, Reabre };
    static constexpr uint64_t kPrazoHostMs = 5000;  // real time a host's open may take
    // The host calls that race: the first thread's and the second's.
    enum class ChamadaA { SetNumSlaves, AbreEInicia };
    enum class ChamadaB { CloseDevice, OpenDevice, SetNumSlaves };
    // The host thread a call runs on: 1 the first, 2 the second of a race, 0 any other.
    static inline thread_local int tl_hospede_ = 0;

    int Sorteia(int lo, int hi) {
        std::lock_guard<std::mutex> hold(rng_mu_);
        return std::uniform_int_distribution<int>(lo, hi)(rng_);
    }
    void Conta(const std::string& o) {
        std::lock_guard<std::mutex> hold(mu_);
        ++contagem_[o];
    }
    void Falha(const std::string& f) {
        std::lock_guard<std::mutex> hold(mu_);
        falhas_.push_back("semente " + std::to_string(semente_) + ", " +
                          std::to_string(fp_.clock.MonotonicMs()) + " ms: " + f);
    }

    // The second thread's call, started now.
    void IniciaB() {
        b_ = std::async(std::launch::async, [this] {
            tl_hospede_ = 2;
            switch (chamada_b_) {
                case ChamadaB::CloseDevice:
                    FechaDriver();
                    break;
                case ChamadaB::OpenDevice:
                    d_->OpenDevice(b_arg_);
                    break;
                case ChamadaB::SetNumSlaves:
                    d_->SetNumSlaves(b_arg_);
                    break;
            }
            {
                std::lock_guard<std::mutex> hold(b_mu_);
                b_fim_ = true;
            }
            b_cv_.notify_all();
            fp_.time.Notify();
        });
    }

    // Two host threads call at the same time: the first starts the driver (an open and a
    // start, or a start), the second closes, opens or starts it, either at once or as the
    // first one's start creates its polling thread or its reset thread. A close that comes
    // inside a start leaves the driver closed: the two are each one step.
    void Corrida() {
        const ChamadaA a = Sorteia(0, 1) ? ChamadaA::AbreEInicia : ChamadaA::SetNumSlaves;
        const int b = Sorteia(0, 9);
        chamada_b_ = b < 6   ? ChamadaB::CloseDevice
                     : b < 8 ? ChamadaB::OpenDevice
                             : ChamadaB::SetNumSlaves;
        b_arg_ = Sorteia(1, kSlaves);
        const int m = Sorteia(1, kSlaves), n = Sorteia(1, kSlaves);
        const int quando = Sorteia(0, 2);  // 0: at once, 1 or 2: at that thread creation
        Conta("corrida de duas threads");
        {
            std::lock_guard<std::mutex> hold(b_mu_);
            b_esperando_ = b_fim_ = false;
        }
        b_ = {};
        b_de_dentro_ = false;
        const int janelas = janelas_.load();
        std::promise<void> vai;
        auto juntas = vai.get_future().share();
        auto primeira = std::async(std::launch::async, [&, juntas] {
            tl_hospede_ = 1;
            juntas.wait();
            if (a == ChamadaA::AbreEInicia) d_->OpenDevice(m);
            d_->SetNumSlaves(n);
            tl_hospede_ = 0;
        });
        criacoes_ate_b_ = quando;
        if (quando == 0) IniciaB();
        vai.set_value();
        const auto prazo = std::chrono::milliseconds(kPrazoHostMs);
        const bool a_voltou = primeira.wait_for(prazo) == std::future_status::ready;
        if (!b_.valid()) IniciaB();  // the start created no thread
        if (!a_voltou || b_.wait_for(prazo) != std::future_status::ready) {
            Falha("uma chamada de uma das duas threads não voltou");
            fp_.time.RunFor(30000);
        }
        primeira.get();
        b_.get();
        // Unless the window procedure acted meanwhile, a close made inside the start leaves
        // no polling thread behind.
        if (b_de_dentro_ && chamada_b_ == ChamadaB::CloseDevice && janelas_.load() == janelas &&
            janela_ativa_.load() == 0) {
            std::lock_guard<std::mutex> hold(d_->handles_lock);
            if (d_->HThread) Falha("um CloseDevice feito durante o início deixou a thread rodando");
        }
    }

    // The host's window procedure, on the polling thread.
    int32_t Janela(const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA || m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL_OFF) {
            std::lock_guard<std::mutex> hold(mu_);
            if (++entregues_[m.lparam] > 1) {
                falhas_.push_back("semente " + std::to_string(semente_) + ": o registro de total " +
                                  std::to_string(m.lparam) + " chegou duas vezes");
            }
        }
        if (m.posted) return 0;
        const NaJanela acao = na_janela_.exchange(NaJanela::Nada);
        switch (acao) {
            case NaJanela::Comando:
                Comanda("janela");
                break;
            case NaJanela::Fecha:
                ++janelas_, ++janela_ativa_;
                Conta("CloseDevice na janela");
                FechaDriver();
                --janela_ativa_;
                break;
            case NaJanela::Reabre:
                ++janelas_, ++janela_ativa_;
                Conta("reabertura na janela");
                FechaDriver();
                Abre(Sorteia(1, kSlaves), false);
                d_->SetNumSlaves(Sorteia(1, kSlaves));
                --janela_ativa_;
                break;
            case NaJanela::Nada:
                break;
        }
        if (posta_.load()) d_->PostRecebido();
        return 0;
    }

    void FechaDriver() { d_->CloseDevice(); }
    // The host's open from the test's thread waits for nothing on the driver's threads:
    // one that does not return in real time holds up the host.
    void Abre(int m, bool do_host = true) {
        if (!do_host) {
            d_->OpenDevice(m);
            return;
        }
        auto aberto = std::async(std::launch::async, [this, m] { return d_->OpenDevice(m); });
        if (aberto.wait_for(std::chrono::milliseconds(kPrazoHostMs)) != std::future_status::ready) {
            Falha("OpenDevice esperou por uma thread do driver");
            fp_.time.RunFor(30000);  // what it waits for ends, and the call with it
        }
        aberto.get();
    }
    // A burst of price changes, each carrying its own number as the price, given back to back
    // (the window procedure's burst runs on the polling thread, so the thread takes none of it
    // before the last).
    void Comanda(const char* de) {
        const int n = Sorteia(1, kRajadaMax);
        for (int i = 0; i < n && proximo_id_ <= 999999; ++i) {
            const int s = Sorteia(1, kSlaves), p = Sorteia(1, 16), bico = Sorteia(1, 4);
            // One burst at a time, so that the order of acceptance is the order recorded.
            std::lock_guard<std::mutex> hold(comando_mu_);
            const int id = proximo_id_++;
            const uint32_t antes = d_->NumeroExecucao();
            if (d_->TrocaPreco(s, p, bico, id, 1) != 1) continue;
            const uint32_t depois = d_->NumeroExecucao();
            Conta(std::string("comando aceito ") + de);
            // Only a run whose thread exists takes a command: a call that began or ended
            // between runs names the one it met.
            const uint32_t execucao = antes == depois || depois == 0 ? antes
                                      : antes == 0                   ? depois
                                                                     : 0;
            std::lock_guard<std::mutex> hold_estado(mu_);
            ++aceitos_;
            aceitos_ids_.insert(id);
            pendentes_.push_back(Comando{id, s, fp_.clock.MonotonicMs(), execucao});
        }
    }

    void Registro(int s) {
        testsupport::ScriptedSlave::Fuelling f;
        f.pump = Sorteia(1, 16);
        f.nozzle = Sorteia(1, 4);
        f.value = Sorteia(1, 99999);
        f.total = ++ultimo_total_;  // each record its own total, growing on every nozzle
        f.price = 4000 + f.pump;
        f.off = Sorteia(0, 3) == 0;
        slaves_[static_cast<size_t>(s - 1)]->QueueAnswer(
            testsupport::ScriptedSlave::FuellingBody(f));
        std::lock_guard<std::mutex> hold(mu_);
        esperados_.push_back(static_cast<int32_t>(f.total * 10 + (f.total_dec - '0')));
    }

    void Passo(Resultado&) {
        const int r = Sorteia(0, 99);
        if (r < 5) {
            Conta("CloseDevice");
            FechaDriver();
        } else if (r < 13) {
            Conta("OpenDevice");
            Abre(Sorteia(1, kSlaves));
        } else if (r < 18) {
            Conta("SetNumSlaves");
            d_->SetNumSlaves(Sorteia(1, kSlaves));
        } else if (r < 24) {
            Conta("reabertura");
            FechaDriver();
            Abre(Sorteia(1, kSlaves));
            if (Sorteia(0, 1)) Abre(Sorteia(1, kSlaves));
            d_->SetNumSlaves(Sorteia(1, kSlaves));
        } else if (r < 30) {
            d_->PostRecebido();
            posta_ = Sorteia(0, 3) != 0;
        } else if (r < 38) {
            Comanda("host");
        } else if (r < 45) {
            auto& slave = *slaves_[static_cast<size_t>(Sorteia(0, kSlaves - 1))];
            const int modo = Sorteia(0, 2);
            slave.SetSilent(modo == 1);
            testsupport::ScriptedSlave::FaultRates rates;
            if (modo == 2) {
                // No damaged bytes: a damaged fuelling answer may be patched from another
                // answer kept for its pump, as the receiver does by design; the end-to-end
                // soak covers that with records made for it.
                rates.drop = 6, rates.noise = 4, rates.lose_ack = 6;
                rates.seed = static_cast<uint32_t>(Sorteia(1, 1 << 30));
            }
            slave.SetFaultRates(rates);
            Conta(modo == 0 ? "slave sadia" : modo == 1 ? "slave muda" : "slave ruidosa");
            // A damaged answer that could not be repaired: the next device reset of its
            // master runs the device console.
            if (modo == 2 && Sorteia(0, 1)) {
                d_->polling.DefineNumContaReset(Sorteia(1, kSlaves),
                                                d_->MAXRESET_MASTER.load() + 1);
            }
        } else if (r < 50) {
            servidor_->modo = std::min(Sorteia(0, 5), 4);  // out of order: 2 in 6
            servidor_->atraso = static_cast<uint32_t>(Sorteia(500, 4500));
            const int console = Sorteia(0, 2);
            fp_.processes.run_ms = console == 0 ? 0 : console == 1 ? 1500 : 6000;
        } else if (r < 58) {
            Registro(Sorteia(1, kSlaves));
        } else if (r < 64) {
            const int a = Sorteia(0, 9);
            na_janela_ = a < 6 ? NaJanela::Comando : a < 8 ? NaJanela::Fecha : NaJanela::Reabre;
        } else if (r < 70) {
            Corrida();
        } else {
            if (!fp_.time.RunFor(static_cast<uint64_t>(Sorteia(20, 4000)), 20000)) {
                Falha("as threads do driver não pararam numa espera (bloqueio?)");
            }
        }
    }

    // The day log's Windows path.
    std::string NomeDoLog() {
        const plat::LocalTime dia = fp_.clock.Now();
        char nome[64];
        std::snprintf(nome, sizeof nome, "C:\\qevlogx\\qevlog_QevMaster_%02d%02d%02d.txt", dia.day,
                      dia.month, dia.year % 100);
        return nome;
    }
    // The log lines written since the last look (at a day's change, the rest of the day
    // before first).
    std::vector<std::string> LinhasNovas() {
        std::vector<std::string> linhas;
        const std::string nome = NomeDoLog();
        if (!nome_lido_.empty() && nome_lido_ != nome) {
            LeLinhas(nome_lido_, linhas);
            lido_ = 0;
        }
        nome_lido_ = nome;
        LeLinhas(nome, linhas);
        return linhas;
    }
    void LeLinhas(const std::string& nome, std::vector<std::string>& linhas) {
        std::ifstream in(fp_.drive.Host(nome), std::ios::binary);
        if (!in) return;
        in.seekg(static_cast<std::streamoff>(lido_));
        std::string resto((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = 0;
        for (;;) {
            const size_t fim = resto.find("\r\n", at);
            if (fim == std::string::npos) break;
            linhas.push_back(fim - at >= 13 ? resto.substr(at + 13, fim - at - 13) : "");
            at = fim + 2;
        }
        lido_ += at;
    }

    // The commands that went out since the last look: each once, in the host's order for its
    // slave. Called with mu_ held.
    void ComandosNaLinha(const std::vector<std::pair<std::string, std::string>>& escritas) {
        for (; escritas_vistas_ < escritas.size(); ++escritas_vistas_) {
            const auto& [serial, bytes] = escritas[escritas_vistas_];
            if (bytes.size() < 11 || bytes.compare(0, 3,
                                                   "\x02"
                                                   "02") != 0)
                continue;
            const int s = serial[0] - '0';
            const int id = std::atoi(bytes.substr(5, 6).c_str());
            if (!aceitos_ids_.count(id) || !na_linha_.insert(id).second) {
                falhas_.push_back("semente " + std::to_string(semente_) + ": o comando " +
                                  std::to_string(id) +
                                  " foi à linha sem ter sido aceito, ou pela segunda vez");
            } else if (id < ultimo_na_linha_[s]) {
                falhas_.push_back("semente " + std::to_string(semente_) + ": o comando " +
                                  std::to_string(id) + " passou à frente do " +
                                  std::to_string(ultimo_na_linha_[s]) + " na slave " +
                                  std::to_string(s));
            }
            ultimo_na_linha_[s] = std::max(ultimo_na_linha_[s], id);
            ++contagem_["comando na linha"];
            for (auto it = pendentes_.begin(); it != pendentes_.end(); ++it) {
                if (it->id == id) {
                    pendentes_.erase(it);
                    break;
                }
            }
            progresso_ms_ = fp_.clock.MonotonicMs();
        }
    }
    // A failure line of a command for slave s: the oldest of those waiting for s, of the
    // present run when it has one. Called with mu_ held.
    void ComandoComFalha(int s) {
        ++falhos_;
        ++contagem_["comando com linha de falha"];
        progresso_ms_ = fp_.clock.MonotonicMs();
        const uint32_t atual = d_->NumeroExecucao();
        for (bool so_atual : {true, false}) {
            for (auto it = pendentes_.begin(); it != pendentes_.end(); ++it) {
                if (it->slave == s && (!so_atual || it->execucao == atual)) {
                    pendentes_.erase(it);
                    return;
                }
            }
        }
    }
    // A close dropped n commands: the newest of the oldest run that has any waiting (a later
    // run's come after them all). Called with mu_ held.
    void ComandosDescartados(int n) {
        descartados_ += n;
        contagem_["comandos descartados"] += n;
        uint32_t run = UINT32_MAX;
        for (const auto& c : pendentes_) {
            if (c.execucao != 0) run = std::min(run, c.execucao);
        }
        for (auto it = pendentes_.end(); n > 0 && it != pendentes_.begin();) {
            --it;
            if (it->execucao <= run) {
                it = pendentes_.erase(it);
                --n;
            }
        }
    }

    void Verifica(bool fim) {
        if (fp_.ftdi.UsesAfterClose() != 0) Falha("um handle D2XX foi usado depois de fechado");
        bool main_alheia = false, reset_alheia = false;
        {
            std::lock_guard<std::mutex> hold(d_->handles_lock);
            const uint32_t atual = d_->NumeroExecucao();
            main_alheia = d_->HThread && !(d_->main_ctx && d_->main_ctx->execucao == atual);
            reset_alheia = d_->HThreadAux && !(d_->reset_ctx && d_->reset_ctx->execucao == atual);
        }
        if (main_alheia) Falha("a thread de polling no slot não é da execução atual");
        if (reset_alheia) Falha("a thread de reset no slot não é da execução atual");
        // The lines first: a command's failure line follows the writes of those before it.
        const auto novas = LinhasNovas();
        const auto escritas = fp_.ftdi.WriteLog();
        std::lock_guard<std::mutex> hold(mu_);
        ComandosNaLinha(escritas);
        for (const std::string& l : novas) {
            static const std::string kPedidos[] = {
                "ThreadResetControl - SOLCITANDO_DISABLE_QEVMASTER ",
                "ThreadResetControl - SOLCITOU_ENABLE_QEVMASTER "};
            static const std::string kRecusa =
                "EnviaDadosSocket - COMANDO N\xC3O EXECUTADO NO SERVIDOR - Retorno: NOK ";
            static const char* const kPadrao[] = {"", "*VID_0124*PID_1603", "*VID_0124*PID_1703"};
            for (int v = 0; v < 2; ++v) {
                if (l.rfind(kPedidos[v], 0) != 0) continue;
                const int m = std::atoi(l.c_str() + kPedidos[v].size());
                if (m >= 1 && m <= kSlaves)
                    pedido_ = (v ? "enable  " : "disable ") + std::string(kPadrao[m]);
            }
            if (l.rfind(kRecusa, 0) == 0 && l.substr(kRecusa.size()) != pedido_) {
                falhas_.push_back("semente " + std::to_string(semente_) + ": a resposta '" +
                                  l.substr(kRecusa.size()) + "' tomada pelo pedido '" + pedido_ +
                                  "'");
            }
            for (const char* marco :
                 {"ThreadResetControl - OPEN_OK_QEVMASTER", "DESABILITANDO MASTER",
                  "CloseDevice - SAIDA_EVENT_RESET_OCORREU_TIMEOUT_THREAD_RESET",
                  "EnviaDadosSocket - ERRO AO RECEBER", "EnviaDadosSocket - REINICIOU_SOCKET",
                  "ERRO RECEBEU BYTE NAO ASC"}) {
                if (l.rfind(marco, 0) == 0) ++contagem_[marco];
            }
            const bool byte_op = l.rfind("ERRO READ_QEV_MASTER_CARAC", 0) == 0 ||
                                 l.rfind("ERRO WRITE_QEVMASTER", 0) == 0 ||
                                 l.rfind("ERRO FT_GET_QUEUE_STATUS(LIMPA_BUFFER)", 0) == 0 ||
                                 l.rfind("ERRO FT_READ (LIMPA_BUFFER)", 0) == 0 ||
                                 l.rfind("WRITEQEVMASTER", 0) == 0 || l.rfind("STATUS_BUF", 0) == 0;
            recentes_.push_back(l);
            if (recentes_.size() > 150) recentes_.pop_front();
            if (byte_op && l.find("FT_INVALID_HANDLE") != std::string::npos) {
                falhas_.push_back("semente " + std::to_string(semente_) +
                                  ": master sem handle fora de um reset: " + l);
            }
            static const std::string kEnvio = "ERRO ENVIA_CMD_PARA_QEVSLAVE ";
            static const std::string kReset = "ThreadMain - CMD_QEV_MASTER ";
            static const std::string kDescarte = "CloseDevice - COMANDOS DESCARTADOS: ";
            if (l.rfind(kEnvio, 0) == 0) ComandoComFalha(std::atoi(l.c_str() + kEnvio.size()));
            if (l.rfind(kReset, 0) == 0 && l.find(" - RESET_EM_CURSO") != std::string::npos) {
                ComandoComFalha(std::atoi(l.c_str() + kReset.size()));
            }
            if (l.rfind(kDescarte, 0) == 0) {
                ComandosDescartados(std::atoi(l.c_str() + kDescarte.size()));
            }
        }
        if (!falhas_.empty() && !mostrou_ && std::getenv("QEV_LIFECYCLE_SOAK_LOG")) {
            mostrou_ = true;
            for (const auto& r : recentes_) std::fprintf(stderr, "  | %s\n", r.c_str());
        }
        const long contados = static_cast<long>(na_linha_.size()) + falhos_ + descartados_;
        if (contados > aceitos_) {
            falhas_.push_back("semente " + std::to_string(semente_) + ": " +
                              std::to_string(contados) + " comandos contados na linha, com " +
                              "linha de falha ou descartados, de " + std::to_string(aceitos_) +
                              " aceitos");
        }
        // The oldest command of the run that still waits is not held up: the thread takes one
        // per cycle.
        const uint32_t atual = d_->NumeroExecucao();
        for (const auto& c : pendentes_) {
            if (c.execucao != atual || atual == 0) continue;
            if (fp_.clock.MonotonicMs() - std::max(c.aceito_ms, progresso_ms_) > kPrazoComandoMs) {
                falhas_.push_back("semente " + std::to_string(semente_) + ": o comando " +
                                  std::to_string(c.id) + " para a slave " +
                                  std::to_string(c.slave) +
                                  " não foi à linha nem tem linha de falha");
                progresso_ms_ = fp_.clock.MonotonicMs();
            }
            break;
        }
        if (fim) {
            if (contados != aceitos_) {
                falhas_.push_back("semente " + std::to_string(semente_) + ": de " +
                                  std::to_string(aceitos_) + " comandos aceitos, " +
                                  std::to_string(na_linha_.size()) + " foram à linha, " +
                                  std::to_string(falhos_) + " têm linha de falha e " +
                                  std::to_string(descartados_) + " foram descartados");
            }
            contagem_["registros"] = static_cast<int>(esperados_.size());
            for (int32_t total : esperados_) {
                if (entregues_[total] != 1 && std::getenv("QEV_LIFECYCLE_SOAK_LOG")) {
                    int vistas = 0;
                    for (const auto& m : fp_.window.Messages()) vistas += m.lparam == total;
                    std::fprintf(stderr, "total %d: %d messages in the window\n", total, vistas);
                }
                if (entregues_[total] != 1) {
                    falhas_.push_back("semente " + std::to_string(semente_) +
                                      ": o registro de total " + std::to_string(total) +
                                      " chegou " + std::to_string(entregues_[total]) + " vezes");
                }
            }
        }
    }

    // Healthy slaves, a prompt reset server and console, both masters polled: every record
    // held goes out.
    void Escoa() {
        na_janela_ = NaJanela::Nada;
        posta_ = true;
        servidor_->modo = 0;
        fp_.processes.run_ms = 0;
        for (auto& s : slaves_) {
            s->SetSilent(false);
            s->SetFaultRates({});
        }
        FechaDriver();
        for (int m = 1; m <= kSlaves; ++m) Abre(m);
        d_->SetNumSlaves(kSlaves);
        d_->PostRecebido();
        const bool vazio = fp_.time.RunUntil(
            [&] {
                for (auto& s : slaves_) {
                    if (s->Holding() != 0) return false;
                }
                std::lock_guard<std::mutex> hold(mu_);
                for (int32_t total : esperados_) {
                    if (entregues_[total] == 0) return false;
                }
                return true;
            },
            60000);
        if (!vazio) Falha("os registros retidos não foram todos entregues");
        if (!vazio && std::getenv("QEV_LIFECYCLE_SOAK_LOG")) {
            // The whole day log, beside the program, for a look at what went before.
            std::ofstream("qev-lifecycle-soak.log") << fp_.drive.Read(NomeDoLog());
        }
        fp_.time.RunFor(2000);
        Verifica(true);
    }

    const uint32_t semente_;
    testsupport::FakePlatform fp_;
    std::vector<std::shared_ptr<testsupport::ScriptedSlave>> slaves_;
    std::shared_ptr<Servidor> servidor_ = std::make_shared<Servidor>();
    std::mutex rng_mu_;
    std::mt19937 rng_;
    std::atomic<NaJanela> na_janela_{NaJanela::Nada};
    // Closes and restarts made from the window procedure: started, and in course.
    std::atomic<int> janelas_{0}, janela_ativa_{0};
    // The second host thread of a race: its call, its argument, and when it comes.
    ChamadaB chamada_b_ = ChamadaB::CloseDevice;
    int b_arg_ = 1;
    std::atomic<int> criacoes_ate_b_{0};    // counted down by the first thread's creations
    std::atomic<bool> b_de_dentro_{false};  // it came from inside the first one's start
    std::future<void> b_;
    std::mutex b_mu_;
    std::condition_variable b_cv_;
    bool b_esperando_ = false;  // guarded by b_mu_: it waits for its turn
    bool b_fim_ = false;        // guarded by b_mu_
    std::atomic<bool> posta_{true};
    std::mutex comando_mu_;  // one command export at a time
    std::mutex mu_;
    std::map<std::string, int> contagem_;  // guarded by mu_
    std::vector<std::string> falhas_;      // guarded by mu_
    std::map<int32_t, int> entregues_;     // guarded by mu_: TOTAL messages by value
    std::vector<int32_t> esperados_;       // guarded by mu_
    // The commands: accepted and not yet seen to end, oldest first; those that went out; the
    // highest number that went out to each slave; the counts.
    std::deque<Comando> pendentes_;                    // guarded by mu_
    std::set<int> aceitos_ids_;                        // guarded by mu_
    std::set<int> na_linha_;                           // guarded by mu_
    std::map<int, int> ultimo_na_linha_;               // guarded by mu_
    long aceitos_ = 0, falhos_ = 0, descartados_ = 0;  // guarded by mu_
    uint64_t progresso_ms_ = 0;         // guarded by mu_: the last command seen to end
    size_t escritas_vistas_ = 0;        // guarded by mu_
    int proximo_id_ = 1;                // guarded by comando_mu_
    std::string nome_lido_;             // the day log read last
    std::deque<std::string> recentes_;  // the last lines read, shown on a failure
    bool mostrou_ = false;
    std::string pedido_;  // guarded by mu_: the request last logged
    long ultimo_total_ = 1000;
    size_t lido_ = 0;
    std::unique_ptr<qev::Driver> d_;
};

}  // namespace soak
