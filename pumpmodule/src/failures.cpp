// Failed exchanges: which module a frame names, what a failure of a module does, and the
// hand-over of a master reset to the reset thread.
#include "answer_address.h"
#include "common/status_ft.h"
#include "driver.h"

namespace vormic {

using qev::Num;

namespace {
constexpr uint8_t kMaxFalhas = 5;
constexpr int32_t kLparamAckFalhou = 7;
}  // namespace

// The address character stands in the same place in commands and answers.
int Driver::ucObtemEndJex(const uint8_t* frame, size_t size) {
    // Vormic takes a character above '9' as its value minus 55 (':' is 3); the simulator
    // build reads it as the codec does.
    return ModuloDoFrame(
        frame, size,
        perfil.Texto("*** ERRO - ucObtemEndJex RETORNOU_ZERO!",
                     "***ERRO - ucObtemEndJex retornou zero!"),
        [this](const std::string& l) { Log(l); }, perfil.usb);
}

void Driver::TrataErroComJex(int modulo) {
    // The first five failures in a row are only counted.
    if (polling.CONTA_FALHA(modulo) < kMaxFalhas) {
        polling.ContaFalha(modulo);
        return;
    }
    const auto jex_bo_bi = static_cast<uint32_t>(modulo * 100);
    if (!perfil.usb) {
        // The simulator build reports each module on its own, and resets nothing.
        if (CONTA_LOG_FALHA.load() < 3) {
            Log("***ERRO MAX FALHA COMUNICACAO COM JEX " + Num(modulo) + " - MAX_ERRO: 4");
        }
        host.EnviaEvento(MM_EVENTO_FALHA_COM_JEX, jex_bo_bi, 0);
        Log("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI " + Num(jex_bo_bi));
        polling.ZeraFalha(modulo);
        ++CONTA_LOG_FALHA;
        // The acknowledgement awaited is given up; a command that awaited it is told failed,
        // as every accepted command ends in its success or its failure.
        if (const int cmd = espera_ack.Limpa(); cmd >= 0) ComandoNaoExecutado(cmd);
        return;
    }
    polling.MarcaFalhaJex(modulo);
    if (polling.TodosFalharam()) {
        host.EnviaEvento(MM_EVENTO_FALHA_COM_JEX, jex_bo_bi, 0);
        LogQuieto("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI " + Num(jex_bo_bi));
        polling.ZeraFalha(modulo);
        link->ContaErroComunicacao();
        // Nothing cached may answer the host while no module answers, and no unlock asked for
        // before the outage may unlock a pump after it.
        bicos.ComunicacaoPerdida();
        if (polling.CONTA_RESET_MASTER() <= kMaxResetMaster) {
            Log("*** TrataErroComJex - RESET_MASTER CONT: " + Num(polling.CONTA_RESET_MASTER()));
            ResetMaster();
            polling.ContaResetMaster();
        } else if (!reset.EmCurso() && link->MasterAberto()) {
            // Past the cap nothing more is asked of the reset server, but the master is still
            // closed and opened again: a handle that the device's absence left dead would
            // otherwise fail every exchange for good. While the device is away the reset
            // thread goes on trying the open.
            const uint32_t st = link->FechaParaReset();
            LogQuieto("ThreadMain      - MASTER_FECHADO_PARA_REABRIR " + qev::TextoStatusFt(st));
            link->TentaReabrir();
        }
    } else {
        Log("ThreadMain      - FALHA JEX " + Num(modulo) + " AGUARDANDO OUTRAS JEXS");
    }
    // The command that awaited its acknowledgement is told under its own module.
    if (const int cmd = espera_ack.Limpa(); cmd >= 0) ComandoNaoExecutado(cmd);
}

void Driver::ComandoNaoExecutado(int modulo) {
    const auto jex_bo_bi = static_cast<uint32_t>(modulo * 100);
    host.EnviaEvento(MM_RESPONDEU_ACK, jex_bo_bi, kLparamAckFalhou);
    Log("*** ERRO_AO_EXECUTAR_CMD       JEX_BO_BI " + Num(jex_bo_bi));
}

void Driver::ResetMaster() {
    // Every sixth call tells the host; the request goes on.
    if (reset.ContaChamada()) {
        host.EnviaEvento(MM_EVENTO_MAX_NUM_RESET, kWparamMaxNumReset, 0);
        Log("ResetMaster - JEX_MAX_NUM_RESET");
    }
    LogQuieto("ResetMaster - INICIO_RESET_MASTER");
    // Nor does a thread of an ended run ask the next run's reset thread for one.
    if (TerminarChamador()) {
        Log("ResetMaster - SOLICITADO_TERMINAR_THREAD");
        return;
    }
    std::shared_ptr<ContextoReset> rctx;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        if (hThreadReset) rctx = reset_ctx;
    }
    if (!rctx || !rctx->hEventoReset) {
        Log("*** ResetMaster - ERRO_THREAD_RESET - hThreadReset -> INVALID_HANDLE_VALUE");
        return;
    }
    const uint32_t agora = relogio.Agora();
    // A reset under way is never cut short: the master would be used while the thread closes
    // or opens it. Stuck is a request the idle thread did not end.
    switch (reset.Decide(agora, !reset.EmCurso(), !reset.Ocupada())) {
        case qev::PedidoReset::Passo::Entregar:
            reset.Entrega(agora);
            LogQuieto("ResetMaster - SETOU_EVENTO_RESET");
            rctx->hEventoReset->Set();
            break;
        case qev::PedidoReset::Passo::Soltar:
            rctx->hEventoReset->Reset();
            reset.FimReset();
            Log("*** ResetMaster - ERRO_TIME_OUT_EVENTO_RESET - RESETADO_EVENTO_RESET");
            break;
        case qev::PedidoReset::Passo::InformarOcupada:
            Log("ResetMaster - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP");
            break;
        case qev::PedidoReset::Passo::Nada:
            break;
    }
}

}  // namespace vormic
