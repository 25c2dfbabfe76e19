#pragma once
// Commands a host makes back to back, through the exports, while the polling thread is busy in
// one of its messages (held there, or from inside the window procedure itself), for both
// builds: each accepted command goes out once, in the order it was given; a full queue refuses
// the next one; a close drops what waits and says so.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Vormic.h"
#include "driver.h"
#include "testsupport/fakes.h"
#include "testsupport/scripted_module.h"

namespace sequencias {

// A command frame as "module code fields", its marker bytes left out: "1 11 21".
inline std::string Resumo(const std::string& f) {
    if (f.size() < 5) return f;
    std::string campos;
    for (size_t i = 5; i < f.size() && static_cast<uint8_t>(f[i]) != jex::MARCA_FIM; ++i) {
        if (static_cast<uint8_t>(f[i]) < 0xF0) campos += f[i];
    }
    return std::string(1, f[1]) + " " + f.substr(3, 2) + (campos.empty() ? "" : " " + campos);
}

struct Sequencia {
    const char* nome;
    int modulos;
    // The calls are made inside the window procedure at a fuelling record's last message;
    // else from the host's thread while the polling thread is held in a status message.
    bool no_registro;
    std::function<std::vector<int32_t>(vormic::Driver&)> chamadas;
    std::vector<int32_t> retornos;
    std::vector<std::string> vormic;  // the command frames that go out, by Resumo
    std::vector<std::string> sim;
};

inline void PrintTo(const Sequencia& s, std::ostream* os) {
    *os << s.nome;
}

inline std::vector<Sequencia> Sequencias() {
    using D = vormic::Driver;
    return {
        {"LockPumpsOneToFour",
         1,
         false,
         [](D& d) {
             return std::vector<int32_t>{d.TravaBomba(1, 1, 1), d.TravaBomba(1, 2, 1),
                                         d.TravaBomba(1, 3, 1), d.TravaBomba(1, 4, 1)};
         },
         {1, 1, 1, 1},
         {"1 11 11", "1 11 21", "1 11 31", "1 11 41"},
         {"1 11 11", "1 11 21", "1 11 31", "1 11 41"}},
        {"LastVolumeOfTwoNozzles",
         1,
         false,
         [](D& d) {
             return std::vector<int32_t>{d.ObtemUltimoVolume(1, 1, 1),
                                         d.ObtemUltimoVolume(1, 1, 2)};
         },
         {1, 1},
         {"1 05 11", "1 05 12"},
         {"1 05 11", "1 05 12"}},
        {"PrepaidThenStatus",
         1,
         false,
         [](D& d) {
             return std::vector<int32_t>{d.SetaPrePago(1, 1, 1, 500, 0), d.ObtemStatusBomba(1, 1)};
         },
         {1, 1},
         {"1 09 110005000", "1 13 11"},
         {"1 09 110005000", "1 13 11"}},
        {"LockThenUnlockOnePump",
         1,
         false,
         [](D& d) {
             return std::vector<int32_t>{d.TravaBomba(1, 2, 1), d.DestravaBomba(1, 2, 1)};
         },
         {1, 1},
         {"1 11 21", "1 13 21"},  // the unlock asks for the status first
         {"1 11 21", "1 12 21"}},
        {"SeveralModules",
         3,
         false,
         [](D& d) {
             return std::vector<int32_t>{d.TravaBomba(2, 1, 1), d.ObtemUltimoVolume(3, 4, 4),
                                         d.TravaBomba(1, 3, 2), d.ObtemUltimoVolume(2, 2, 2)};
         },
         {1, 1, 1, 1},
         {"2 11 11", "3 05 44", "1 11 32", "2 05 22"},
         {"2 11 11", "3 05 44", "1 11 32", "2 05 22"}},
        // The record's own total is not yet in the cache: both totals are asked of the module.
        {"TotalsPriceAndStatusInARecordsLastMessage",
         1,
         true,
         [](D& d) {
             return std::vector<int32_t>{d.ObtemTotalizador(1, 2, 3), d.ObtemTotalizador(1, 2, 3),
                                         d.ObtemPrecoPorLitro(1, 2, 3), d.ObtemStatusBomba(1, 2)};
         },
         {1, 1, 1, 1},
         {"1 06 23", "1 06 23", "1 07 23", "1 13 21"},
         {"1 06 23", "1 06 23", "1 07 23", "1 13 21"}},
    };
}

// A driver of either build over scripted modules, on the virtual time.
class Alvo {
  public:
    Alvo(vormic::Driver& d, testsupport::FakePlatform& fp, testsupport::ScriptedModule& modules,
         std::function<std::vector<std::string>()> escritos)
        : d_(d), fp_(fp), modules_(modules), escritos_(std::move(escritos)) {}

