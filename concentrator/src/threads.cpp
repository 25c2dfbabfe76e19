// The polling thread and the master-reset thread.
#include "driver.h"

namespace qev {

void Driver::ThreadMain(std::shared_ptr<MainThreadCtx> ctx) {
    Log("ThreadMain - THREAD INICIADA");
    NUM_SLAVES = 1;
    SLAVE_ATUAL = 1;
    FLAG_POLLING = 1;
    conta_erro_socket = 0;
    ctx->iniciada.set_value();

    while (!ctx->FLAG_TERMINAR_THREAD.load()) {
        const plat::WaitResult r = ctx->CMDEVENT->Wait(DEL_POL_QEVSLAVE);
        if (r == plat::WaitResult::Signaled && ctx->FLAG_TERMINAR_THREAD.load()) break;
        if (r == plat::WaitResult::Failed) Pausa(ctx->ESPERA, DEL_POL_QEVSLAVE);
    }

    if (win_major.load() > 5) {
        Log("ThreadMain - LIBERA_SOCKET_CLOSE - MODO_WIN_SEVEN");
        FechaSocket();
        conta_erro_socket = 0;
        Log("ThreadMain - FECHOU O SOCKET");
    }
    Log("ThreadMain - THREAD FINALIZADA");
    P.window->Post(HWINDOW.load(), MM_EVENTO_THREAD_FINALIZADA, kWparamThreadFinalizada, 0);
    ctx->SAIDAEVENT->Set();
}

void Driver::ThreadResetControl(std::shared_ptr<ResetThreadCtx> ctx) {
    Log("ThreadResetControl - THREAD_RESET_INICIADA");
    while (!ctx->parar.load()) {
        if (ctx->hEventoReset->Wait(kResetWaitMs) != plat::WaitResult::Signaled) {
            reset_ocupado = 0;
            continue;
        }
        reset_ocupado = 1;
        if (TerminarSolicitado()) {
            Log("ThreadResetControl - SOLICITADO_TERMINAR_THREAD_MAIN");
            break;
        }
        if (ctx->parar.load()) break;
    }
    Log("ThreadResetControl - THREAD_RESET_FINALIZADA");
}

}  // namespace qev
