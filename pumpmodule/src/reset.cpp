// The master-reset thread and the reset batch schedule. The reset itself and the batch run
// come with the failure handling; the thread's life is here.
#include "driver.h"

namespace vormic {

void Driver::ThreadReset(std::shared_ptr<ContextoReset> ctx) {
    Log("ThreadResetControl - THREAD_RESET_INICIADA");
    while (!ctx->parar.load()) {
        const plat::WaitResult r = ctx->hEventoReset->Wait(200);
        if (r == plat::WaitResult::Timeout) continue;
        if (r == plat::WaitResult::Failed) plat::SleepMs(200);
        if (sinais.FLAG_TERMINAR_THREAD.load()) {
            Log("ThreadResetControl - SOLICITADO_TERMINAR_THREAD_MAIN");
            break;
        }
    }
    Log("ThreadReset     - THREAD_RESET_FINALIZADA");
}

void Driver::VerificaBatch() {}

void Driver::ExecutaBatch() {}

}  // namespace vormic