    // The command frames written (no poll, no ACK), by Resumo.
    std::vector<std::string> Comandos() {
        std::vector<std::string> out;
        for (const auto& f : escritos_()) {
            if (f.size() > 4 && f.compare(3, 2, "01") != 0 && f.compare(3, 2, "23") != 0)
                out.push_back(Resumo(f));
        }
        return out;
    }
    // Opens the driver; each message is answered with PostRecebido, and the first `gatilho`
    // message runs `na_mensagem` inside the window procedure first.
    bool Abre(int modulos, uint32_t gatilho, std::function<void()> na_mensagem) {
        fp_.window.on_send = [this, gatilho,
                              na_mensagem](const testsupport::CaptureWindow::Message& m) {
            if (m.msg == gatilho && !visto_.exchange(true)) na_mensagem();
            if (m.msg == MM_RESPONDEU_ACK && no_ack_) no_ack_();
            d_.PostRecebido();
            return 0;
        };
        d_.WindowHandle(0x00120034);
        return d_.OpenDevice(modulos) == 1;
    }
    // The polling thread held in its next status message while `chamadas` runs on this thread.
    template <class Chamadas>
    bool ComPollingPreso(int modulos, Chamadas chamadas) {
        if (!Abre(modulos, MM_EVENTO_BOMBA_PRONTA, [this] {
                std::unique_lock<std::mutex> hold(mu_);
                preso_ = true;
                cv_.notify_all();
                cv_.wait(hold, [this] { return solto_; });
            })) {
            return false;
        }
        modules_.QueueAnswer(1, testsupport::ScriptedModule::Status(4, 1, 12));
        const bool ok = fp_.time.RunUntil([this] {
            std::lock_guard<std::mutex> hold(mu_);
            return preso_;
        });
        if (ok) chamadas();
        Solta();
        return ok;
    }
    void Solta() {
        {
            std::lock_guard<std::mutex> hold(mu_);
            solto_ = true;
        }
        cv_.notify_all();
    }
    // Runs the clock until `n` command frames went out, and 3 s more for any that should not.
    std::vector<std::string> EsperaComandos(size_t n) {
        // Each command is a cycle of thread hand-overs: a loaded sanitizer run needs the real
        // time to grow with their number.
        fp_.time.RunUntil([&] { return Comandos().size() >= n; },
                          10000 + 200 * static_cast<int>(n));
        fp_.time.RunFor(3000);
        return Comandos();
    }

    void Roda(const Sequencia& c, const std::vector<std::string>& esperados) {
        std::vector<int32_t> retornos;
        if (c.no_registro) {
            std::atomic<bool> feito{false};
            ASSERT_TRUE(Abre(c.modulos, MM_EVENTO_BOMBA_ABASTECEU, [&] {
                retornos = c.chamadas(d_);
                feito = true;
            }));
            modules_.QueueAnswer(
                1, testsupport::ScriptedModule::MakeRecord(
                       jex::RESP_ABAST_BO, testsupport::ScriptedModule::SampleRecord()));
            ASSERT_TRUE(fp_.time.RunUntil([&] { return feito.load(); }));
        } else {
            ASSERT_TRUE(ComPollingPreso(c.modulos, [&] { retornos = c.chamadas(d_); }));
        }
        EXPECT_EQ(retornos, c.retornos);
        EXPECT_EQ(EsperaComandos(esperados.size()), esperados);
    }

