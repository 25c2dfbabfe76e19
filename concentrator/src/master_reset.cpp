// The master reset: the hand-over, the reset thread ThreadResetControl and the device console.
#include <string>

#include "common/status_ft.h"
#include "driver.h"

namespace qev {

namespace {

// The USB ids of masters 1-4.
const char* const kPadraoMaster[5] = {"", "*VID_0124*PID_1603", "*VID_0124*PID_1703",
                                      "*VID_0124*PID_1803", "*VID_0124*PID_1903"};

}  // namespace

void Driver::QevMasterReset(int m, MainThreadCtx& ctx) {
    Log("QevMasterReset - INICIO RESET QEVMASTER " + Num(m));
    if (ctx.FLAG_TERMINAR_THREAD.load()) {
        Log("QevMasterReset - SOLICITADO_TERMINAR_THREAD");
        return;
    }
    std::shared_ptr<ResetThreadCtx> reset;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        // Only this run's own reset thread: one of a later run is not this thread's to use.
        if (HThreadAux && reset_ctx && reset_ctx->execucao == ctx.execucao) reset = reset_ctx;
    }
    if (!reset) {
        Log("*** ResetQevMaster - ERRO THREAD RESET - HThreadAux -> INVALID_HANDLE_VALUE");
        return;
    }
    const uint32_t agora = static_cast<uint32_t>(P.clock->MonotonicMs());
    switch (pedido_reset.Decide(agora, !pedido_reset.Ocupado(), true)) {
        case PedidoReset::Passo::Entregar:
            pedido_reset.Entrega(m, agora);
            link.MarcaReset(m, ctx.execucao);
            Log("QevMasterReset - SETOU_EVENTO_RESET");
            reset->hEventoReset->Set();
            break;
        case PedidoReset::Passo::Soltar:
            // The request counts as stuck: the next failure hands a new one over.
            reset->hEventoReset->Reset();
            pedido_reset.Libera();
            Log("*** ResetQevMaster - ERRO_TIME_OUT_EVENTO_RESET - RESETADO_EVENTO_RESET");
            break;
        case PedidoReset::Passo::InformarOcupada:
            Log("QevMasterReset - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP");
            break;
        case PedidoReset::Passo::Nada:
            break;
    }
}

void Driver::ThreadResetControl(std::shared_ptr<ResetThreadCtx> ctx) {
    static const TextosThreadReset kTextos = {
        "ThreadResetControl - THREAD_RESET_INICIADA",
        "ThreadResetControl - SOLICITADO_TERMINAR_THREAD_MAIN",
        "ThreadResetControl - THREAD_RESET_FINALIZADA",
    };
    ExecutaThreadReset(
        pedido_reset, *ctx, [this] { return TerminarSolicitado(); },
        [&] {
            const int m = pedido_reset.Master();
            if (m < 1 || m > MasterLink::kMasters || !link.Aberto(m)) return false;
            ResetaMaster(m, *ctx);
            return true;
        },
        log, *P.sync, kTextos);
}

void Driver::ResetaMaster(int m, ResetThreadCtx& ctx) {
    // Every step on the master and its counters is this run's only: a thread that a close
    // let go finds the master closed, or another run's, and leaves it alone.
    const uint32_t run = ctx.execucao;
    // A master whose handle an earlier reset closed gets the lines of a closed handle.
    const auto fecha = [&] {
        const plat::FtStatus st = link.FechaParaReset(m, run);
        Log(std::string(st == plat::FT_OK ? "ThreadResetControl - FT_CLOSE: "
                                          : "ThreadResetControl - ERRO FT_CLOSE: ") +
            TextoStatusFt(st));
    };
    const std::string padrao = kPadraoMaster[m];
    if (win_major.load() > 5) {
        Log("ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_SEVEN");
        fecha();
        Log("ThreadResetControl - SOLICITANDO_RESET_DEV_CON QevMaster " + Num(m));
        Log("ThreadResetControl - SOLCITANDO_DISABLE_QEVMASTER " + Num(m));
        servidor_reset.EnviaDadosSocket("disable " + padrao, ctx.parar, run);
        Log("ThreadResetControl - SOLCITOU_ENABLE_QEVMASTER " + Num(m));
        servidor_reset.EnviaDadosSocket("enable  " + padrao, ctx.parar, run);
        Log("ThreadResetControl - FIM RESET QEVMASTER " + Num(m) + "- MODO_WIN_SEVEN");
    } else {
        Log("ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_XP");
        Log("ThreadResetControl - SOLICITANDO_FT_RESET_DEVICE");
        const plat::FtStatus st = link.ResetaDispositivo(m, run);
        Log(std::string(st == plat::FT_OK ? "ThreadResetControl - FT_RESET_DEVICE_OK "
                                          : "ThreadResetControl - ERRO FT_RESET_DEVICE") +
            TextoStatusFt(st));
        Log("ThreadResetControl - SOLICITANDO_FT_CLOSE");
        fecha();
        Log("ThreadResetControl - NUM_CONTA_RESET: " + Num(polling.NumContaReset(m)));
        bool console = false;
        link.DaExecucao(m, run, [&] {
            if (polling.NumContaReset(m) <= MAXRESET_MASTER.load()) {
                polling.ContaNumReset(m);
            } else {
                console = true;
            }
        });
        if (console) DesabilitaHabilitaMaster(m, padrao, run);
        Log("ThreadResetControl - FIM RESET QEVMASTER " + Num(m) + "- MODO_WIN_XP");
    }
    link.DaExecucao(m, run, [&] { polling.ContaReset(m); });

    Log("ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER");
    // A reopen after CloseDevice closed the masters finds none of this run's to reopen; one
    // before it leaves the master open for CloseDevice to close, while the polling thread may
    // still use it (so the reset does not close it again itself).
    if (link.Reabre(m, run) == 1) Log("ThreadResetControl - OPEN_OK_QEVMASTER " + Num(m));
}

void Driver::DesabilitaHabilitaMaster(int m, const std::string& padrao, uint32_t execucao) {
    Log("ERRO MAX RESET DE MASTER " + Num(m));
    Log("RESETANDO DISPOSITO MASTER " + Num(m) + " VIA GERENCIADOR");
    std::string pasta;
    const bool tem_pasta = P.system->SystemDirectory(pasta);
    struct Passo {
        const char* verbo;
        uint32_t espera;
        const char* erro;
        const char* feito;
        const char* demora;
    };
    const Passo passos[] = {
        {"disable", DESABILITA_TIMEOUT.load(), "***ERRO DESABILITANDO MASTER    ",
         "DESABILITANDO MASTER    ", "***TIMEOUT DESABILITANDO MASTER    "},
        {"enable", HABILITA_TIMEOUT.load(), "***ERRO REABILITANDO MASTER    ",
         "REABILITANDO MASTER    ", "***TIMEOUT REABILITANDO MASTER    "},
    };
    for (const Passo& p : passos) {
        // From the system folder by its full path, without a shell.
        auto devcon =
            tem_pasta ? P.processes->Start(pasta + "\\devcon", {p.verbo, padrao}) : nullptr;
        if (!devcon) {
            Log(p.erro + Num(m));
            continue;
        }
        Log(p.feito + Num(m));
        devcon->Wait(p.espera);
        if (devcon->ExitCode() == plat::Process::kStillActive) Log(p.demora + Num(m));
    }
    Log("TERMINOU RESET DE MASTER " + Num(m));
    link.DaExecucao(m, execucao, [&] { polling.DefineNumContaReset(m, 0); });
}

}  // namespace qev
