// The master-reset thread and the reset batch.
#include <string>

#include "common/status_ft.h"
#include "driver.h"

namespace vormic {

using qev::Num;
using qev::TextoStatusFt;

namespace {

constexpr const char* kPadraoMaster = "*VID_0124*PID_1603";
constexpr uint32_t kFtOk = 0;
constexpr const char* kBatch = "Tarvo_Reset.bat";
// How often a running batch is looked at for a close of the driver.
constexpr uint32_t kFatiaBatchMs = 200;

// Closes the master for the reset; its handle is gone from HMASTER at once.
void Fecha(Driver& d) {
    const uint32_t st = d.link->FechaParaReset();
    if (st == kFtOk) {
        d.LogQuieto("ThreadReset - FT_CLOSE: " + TextoStatusFt(st));
    } else {
        d.Log("ThreadReset - ERRO FT_CLOSE: " + TextoStatusFt(st));
    }
}

// `run`: the run this thread belongs to; the reset-server socket answers only that run's requests.
void ResetaMaster(Driver& d, ContextoReset& ctx, uint32_t run) {
    if (d.win_major.load() > 5) {
        d.LogQuieto("ThreadResetControl - INICIO_RESET_MASTER     - MODO_WIN_SEVEN");
        Fecha(d);
        d.LogQuieto("ThreadReset - SOLICITANDO_RESET_DEV_CON Master");
        d.LogQuieto("ThreadReset - SOLCITANDO_DISABLE_MASTER");
        d.servidor_reset.EnviaDadosSocket(std::string("disable ") + kPadraoMaster, ctx.parar, run);
        d.LogQuieto("ThreadReset - SOLCITOU_ENABLE_MASTER ");
        d.servidor_reset.EnviaDadosSocket(std::string("enable  ") + kPadraoMaster, ctx.parar, run);
        d.LogQuieto("ThreadReset - FIM RESET MASTER - MODO_WIN_SEVEN");
    } else {
        d.Log("ThreadReset - INICIO_RESET_MASTER     - MODO_WIN_XP");
        d.Log("ThreadReset - SOLICITANDO_FT_RESET_DEVICE");
        const uint32_t st = d.link->ResetaDispositivo();
        d.Log(st == kFtOk ? "ThreadReset - FT_RESET_DEVICE_OK " + TextoStatusFt(st)
                          : std::string("ThreadReset - ERRO FT_RESET_DEVICE"));
        d.Log("ThreadReset - SOLICITANDO_FT_CLOSE");
        Fecha(d);
        d.Log("ThreadReset - NUM_CONTA_RESET: " + Num(d.reset.NUM_CONTA_RESET()));
        d.Log("ThreadReset - FIM_RESET_MASTER - MODO_WIN_XP");
    }
    // CloseDevice is stopping this thread: the master stays closed for it.
    if (ctx.parar.load()) return;
    d.LogQuieto("ThreadReset - SOLICITANDO_CONFIGURA_MASTER");
    // A failed reopen leaves the reset in course: the polling thread's exchanges keep failing
    // and a later request tries again.
    if (d.link->ReabreMaster() == 1) {
        d.reset.FimReset();
        d.LogQuieto("ThreadReset - OPEN_OK_MASTER ");
    }
}

// Between requests: a master that a reset or a reload left closed is opened again at every
// pass of the thread's loop, until the device is back. The cap on reset requests bounds what
// is asked of the reset server, not this: past it no reset comes to reopen the master.
// `falhou`: an earlier try found no device since the master was last opened.
void TentaReabrir(Driver& d, const ContextoReset& ctx, bool& falhou) {
    if (ctx.parar.load() || !d.link->AguardaReabertura()) return;
    if (d.link->TentaReabrir() != 1) {
        falhou = true;
        return;
    }
    d.reset.FimResetEntrePedidos();
    // Once per outage: the master's return after the device was away shows in the day log
    // whatever the quiet lines do; a reopen that found the device at once is a quiet line.
    if (falhou) {
        d.Log("ThreadReset - OPEN_OK_MASTER ");
    } else {
        d.LogQuieto("ThreadReset - OPEN_OK_MASTER ");
    }
    falhou = false;
}

}  // namespace

void Driver::ThreadReset(std::shared_ptr<ContextoReset> ctx,
                         std::shared_ptr<qev::Execucao> execucao) {
    bool reabertura_falhou = false;
    qev::ExecutaThreadReset(
        reset, *ctx,
        [this, execucao] {
            return sinais.FLAG_TERMINAR_THREAD.load() || (execucao && execucao->Parada());
        },
        [this, &ctx, run = execucao ? execucao->numero : 0] {
            // A master that an earlier reset closed and could not reopen is reset again.
            const bool reseta = link->MasterAberto() || link->AguardaReabertura();
            if (reseta) ResetaMaster(*this, *ctx, run);
            reset.Devolve();
            return reseta;
        },
        log, *P.sync,
        {"ThreadResetControl - THREAD_RESET_INICIADA",
         "ThreadResetControl - SOLICITADO_TERMINAR_THREAD_MAIN",
         "ThreadReset     - THREAD_RESET_FINALIZADA"},
        [this, &ctx, &reabertura_falhou] { TentaReabrir(*this, *ctx, reabertura_falhou); });
}

void Driver::VerificaBatch() {
    const int vencidos = batch.Vencidos(P.clock->Now(), config.ResetComum(), config.ResetFdS());
    for (int i = 0; i < vencidos; ++i) ExecutaBatch();
}

void Driver::ExecutaBatch() {
    const std::string ini = config.ARQUIVO_INI();
    const size_t barra = ini.rfind('\\');
    const std::string caminho =
        (barra == std::string::npos ? "" : ini.substr(0, barra + 1)) + kBatch;
    if (!P.files->Exists(caminho)) return;
    Log("ExecutaBatch - EXECUTANDO_BATCH: " + caminho);
    auto batch_run = P.processes->StartBatch(caminho);
    if (!batch_run) {
        Log("ExecutaBatch - ERRO_AO_EXECUTAR_BATCH: " + caminho);
        return;
    }
    // Waited for until it ends; a close of the driver ends the wait, never the batch.
    while (!batch_run->Wait(kFatiaBatchMs)) {
        if (TerminarChamador()) break;
        auto ctx = Main();
        if (!ctx || Terminar(*ctx)) break;
    }
}

}  // namespace vormic
