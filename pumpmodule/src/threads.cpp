// The polling thread.
#include <cstdlib>

#include "driver.h"

namespace vormic {

void Driver::RecarregaDriverSeNecessario() {
    // More than 7 master resets without a good answer in between: the D2XX driver itself
    // is reloaded once the module answers again.
    if (polling.CONTA_RESET_MASTER() > kMaxResetMaster) {
        if (!link->RecarregaDriver()) {
            Log("ThreadMain - ERRO FT_RELOAD RESET_DLL");
        } else {
            Log("ThreadMain - FT_RELOAD RESET_DLL");
        }
        host.EnviaEvento(MM_EVENTO_MAX_NUM_RESET, kWparamMaxNumReset, 0);
    }
    polling.ZeraResetMaster();
}

bool Driver::LigacaoEmUso() {
    // Nothing is exchanged while the reset thread holds the master. A master that a reset
    // left closed is exchanged with: the exchange gives up at once and counts as a failure,
    // so that the failures go on asking for a reset.
    if (perfil.usb) {
        return !reset.SeguraMaster() && (link->MasterAberto() || link->AguardaReabertura());
    }
    return COMUNICACAO_INICIADA.load();
}

void Driver::LogSim(const char* texto) {
    if (!perfil.usb) Log(texto);
}

bool Driver::TrocaComJex(ContextoMain& ctx) {
    // The simulator build reads again in the next cycle an answer it could not read in this
    // one, even when its poll cannot be sent then.
    bool espera_resposta = !perfil.usb && leitura_pendente_;
    if (espera_ack.AGUARDA_ACK()) {
        espera_resposta = true;
    } else {
        const uint32_t crc = perfil.usb ? config.CRC_TAB() : 0;
        const size_t n = polling.MontaPoll(P.clock->Now(), crc, config.FLAG_OBTEM_ABAST());
        if (link->blMensagemTxJex(polling.BUF_POLLING(), n)) {
            espera_resposta = true;
        } else {
            LogSim("ThreadMain - ERRO_ENVIA_DADOS_SOCKET");
            TrataErroComJex(ucObtemEndJex(polling.BUF_POLLING(), n));
        }
    }
    leitura_pendente_ = espera_resposta;
    // A closing simulator build leaves the answer unread.
    if (!espera_resposta || (!perfil.usb && Terminar(ctx))) return true;
    if (!link->blObtemRespJex()) {
        // A module adjusting its current loop does not answer meanwhile: the same module is
        // polled again.
        if (link->AJUSTE_LOOP(link->JEX_TX())) return false;
        if (!perfil.usb && Terminar(ctx)) return true;
        LogSim("ThreadMain - ERRO_OBTEM_DADOS_SOCKET");
        // Vormic counts the failure on the module whose acknowledgement it awaits; the
        // simulator build on the last poll built.
        if (perfil.usb && espera_ack.AGUARDA_ACK()) {
            TrataErroComJex(espera_ack.Modulo());
        } else {
            TrataErroComJex(ucObtemEndJex(polling.BUF_POLLING(), jex::kTamFrame));
        }
        return true;
    }
    leitura_pendente_ = false;
    // The module is the answer's, taken before the analysis: a record's analysis reads the
    // line again while it waits for the module to take its ACK.
    const uint8_t origem[] = {link->BUF_RX()[0], link->BUF_RX()[1]};
    if (!AnalisaRxJex(link->BUF_RX(), link->TamanhoRx())) {
        LogSim("ThreadMain - ERRO_ANALISA_DADOS");
        TrataErroComJex(ucObtemEndJex(origem, sizeof origem));
        return true;
    }
    polling.ZeraFalha(ucObtemEndJex(origem, sizeof origem));
    if (perfil.usb) RecarregaDriverSeNecessario();
    return true;
}

void Driver::Ciclo(ContextoMain& ctx) {
    if (host.PollingLiberado()) {
        // false: the same module is polled again at once (it adjusts its loop).
        const bool trocou = !LigacaoEmUso() || TrocaComJex(ctx);
        if (trocou) {
            // Stopped meanwhile (the host closed from inside one of the answer's messages):
            // what waits in the command slot is the next run's.
            if (Terminar(ctx)) return;
            if (!espera_ack.AGUARDA_ACK()) polling.AvancaJex();
        }
        if (perfil.usb && !link->MasterAberto()) {
            // No master (closed for a reset): nothing to poll or send, and a read for a module
            // adjusting its loop gives up at once. The wait keeps the thread from spinning
            // until the master is back or the driver closes.
            Pausa(&ctx, DEL_POL_JEX);
            return;
        }
        if (!trocou) return;
    }

    // A frame that waits is sent at once (one handed over during the pause after the last
    // send, or the next of the queue); else a hand-over is waited for. During a reset the
    // frames wait, and the wait paces the cycles. One frame per cycle.
    // A command that awaits its acknowledgement waits while another one is awaited: armed
    // now, it would take over the wait that the earlier command's answer is to end.
    const bool ack_aguardado = espera_ack.AGUARDA_ACK();
    const uint32_t execucao = ctx.execucao->numero;
    plat::WaitResult r = plat::WaitResult::Signaled;
    if (reset.EmCurso() || !comandos.TemComando(ack_aguardado, execucao)) {
        r = ctx.hEventoCmd->Wait(DEL_POL_JEX);
    } else {
        // The frame's own hand-over signal is taken now: left, it would end the pause after
        // the frame at once.
        ctx.hEventoCmd->Wait(0);
    }
    if (r == plat::WaitResult::Failed) Pausa(&ctx, DEL_POL_JEX);
    if (r == plat::WaitResult::Signaled && !Terminar(ctx)) {
        if (reset.EmCurso()) {
            // The frames wait until the master is back.
            Log("ThreadMain      - CMD_MASTER - RESET_EM_CURSO");
        } else {
            FilaComandos::Comando cmd;
            if (comandos.Retira(cmd, ack_aguardado, execucao)) {
                // What its going out tells the cache holds from its write on.
                const std::function<void()> nao_saiu = ComandoSai(cmd);
                if (!link->blComandoTxJex(cmd.frame, cmd.tamanho, cmd.aguarda_ack)) {
                    nao_saiu();
                    // Its acknowledgement will never come: the host is told so.
                    if (cmd.aguarda_ack) ComandoNaoExecutado(cmd.modulo);
                }
                ctx.hEventoCmd->Wait(DEL_POL_JEX);
            }
        }
    }
    if (!perfil.usb) return;

    // Polling comes back by itself when the host has not acknowledged for over 60 s.
    const int32_t d = Relogio32::Diferenca(host.TICK_POST_RECEBIDO(), relogio.Agora());
    const int32_t s = d / 1000;
    if (std::abs(s) > static_cast<int32_t>(kTimeoutPollingS) && !host.PollingLiberado()) {
        Log("ThreadMain      - TIMEOUT_ESPERA_POLLING");
        host.LiberaPolling();
    }

    if (config.BATCH_NA_HORA() || config.BATCH_15_MIN()) VerificaBatch();
}

std::function<void()> Driver::ComandoSai(const FilaComandos::Comando& cmd) {
    // A total asked of the module: the next request may be answered from the cache, which
    // holds it once the module answered.
    const jex::LeitorComando l(cmd.frame, cmd.tamanho);
    if (!perfil.usb || l.Codigo() != jex::CMD_OBTEM_TOTALIZADOR) return [] {};
    const int m = l.Modulo(), p = l.Digito(jex::cmd::bo_bi::kBomba),
              n = l.Digito(jex::cmd::bo_bi::kBico);
    const uint8_t anterior = bicos.TotalPedido(m, p, n);
    return [this, m, p, n, anterior] { bicos.TotalNaoSaiu(m, p, n, anterior); };
}

void Driver::ThreadMain(std::shared_ptr<ContextoMain> ctx) {
    // A thread of the last run that the close had to let go (its host was inside one of its
    // window messages) ends first: two runs never poll side by side.
    // Only then is the receiver this run's to start afresh.
    if (qev::AguardaAnteriores(ctx->anteriores, ctx->execucao->parar)) link->ReiniciaRecepcao();
    host.LiberaPolling();
    leitura_pendente_ = false;
    servidor_reset.ZeraErrosRecepcao();
    Log(perfil.Texto("ThreadMain      - THREAD_INICIADA", "ThreadMain - THREAD INICIADA"));

    while (!Terminar(*ctx)) {
        Ciclo(*ctx);
        polling.FimDeCiclo();
    }

    // A run closes only what it opened: after a newer open the sockets are the new run's.
    // The reset-server client decides it under its own lock.
    if (perfil.usb && win_major.load() > 5 && servidor_reset.FechaSocket(ctx->execucao->numero)) {
        Log("ThreadMain      - LIBERA_SOCKET_CLOSE - MODO_WIN_SEVEN");
        servidor_reset.ZeraErrosRecepcao();
        Log("ThreadMain      - FECHOU_O_SOCKET");
    }
    // The simulator build's socket is this thread's: nobody else closes it while it may still
    // be in use, and the link tells, under its lock, whether it is still this run's.
    if (!perfil.usb && link->FechaDaExecucao(ctx->execucao->numero)) {
        COMUNICACAO_INICIADA.store(false);
        Log("ThreadMain - FECHOU O SOCKET");
    }
    Log(perfil.Texto("ThreadMain      - THREAD_FINALIZADA", "ThreadMain - THREAD FINALIZADA"));
    host.Posta(MM_EVENTO_THREAD_FINALIZADA, kWparamThreadFinalizada, 0);
    ctx->hEventoSaida->Set();
}

}  // namespace vormic
