#pragma once
// The lifecycle soak of the concentrator driver's core, on virtual time over the fakes: a
// seeded walk of host calls (CloseDevice, OpenDevice, SetNumSlaves, PostRecebido, commands,
// from the host's thread, from a second host thread at the same time and from inside the
// window procedure), slaves that turn silent or noisy, resets whose reset server or device
// console is slow, late, out of order or silent, and fuelling records in flight. After every
// step it checks that no D2XX handle was used after its close (the fake D2XX tells), that no
// byte operation met a master whose handle had gone without a reset (the FT_INVALID_HANDLE
// lines), that no reply of the reset server was taken for another request, that every thread
// in a slot is the present run's, that no record reached the host twice, and that every
// command that returned 1 reached the line or has its failure line; at the end the slaves are
// made healthy and every record must have reached the host exactly once.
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
#include <optional>
#include <random>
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
    static constexpr uint64_t kPrazoComandoMs = 8000;  // a command is taken within this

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
        int slave;
        std::string inicio;  // the frame's first bytes on the line
        uint64_t aceito_ms;
        size_t escritas;    // writes seen at its acceptance
        uint32_t execucao;  // the run that took it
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
    void Comanda(const char* de) {
        const int s = Sorteia(1, kSlaves), p = Sorteia(1, 16), n = Sorteia(1, 4);
        const size_t escritas = fp_.ftdi.WriteLog().size();
        std::lock_guard<std::mutex> hold(comando_mu_);
        const uint32_t execucao = d_->NumeroExecucao();
        if (d_->AutorizacaAbastecimento(s, p, n) != 1) return;
        Conta(std::string("comando aceito ") + de);
        std::lock_guard<std::mutex> hold_estado(mu_);
        // One command waits at a time: a newer one replaces it. One that a run took while
        // another host thread closed it may have gone with it: it is not followed.
        pendente_.reset();
        if (d_->NumeroExecucao() != execucao) return;
        pendente_ = Comando{s,
                            std::string("\x02") + "05" + testsupport::ScriptedSlave::PumpChar(p) +
                                static_cast<char>('0' + n),
                            fp_.clock.MonotonicMs(), escritas, execucao};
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
    // The log lines written since the last look.
    std::vector<std::string> LinhasNovas() {
        const auto p = fp_.drive.Host(NomeDoLog());
        std::ifstream in(p, std::ios::binary);
        std::vector<std::string> linhas;
        if (!in) return linhas;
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
        return linhas;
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
        const auto escritas = fp_.ftdi.WriteLog();
        std::lock_guard<std::mutex> hold(mu_);
        for (const std::string& l : LinhasNovas()) {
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
            if (pendente_ &&
                (l == "ERRO ENVIA_CMD_PARA_QEVSLAVE " + std::to_string(pendente_->slave) ||
                 l == "ThreadMain - CMD_QEV_MASTER " + std::to_string(pendente_->slave) +
                          " - RESET_EM_CURSO")) {
                ++contagem_["comando com linha de falha"];
                pendente_.reset();
            }
        }
        if (!falhas_.empty() && !mostrou_ && std::getenv("QEV_LIFECYCLE_SOAK_LOG")) {
            mostrou_ = true;
            for (const auto& r : recentes_) std::fprintf(stderr, "  | %s\n", r.c_str());
        }
        if (pendente_) {
            for (size_t i = pendente_->escritas; i < escritas.size(); ++i) {
                if (escritas[i].first == qev::kSerialMaster[pendente_->slave] &&
                    escritas[i].second.compare(0, pendente_->inicio.size(), pendente_->inicio) ==
                        0) {
                    ++contagem_["comando na linha"];
                    pendente_.reset();
                    break;
                }
            }
        }
        // A close that ended the command's run took it away with it.
        if (pendente_ && pendente_->execucao != d_->NumeroExecucao()) pendente_.reset();
        if (pendente_ && fp_.clock.MonotonicMs() - pendente_->aceito_ms > kPrazoComandoMs) {
            falhas_.push_back("semente " + std::to_string(semente_) +
                              ": um comando aceito não chegou à linha nem tem linha de falha");
            pendente_.reset();
        }
        if (fim) {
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
    std::mutex comando_mu_;  // one command export at a time, so that the newest is known
    std::mutex mu_;
    std::map<std::string, int> contagem_;  // guarded by mu_
    std::vector<std::string> falhas_;      // guarded by mu_
    std::map<int32_t, int> entregues_;     // guarded by mu_: TOTAL messages by value
    std::vector<int32_t> esperados_;       // guarded by mu_
    std::optional<Comando> pendente_;      // guarded by mu_
    std::deque<std::string> recentes_;     // the last lines read, shown on a failure
    bool mostrou_ = false;
    std::string pedido_;  // guarded by mu_: the request last logged
    long ultimo_total_ = 1000;
    size_t lido_ = 0;
    std::unique_ptr<qev::Driver> d_;
};

}  // namespace soak
