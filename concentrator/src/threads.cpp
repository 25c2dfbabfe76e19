// The polling thread: the command hand-over, its exchanges with the slaves and a slave's failure.
#include "common/qev_frames.h"
#include "driver.h"

namespace qev {

namespace {
constexpr uint32_t kEsperaAposComando = 400;
constexpr uint32_t kEsperaAposStatus = 500;
}  // namespace

int32_t Driver::EnviaComandoThread(int slave, const uint8_t* frame, size_t size) {
    auto ctx = Main();
    if (!ctx || !ctx->CMDEVENT) return -1;
    if (slave < 1 || slave > MasterLink::kMasters || !link.Aberto(slave)) return -2;
    if (polling.SlaveFalhou(slave)) return -4;
    ComandoQev c{};
    std::copy_n(frame, std::min(size, sizeof c.BUF_CMD), c.BUF_CMD);
    c.SLAVE_CMD = slave;
    bool incluido = false;
    {
        // Under the slot's lock: a close that took the run away has emptied its queue or
        // will, so a command goes only into the queue of the run that still owns the slot.
        std::lock_guard<std::mutex> hold(handles_lock);
        if (main_ctx != ctx || !HThread) return -1;
        incluido = ctx->fila.Inclui(c);
    }
    if (!incluido) {
        Log("ERRO FILA CMD CHEIA QEVSLAVE " + Num(slave) + " RETORNO: -16");
        return QEV_RETORNO_FILA_CHEIA;
    }
    ctx->CMDEVENT->Set();
    return 1;
}

plat::WaitResult Driver::AguardaComando(MainThreadCtx& ctx, uint32_t ms,
                                        const std::function<bool()>& pronto) {
    const uint64_t fim = P.clock->MonotonicMs() + ms;
    for (;;) {
        if (ctx.FLAG_TERMINAR_THREAD.load() || pronto()) return plat::WaitResult::Signaled;
        const uint64_t agora = P.clock->MonotonicMs();
        if (agora >= fim) return plat::WaitResult::Timeout;
        const plat::WaitResult r = ctx.CMDEVENT->Wait(static_cast<uint32_t>(fim - agora));
        if (r != plat::WaitResult::Signaled) return r;
    }
}

bool Driver::AlgumMasterAberto() {
    const int n = NUM_SLAVES.load();
    for (int s = 1; s <= n && s <= MasterLink::kMasters; ++s) {
        if (link.Aberto(s)) return true;
    }
    return false;
}

bool Driver::EnviaMsgParaQevSlave(int s, MainThreadCtx& ctx) {
    const size_t n = polling.FechaPedido();
    if (n == 0 || !link.WriteQevMasterBuf(s, polling.Pedido(), static_cast<uint8_t>(n),
                                          ctx.FLAG_TERMINAR_THREAD)) {
        Log("ERRO ENVIA_MSG_PARA_QEVSLAVE " + Num(s));
        return false;
    }
    link.LimpaBufferQevMaster(s, ctx.FLAG_TERMINAR_THREAD);
    Pausa(ctx.ESPERA, WAIT_RES_MSG);
    return true;
}

void Driver::EnviaCmdParaQevSlave(int s, const uint8_t* frame, size_t size, MainThreadCtx& ctx) {
    uint8_t buf[kTamanhoBufCmd];
    std::copy_n(frame, std::min(size, sizeof buf), buf);
    const size_t n = CalculaLrc(buf, sizeof buf);
    if (n == 0 ||
        !link.WriteQevMasterBuf(s, buf, static_cast<uint8_t>(n), ctx.FLAG_TERMINAR_THREAD)) {
        Log("ERRO ENVIA_CMD_PARA_QEVSLAVE " + Num(s));
        return;
    }
    link.LogStatusBuf(" ENVIA CMD", s);
    Pausa(ctx.ESPERA, WAIT_RES_CMD);
}

bool Driver::CmdAuxObtemStatusBo(int s, MainThreadCtx& ctx) {
    Log("CMD_AUX_OBTEM_STATUS_BO QEVSLAVE " + Num(s));
    polling.PedidoStatusBomba();
    return EnviaMsgParaQevSlave(s, ctx);
}

bool Driver::EnviaConfiguraNumQevSlave(int s, MainThreadCtx& ctx) {
    Log("ENVIA_CONFIGURA_NUM_QEVSLAVE " + Num(s));
    polling.PedidoConfiguraNum(s);
    return EnviaMsgParaQevSlave(s, ctx);
}

Driver::Resposta Driver::RecebeRespostaQevSlave(int s, MainThreadCtx& ctx) {
    ReceptorResposta rx = polling.Receptor(s, [this](std::string_view t) { Log(t); });
    const std::atomic<bool>& stop = ctx.FLAG_TERMINAR_THREAD;
    for (;;) {
        uint8_t b = 0;
        if (!link.ReadQevMasterCarac(s, b, stop)) {
            Log("TIMEOUT QEVSLAVE " + Num(s) + " ESTADO " + Num(rx.estado()) + " PROCURA STX " +
                Num(rx.procura()));
            return Resposta::Recusada;
        }
        switch (rx.Recebe(b)) {
            case ReceptorResposta::Passo::Continua:
                continue;
            case ReceptorResposta::Passo::MaxStx:
                return Resposta::Recusada;
            case ReceptorResposta::Passo::Aceita: {
                const uint8_t tipo = polling.TipoMsgAbast();
                if (Abastecimento(polling.CodigoRecebido(rx)) && tipo != '1' && tipo != '2') {
                    // The slave keeps the record until the host has configured the slave:
                    // an ACK would make it delete a fuelling nobody heard of.
                    polling.Adia(rx);
                    Log("ABASTECIMENTO NAO CONFIRMADO - TIPO_MSG_ABAST NAO CONFIGURADO QEVSLAVE " +
                        Num(s) + " RX " + polling.TextoResposta());
                    link.WriteQevMasterCarac(s, NAK, stop);
                    return Resposta::Adiada;
                }
                link.LogStatusBuf(" ENVIA ACK", s);
                polling.Aceita(rx);
                return link.WriteQevMasterCarac(s, ACK, stop) ? Resposta::Aceita
                                                              : Resposta::Recusada;
            }
            case ReceptorResposta::Passo::Recusa:
            case ReceptorResposta::Passo::Tamanho:
                Log("ERRO LRC INCORRETO QEVSLAVE" + Num(s));
                link.WriteQevMasterCarac(s, NAK, stop);
                Log("TX_ENVIOU_NAK_PARA_QEVSLAVE" + Num(s));
                if (rx.slave_errada() && !EnviaConfiguraNumQevSlave(s, ctx)) {
                    Log("ERRO_CONFIG_NUM_QEVSLAVE " + Num(s));
                }
                return Resposta::Recusada;
            case ReceptorResposta::Passo::Danificado: {
                Log("ERRO RECEBEU BYTE NAO ASC " + Num(static_cast<int8_t>(rx.byte_danificado())) +
                    " QEVSLAVE " + Num(s));
                Log("MENSAGEM RECEBIDA DA SLAVE " + rx.TextoRecebido() + " QEVSLAVE " + Num(s));
                polling.DefineNumContaReset(s, MAXRESET_MASTER.load() + 1);
                if (!polling.Repara(rx)) return Resposta::Recusada;
                polling.DefineNumContaReset(s, 0);
                Log("CORRIGIU ERRO DE BYTE N\xC3O ASC PARA BOMBA " +
                    Num(CaracParaNum(
                        static_cast<char>(polling.RespostaLida().Byte(resp::kBomba)))));
                return link.WriteQevMasterCarac(s, ACK, stop) ? Resposta::Aceita
                                                              : Resposta::Recusada;
            }
        }
    }
}

void Driver::TrataErroComQevSlave(int s, MainThreadCtx& ctx) {
    if (!polling.ContaFalha(s)) return;
    Log("ERRO MAX FALHA COMUNICACAO COM QEVSLAVE " + Num(s));
    QevMasterReset(s, ctx);
    if (!polling.FalhaADeclarar(s)) return;
    host.SuspendePolling();
    host.Envia(MM_EVENTO_FALHA_COM_SLAVE, static_cast<uint32_t>(s * 1000 + 11), 0);
    Log("ERRO MAX FALHA COMUNICACAO COM QEVSLAVE " + Num(s));
    // The host may have closed and opened the driver again from inside that message: the
    // slave is marked failed only while its master is still this run's.
    link.DaExecucao(s, ctx.execucao, [&] { polling.MarcaSlaveFalho(s); });
}

void Driver::PassoPolling(MainThreadCtx& ctx) {
    const int s = SLAVE_ATUAL.load();
    // A master that a reset could not reopen is exchanged with too: the exchange fails while
    // it is in reset, and each failure asks for a new reset.
    if (link.Aberto(s)) {
        link.LimpaBufferQevMaster(s, ctx.FLAG_TERMINAR_THREAD);
        polling.PedidoPolling(P.clock->Now());
        if (!EnviaMsgParaQevSlave(s, ctx)) {
            TrataErroComQevSlave(s, ctx);
        } else {
            switch (RecebeRespostaQevSlave(s, ctx)) {
                case Resposta::Aceita:
                    AnalisaRxQevSlave(s, ctx);
                    break;
                case Resposta::Adiada:
                    // The slave answered: no failure to count.
                    polling.SlaveRespondeu(s);
                    break;
                case Resposta::Recusada:
                    TrataErroComQevSlave(s, ctx);
                    break;
            }
        }
    }
    ApagaLogsAntigos();
}

void Driver::ThreadMain(std::shared_ptr<MainThreadCtx> ctx) {
    Log("ThreadMain - THREAD INICIADA");
    NUM_SLAVES = 1;
    ctx->iniciada.set_value();
    // A thread of the run before may still be inside a window message (the host restarted
    // the driver from there): this run polls once it has ended.
    AguardaAnteriores(ctx->anteriores, ctx->FLAG_TERMINAR_THREAD);
    ctx->anteriores.clear();
    deixadas.SoltaAcabadas();
    SLAVE_ATUAL = 1;
    host.LiberaPolling();
    servidor_reset.ZeraErrosRecepcao();

    while (!ctx->FLAG_TERMINAR_THREAD.load()) {
        if (host.PollingLiberado()) {
            PassoPolling(*ctx);
            const int n = NUM_SLAVES.load();
            SLAVE_ATUAL = SLAVE_ATUAL.load() >= n ? 1 : SLAVE_ATUAL.load() + 1;
            // A closed master is skipped without a command wait, unless no polled master is
            // open: then the wait keeps the loop from spinning.
            if (!link.Aberto(SLAVE_ATUAL.load()) && AlgumMasterAberto()) {
                continue;
            }
        }

        // A queued command goes out after this poll without a wait.
        const plat::WaitResult r =
            AguardaComando(*ctx, DEL_POL_QEVSLAVE, [&] { return !ctx->fila.Vazia(); });
        if (r == plat::WaitResult::Signaled) {
            if (ctx->FLAG_TERMINAR_THREAD.load()) continue;
            ComandoQev c;
            if (!ctx->fila.Retira(c)) continue;
            const size_t atras = ctx->fila.Tamanho();
            const int t = c.SLAVE_CMD;
            if (link.ResetEmCurso(t)) {
                Log("ThreadMain - CMD_QEV_MASTER " + Num(t) + " - RESET_EM_CURSO");
                continue;
            }
            SLAVE_ATUAL = static_cast<uint8_t>(t);
            EnviaCmdParaQevSlave(t, c.BUF_CMD, sizeof c.BUF_CMD, *ctx);
            // The pause after a command ends when the host hands over another one; those that
            // waited already go out one per cycle after it.
            AguardaComando(*ctx, kEsperaAposComando, [&] { return ctx->fila.Tamanho() > atras; });
            continue;
        }
        if (r == plat::WaitResult::Failed) Pausa(ctx->ESPERA, DEL_POL_QEVSLAVE);

        const int s = SLAVE_ATUAL.load();
        if (polling.FalhaPendente(s) && !link.ResetEmCurso(s)) {
            if (polling.ContaOcioso(s)) {
                if (!CmdAuxObtemStatusBo(s, *ctx)) {
                    Log("ThreadMain - *** ERRO_SOLICITA_STATUS_BO QEVSLAVE " + Num(s));
                }
                Pausa(ctx->ESPERA, kEsperaAposStatus);
            }
        }
    }

    if (win_major.load() > 5) {
        Log("ThreadMain - LIBERA_SOCKET_CLOSE - MODO_WIN_SEVEN");
        if (servidor_reset.FechaSocket(ctx->execucao)) {
            servidor_reset.ZeraErrosRecepcao();
        }
        Log("ThreadMain - FECHOU O SOCKET");
    }
    Log("ThreadMain - THREAD FINALIZADA");
    host.Posta(MM_EVENTO_THREAD_FINALIZADA, kWparamThreadFinalizada, 0);
    ctx->SAIDAEVENT->Set();
}

}  // namespace qev
