// The polling thread and the failure count of each module.
#include "answer_address.h"
#include "driver_sim.h"

namespace vormicsim {

int Driver::ucObtemEndJex(const uint8_t* frame, size_t size) {
    return vormic::ModuloDoFrame(frame, size, "***ERRO - ucObtemEndJex retornou zero!",
                                 [this](const std::string& l) { Log(l); });
}

void Driver::TrataErroComJex(int modulo) {
    if (modulo < 0 || modulo > jex::kMaxJex) modulo = 0;
    if (polling.CONTA_FALHA(modulo) <= 4) {
        polling.ContaFalha(modulo);
        return;
    }
    if (CONTA_LOG_FALHA.load() < 3) {
        Log("***ERRO MAX FALHA COMUNICACAO COM JEX " + qev::Num(modulo) + " - MAX_ERRO: 4");
    }
    const uint32_t w = static_cast<uint32_t>(modulo) * 100;
    EnviaEvento(MM_EVENTO_FALHA_COM_JEX, w, 0);
    Log("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI " + qev::Num(w));
    polling.ZeraFalha(modulo);
    ++CONTA_LOG_FALHA;
    // The acknowledgement awaited, a command's included, is given up.
    espera_ack.Limpa();
}

void Driver::Ciclo(ContextoMain& ctx) {
    if (host.PollingLiberado() && COMUNICACAO_INICIADA.load()) {
        if (espera_ack.AGUARDA_ACK()) {
            leitura_pendente_ = true;
        } else {
            tam_polling_ = polling.MontaPoll(P.clock->Now(), 0, FLAG_OBTEM_ABAST.load());
            if (link->blMensagemTxJex(polling.BUF_POLLING(), tam_polling_)) {
                leitura_pendente_ = true;
            } else {
                Log("ThreadMain - ERRO_ENVIA_DADOS_SOCKET");
                TrataErroComJex(ucObtemEndJex(polling.BUF_POLLING(), jex::kTamFrame));
            }
        }
        if (leitura_pendente_ && !Terminar()) {
            if (link->blObtemRespJex()) {
                leitura_pendente_ = false;
                if (AnalisaRxJex(link->BUF_RX(), link->TamanhoRx())) {
                    if (link->TamanhoRx() > 0) {
                        polling.ZeraFalha(ucObtemEndJex(link->BUF_RX(), link->TamanhoRx()));
                    }
                } else {
                    Log("ThreadMain - ERRO_ANALISA_DADOS");
                    TrataErroComJex(ucObtemEndJex(link->BUF_RX(), link->TamanhoRx()));
                }
            } else if (!Terminar()) {
                Log("ThreadMain - ERRO_OBTEM_DADOS_SOCKET");
                TrataErroComJex(ucObtemEndJex(polling.BUF_POLLING(), jex::kTamFrame));
            }
        }
        if (!espera_ack.AGUARDA_ACK()) polling.AvancaJex();
    }

    // A frame handed over during the pause after the last send goes out at once; else a
    // hand-over is waited for.
    plat::WaitResult r = plat::WaitResult::Signaled;
    if (!BUF_CMD.Esperando()) r = ctx.hEventoCmd->Wait(DEL_POL_JEX);
    if (r == plat::WaitResult::Failed) Pausa(DEL_POL_JEX);
    if (r != plat::WaitResult::Signaled || Terminar() || ctx.parar.load()) return;
    uint8_t frame[jex::kTamFrame];
    int destino = 0;
    if (!BUF_CMD.Retira(frame, destino)) return;
    link->blComandoTxJex(frame, jex::TamanhoFrame(frame, sizeof frame), destino == 1);
    // A pause: a hand-over meanwhile ends it, and its frame goes out next.
    ctx.hEventoCmd->Wait(DEL_POL_JEX);
}

void Driver::ThreadMain(std::shared_ptr<ContextoMain> ctx) {
    host.LiberaPolling();
    leitura_pendente_ = false;
    Log("ThreadMain - THREAD INICIADA");
    while (!Terminar() && !ctx->parar.load()) Ciclo(*ctx);
    // The socket is this thread's: nobody else closes it while it may still be in use.
    if (link->MasterAberto()) {
        link->FechaMaster();
        COMUNICACAO_INICIADA.store(false);
        Log("ThreadMain - FECHOU O SOCKET");
    }
    Log("ThreadMain - THREAD FINALIZADA");
    host.Posta(MM_EVENTO_THREAD_FINALIZADA, kWparamThreadFinalizada, 0);
    ctx->hEventoSaida->Set();
}

}  // namespace vormicsim
