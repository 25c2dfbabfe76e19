// Life-cycle exports: window, open, threads, close.
#include <chrono>
#include <string>

#include "common/status_ft.h"
#include "driver.h"

namespace qev {

const char* const kSerialMaster[5] = {"", "10000001", "20000001", "30000001", "40000001"};

namespace {

const TextosServidorReset kTextosServidorReset = {
    "ConfiguraSocket - ERRO AO ABRIR CONEX\xC3O COM O WINDOWS",
    "ConfiguraSocket - ERRO AO CRIAR SOCKET",
    "ConfiguraSocket - ERRO AO FAZER O BIND",
    "EnviaDadosSocket - ERRO AO ENVIAR DADOS AO SERVIDOR",
    "EnviaDadosSocket - COMANDO N\xC3O EXECUTADO NO SERVIDOR - Retorno: ",
    "EnviaDadosSocket - ERRO AO RECEBER RESPOSTA DO SERVIDOR",
    "EnviaDadosSocket - REINICIOU_SOCKET",
    "EnviaDadosSocket - ERRO_AO_REINICIAR_SOCKET",
};

// How long a thread that has set its exit event takes to return, at the most.
constexpr uint32_t kFimAposSaidaMs = 500;

}  // namespace

Driver::Driver(const plat::Platform& platform)
    : P(platform),
      log("QevMaster", *platform.files, *platform.clock),
      host(*platform.window, {qev::kInvalidWindow, nullptr, platform.sync}),
      ciclo_de_vida(*platform.sync),
      servidor_reset(log, *platform.udp, *platform.clock, *platform.sync, kTextosServidorReset,
                     kEsperaServidorResetMs),
      link(log, *platform.ftdi, *platform.sync, kSerialMaster) {}

// Tests make and drop instances; the library's own instance is never destroyed. A test
// instance stops its threads first, as a host would with CloseDevice.
Driver::~Driver() {
    CloseDevice();
}

std::shared_ptr<Execucao> Driver::ExecucaoCorrente() {
    std::lock_guard<std::mutex> hold(handles_lock);
    if (!execucao) execucao = execucoes.Inicia();
    return execucao;
}

uint32_t Driver::NumeroExecucao() {
    return execucoes.Atual();
}

std::shared_ptr<MainThreadCtx> Driver::Main() {
    std::lock_guard<std::mutex> hold(handles_lock);
    return main_ctx;
}

bool Driver::TerminarSolicitado() {
    auto ctx = Main();
    return ctx && ctx->FLAG_TERMINAR_THREAD.load();
}

void Driver::Pausa(const std::shared_ptr<plat::Event>& espera, uint32_t ms) {
    // A wait on ESPERA is a pause; without the event the pause still lasts.
    if (!espera) return P.sync->Sleep(ms);
    switch (espera->Wait(ms)) {
        case plat::WaitResult::Failed:
            P.sync->Sleep(ms);
            break;
        case plat::WaitResult::Signaled:
            // Only a stop sets ESPERA: it ends every pause after this one too.
            espera->Set();
            break;
        case plat::WaitResult::Timeout:
            break;
    }
}

int32_t Driver::WindowHandle(uint32_t hwnd) {
    host.WindowHandle(hwnd);
    return 1;
}

int32_t Driver::PostRecebido() {
    host.PostRecebido();
    return 1;
}

int32_t Driver::OpenDevice(int32_t master) {
    const int m = LowByte(master);
    TrancaReentrante::Vez vez(ciclo_de_vida);
    const uint32_t run = ExecucaoCorrente()->numero;
    // A master that a reset closed and could not reopen yet is still open here: the tables
    // of a running master are not cleared under it.
    if (link.NenhumAberto()) {
        polling.ZeraFalhas();
        pedido_reset.Zera();
        servidor_reset.ZeraErrosRecepcao();
        EscreveInicioLog();
    }
    Log("SOLICITADO OPEN QEVMASTER " + Num(m));
    const int32_t aberto = link.AbrePeloHost(m, run);
    if (aberto == MasterLink::kJaAberto) {
        Log("ERRO QEVMASTER J\xC1 EST\xC1 ABERTO");
        return -12;
    }
    if (aberto != 1) return aberto;

    // Under the master's lock: the polling thread polls the master from its open on, and a
    // reset of it may close and reopen its handle meanwhile.
    link.DaExecucao(m, run, [&] {
        LogVersoesFtdi(*P.ftdi, link.HMASTER(m), "OpenDevice - ",
                       [this](const std::string& linha) { Log(linha); });
    });
    Log("OPEN QEVMASTER " + Num(m));

    if (win_major.load() > 5) {
        Log("OpenDevice - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN");
        if (servidor_reset.ConfiguraSocket(run)) {
            Log("OpenDevice - CONFIGUROU O SOCKET");
        } else {
            Log("OpenDevice - ERRO AO CRIAR O SOCKET");
        }
    }
    return 1;
}

int32_t Driver::SetNumSlaves(int32_t slaves) {
    const int n = LowByte(slaves);
    if (n < 1 || n > MasterLink::kMasters) return -1;

    TrancaReentrante::Vez vez(ciclo_de_vida);
    const uint32_t execucao_nova = ExecucaoCorrente()->numero;
    std::shared_ptr<MainThreadCtx> run;  // the run whose start this call waits for
    const int32_t result = CriaSeAusente(handles_lock, HThread,
                                         [&] {
                                             const int32_t r = CriaThreadMain(execucao_nova);
                                             if (r == 1) run = Main();
                                             return r;
                                         },
                                         log, {nullptr, nullptr, nullptr});
    if (result == 1 && !run) run = Main();  // the thread that was running already
    CriaSeAusente(handles_lock, HThreadAux, [&] { return CriaThreadReset(execucao_nova); }, log,
                  {"SetNumSlave - SOLICITACAO_CREAT_THREAD_RESET_CONCLUIDA",
                   "***SetNumSlave - ERRO_SOLICITACAO_CREAT_THREAD_RESET",
                   "SetNumSlave - ERRO ao Solicitar CriaThread - HThreadAux != "
                   "INVALID_HANDLE_VALUE"});
    Log("CMD SET NUM QEVSLAVES " + Num(n));

    Pausa(run ? run->ESPERA : nullptr, 100);
    // The raise must come after the thread's own setting of NUM_SLAVES to 1.
    if (run) run->iniciou.wait_for(std::chrono::seconds(2));
    uint8_t atual = NUM_SLAVES.load();
    while (atual < n && !NUM_SLAVES.compare_exchange_weak(atual, static_cast<uint8_t>(n))) {
    }
    return result;
}

int32_t Driver::CriaThreadMain(uint32_t execucao) {
    auto ctx = std::make_shared<MainThreadCtx>();
    ctx->FLAG_TERMINAR_THREAD = false;
    ctx->execucao = execucao;
    if (host.JanelaInvalida()) {
        Log("ERRO HWINDOW INVALID_HANDLE_VALUE");
        return -7;
    }
    // Handles created before a failing step stay, as they were.
    const int32_t eventos =
        CriaEventos(*P.sync, log,
                    {{ctx->SAIDAEVENT, "ERRO SAIDAEVENT INVALID_HANDLE_VALUE", -8},
                     {ctx->ESPERA, "ERRO ESPERA INVALID_HANDLE_VALUE", -9},
                     {ctx->CMDEVENT, "ERRO CMDEVENT INVALID_HANDLE_VALUE", -10}});
    if (eventos != 1) {
        std::lock_guard<std::mutex> hold(handles_lock);
        if (execucao == execucoes.Atual()) main_ctx = ctx;
        return eventos;
    }
    ctx->anteriores = deixadas.Anteriores();
    return IniciaThread(
        *P.sync, log, handles_lock, HThread, [this, ctx] { ThreadMain(ctx); },
        {"ERRO HThread == INVALID_HANDLE_VALUE", -11, "ERRO SETTHREADPRIORITY",
         "ERRO RESUME THREAD", -12, "THREAD CRIADA"},
        [&] { return ColocaDaExecucao(main_ctx, ctx, execucao); });
}

int32_t Driver::CriaThreadReset(uint32_t execucao) {
    auto ctx = std::make_shared<ResetThreadCtx>();
    ctx->parar = false;
    ctx->execucao = execucao;
    const int32_t evento =
        CriaEventos(*P.sync, log,
                    {{ctx->hEventoReset,
                      "CriaThreadReset - ERRO_CREAT_EVENTO_RESET - INVALID_HANDLE_VALUE", -1}});
    if (evento != 1) return evento;
    ctx->hEventoReset->Reset();
    return IniciaThread(
        *P.sync, log, handles_lock, HThreadAux, [this, ctx] { ThreadResetControl(ctx); },
        {"CriaThreadReset - ERRO_CREAT_THREAD_AUX - HThreadAux == INVALID_HANDLE_VALUE", -2,
         "CriaThreadReset - ERRO_SET_THREAD_RESET_PRIORITY",
         "CriaThreadReset - ERRO_RESUME_THREAD_RESET", -3,
         "CriaThreadReset - THREAD_RESET_CRIADA_COM_SUCESSO"},
        [&] { return ColocaDaExecucao(reset_ctx, ctx, execucao); });
}

int32_t Driver::CloseDevice() {
    TrancaReentrante::Vez vez(ciclo_de_vida);
    std::unique_ptr<plat::Thread> main_thread, reset_thread;
    std::shared_ptr<MainThreadCtx> main;
    std::shared_ptr<ResetThreadCtx> reset;
    std::shared_ptr<Execucao> run;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        main_thread = std::move(HThread);
        reset_thread = std::move(HThreadAux);
        reset = std::move(reset_ctx);
        // Without a polling thread the masters and its handles stay as they are, and so
        // does the run.
        if (main_thread) {
            main = std::move(main_ctx);
            run = std::move(execucao);
            execucoes.Encerra();
        }
    }
    // From here on a thread of this run that is let go owns nothing: every shared slot it
    // reaches compares its run's number, which no slot carries any more.
    if (run) run->parar = true;