    // 257 commands while the polling thread is held: the last is refused with -16 and one line,
    // and the 256 go out in their order.
    void FilaCheia() {
        std::vector<int32_t> retornos;
        ASSERT_TRUE(ComPollingPreso(1, [&] {
            for (int k = 0; k < 257; ++k) {
                retornos.push_back(d_.SetaPrePago(1, 1 + k % 4, 1 + k / 4 % 4, 1000 + k, 0));
            }
        }));
        std::vector<int32_t> esperados_r(256, 1);
        esperados_r.push_back(VORMIC_RETORNO_FILA_CHEIA);
        EXPECT_EQ(retornos, esperados_r);
        EXPECT_EQ(Conta("EnviaComandoThread - FILA_CMD_CHEIA - RETORNO: -16"), 1u);
        std::vector<std::string> esperados;
        for (int k = 0; k < 256; ++k) {
            esperados.push_back("1 09 " + std::to_string(1 + k % 4) +
                                std::to_string(1 + k / 4 % 4) + "00" + std::to_string(1000 + k) +
                                "0");
        }
        EXPECT_EQ(EsperaComandos(256), esperados);
    }

    // A close from inside the window procedure while commands wait: one line with their
    // number; the host told 0xC058 (lParam 7) for the one that awaited its acknowledgement, once
    // the close let go of its lock, so that it may open again from that message; nothing of
    // them goes out in the next run.
    void FechaComComandos(int32_t configura_bombas) {
        std::atomic<int32_t> reaberto{0};
        std::atomic<bool> feito{false};
        no_ack_ = [&] {
            if (reaberto.load() == 0) reaberto = d_.OpenDevice(2);
        };
        ASSERT_TRUE(Abre(2, MM_EVENTO_BOMBA_PRONTA, [&] {
            EXPECT_EQ(d_.TravaBomba(1, 1, 1), 1);
            EXPECT_EQ(d_.ConfiguraJex(2, configura_bombas, 5, 11), 1);
            EXPECT_EQ(d_.TravaBomba(1, 2, 1), 1);
            EXPECT_EQ(d_.CloseDevice(), 1);
            feito = true;
        }));
        modules_.QueueAnswer(1, testsupport::ScriptedModule::Status(4, 1, 12));
        ASSERT_TRUE(fp_.time.RunUntil([&] { return feito.load(); }));
        EXPECT_EQ(reaberto.load(), 1);
        EXPECT_EQ(Conta("CloseDevice     - COMANDOS_DESCARTADOS: 3"), 1u);
        EXPECT_EQ(Conta("*** ERRO_AO_EXECUTAR_CMD       JEX_BO_BI 200"), 1u);
        std::vector<std::pair<uint32_t, int32_t>> acks;
        for (const auto& m : fp_.window.Messages()) {
            if (m.msg == MM_RESPONDEU_ACK) acks.emplace_back(m.wparam, m.lparam);
        }
        EXPECT_EQ(acks, (std::vector<std::pair<uint32_t, int32_t>>{{200u, 7}}));
        // The new run polls; none of the dropped commands goes out.
        const size_t polls = modules_.Polled().size();
        ASSERT_TRUE(fp_.time.RunUntil([&] { return modules_.Polled().size() >= polls + 4; }));
        EXPECT_EQ(Comandos(), std::vector<std::string>{});
    }

    size_t Conta(const std::string& linha) {
        return fp_.drive.CountLogLine("Vormic", fp_.clock.Now(), linha);
    }

  private:
    vormic::Driver& d_;
    testsupport::FakePlatform& fp_;
    testsupport::ScriptedModule& modules_;
    std::function<std::vector<std::string>()> escritos_;
    std::atomic<bool> visto_{false};
    std::function<void()> no_ack_;  // run at each 0xC058, set before the open
    std::mutex mu_;
    std::condition_variable cv_;
    bool preso_ = false, solto_ = false;
};

}  // namespace sequencias