    // The reset thread goes in any case: SetNumSlaves may have started it without a window.
    if (reset) {
        reset->parar = true;
        if (reset->hEventoReset) reset->hEventoReset->Set();
        if (reset_thread) {
            AguardaFimThread(*reset_thread, 1000, log,
                             "CloseDevice - SAIDA_EVENT_RESET_OCORREU_TIMEOUT_THREAD_RESET");
        }
    }
    reset_thread.reset();
    if (!main_thread) return 1;

    host.Interrompe(main->FLAG_TERMINAR_THREAD);  // a wait for PostRecebido ends too
    if (main->CMDEVENT) main->CMDEVENT->Set();
    if (main->ESPERA) main->ESPERA->Set();  // a pause of the thread ends at once
    // Called from the window procedure on the polling thread itself, there is nothing to
    // wait for: the thread ends when the procedure returns.
    const bool saiu = AguardaEventoSaida(*main_thread, main->SAIDAEVENT.get(), 500, log,
                                         "CloseDevice - SAIDA_EVENT OCORREU TIMEOUT");
    // Past its exit event the thread is only returning; one still inside a window message
    // is left to the next run's thread to wait for, not to the host.
    deixadas.Deixa(std::move(main_thread), saiu ? kFimAposSaidaMs : 0);
    // The run's commands that its thread did not take end with it; no export adds one now
    // that the run has left its slot.
    const size_t descartados = main->fila.Esvazia();
    if (descartados > 0) Log("CloseDevice - COMANDOS DESCARTADOS: " + Num(descartados));
    main.reset();

    for (int m = 1; m <= MasterLink::kMasters; ++m) {
        // A master that a reset closed and did not reopen is still the host's: its counters
        // go back to 0 like those of an open one.
        MasterLink::Fechamento f;
        // A master that a later run opened meanwhile is that run's.
        if (!link.FechaPeloHost(m, f, run ? run->numero : 0)) continue;
        Log("CloseDevice - FECHANDO QEVMASTER " + Num(m));
        if (f.com_handle && f.reset != plat::FT_OK) {
            Log("CloseDevice - ERRO FT_RESET_DEVICE QEVMASTER " + Num(m) + TextoStatusFt(f.reset));
        }
        if (f.com_handle && f.close != plat::FT_OK) {
            Log("CloseDevice - ERRO FT_CLOSE QEVMASTER " + Num(m) + TextoStatusFt(f.close));
        }
        polling.ZeraMaster(m);
    }
    Log("------- FIM LOG QEVMASTER.DLL --------------");
    polling.FimDaSessao();
    return 1;
}

}  // namespace qev
