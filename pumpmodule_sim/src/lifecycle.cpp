// Life-cycle exports: window, open, the polling thread's creation, close.
#include "common/thread_start.h"
#include "driver_sim.h"
#include "export_rules.h"

namespace vormicsim {

using vormic::Codigo;
using vormic::Retorno;

namespace {

// Waits for a thread's end, unless it is the calling thread.
}  // namespace

Driver::Driver(const plat::Platform& platform, const FabricaLigacao& fabrica)
    : P(platform),
      log("Vormic", *platform.files, *platform.clock),
      relogio(*platform.clock),
      host(*platform.window, relogio) {
    link = fabrica(*this);
}

// Tests make and drop instances; the library's own instance is never destroyed. A test
// instance stops its thread first, as a host would with CloseDevice.
Driver::~Driver() {
    CloseDevice();
    anteriores.Aguarda(kEsperaFimThreadMs);
}

std::shared_ptr<ContextoMain> Driver::Main() {
    std::lock_guard<std::mutex> hold(handles_lock);
    return main_ctx;
}

void Driver::Pausa(uint32_t ms) {
    auto ctx = Main();
    // A wait on hEventoEspera is a pause; without the event the pause still lasts.
    if (!ctx || !ctx->hEventoEspera || ctx->hEventoEspera->Wait(ms) == plat::WaitResult::Failed) {
        plat::SleepMs(ms);
    }
}

void Driver::EnviaEvento(uint32_t msg, uint32_t wparam, int32_t lparam) {
    host.EnviaEvento(msg, wparam, lparam);
}

bool Driver::ThreadAtiva() {
    std::lock_guard<std::mutex> hold(handles_lock);
    return hThread != nullptr;
}

int32_t Driver::WindowHandle(uint32_t hwnd) {
    host.WindowHandle(hwnd);
    return Codigo(Retorno::Ok);
}

int32_t Driver::PostRecebido() {
    host.LiberaPolling();
    return Codigo(Retorno::Ok);
}

int32_t Driver::OpenDevice(int32_t modulos) {
    std::lock_guard<std::mutex> vez(ciclo_de_vida);
    if (COMUNICACAO_INICIADA.load()) {
        Log("ERRO - COMUNICA\xC7\xC3O J\xC1 INICIADA");
        return Codigo(Retorno::MasterJaAberto);
    }
    // The socket and the buffers of a thread that a close let go of are still its own.
    if (!anteriores.Aguarda(kEsperaFimThreadMs)) {
        Log("OpenDevice - ERRO THREADS ANTERIORES AINDA ATIVAS");
        return Codigo(Retorno::ThreadsAnterioresAtivas);
    }
    Log("------- INICIO LOG VORMIC.DLL -----------");
    InicializaVariaveis();
    LogInfoSistema();
    const uint8_t n = static_cast<uint8_t>(modulos & 0xFF);
    polling.DefineNumJex(n);

    // A driver that cannot talk to the simulator does not start.
    if (link->AbreMaster() != 1) {
        Log("OpenDevice - ERRO AO CRIAR O SOCKET");
        return Codigo(Retorno::SocketNaoConfigurado);
    }
    Log("OpenDevice - CONFIGUROU O SOCKET");
    COMUNICACAO_INICIADA.store(true);
    const int32_t r = CriaThreadMain();
    if (r != 1) DesfazLigacao();
    return r;
}

void Driver::InicializaVariaveis() {
    COMUNICACAO_INICIADA.store(false);
    espera_ack.Limpa();
    link->InicializaVariaveis();
    CONTA_LOG_FALHA.store(0);
    polling.DefineJexAtual(1);
    BUF_CMD.Descarta();
}

int32_t Driver::CriaThreadMain() {
    FLAG_TERMINAR_THREAD.store(false);
    if (host.JanelaInvalida()) {
        Log("ERRO hWdHandle INVALID_HANDLE_VALUE");
        return Codigo(Retorno::JanelaInvalida);
    }
    // Every event exists before the thread runs.
    auto ctx = std::make_shared<ContextoMain>();
    if (!(ctx->hEventoSaida = P.sync->CreateEvent())) {
        Log("ERRO hEventoSaida INVALID_HANDLE_VALUE");
        return Codigo(Retorno::SemEventoSaida);
    }
    if (!(ctx->hEventoEspera = P.sync->CreateEvent())) {
        Log("ERRO hEventoEspera INVALID_HANDLE_VALUE");
        return Codigo(Retorno::SemEventoEspera);
    }
    if (!(ctx->hEventoCmd = P.sync->CreateEvent())) {
        Log("ERRO hEventoCmd INVALID_HANDLE_VALUE");
        return Codigo(Retorno::SemEventoComando);
    }
    if (!(ctx->hEventoSocket = P.sync->CreateEvent())) {
        Log("ERRO_CREATE_EVENTO_SOCKET - INVALID_HANDLE_VALUE");
        return Codigo(Retorno::SemEventoSocket);
    }
    ctx->hEventoSocket->Set();
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        main_ctx = ctx;
    }
    return qev::IniciaThread(
        *P.sync, log, handles_lock, hThread, [this, ctx] { ThreadMain(ctx); },
        {"ERRO hThread == INVALID_HANDLE_VALUE", Codigo(Retorno::SemEventoComando),
         "ERRO SETTHREADPRIORITY", "ERRO RESUME THREAD", Codigo(Retorno::ThreadNaoRetomada),
         "THREAD CRIADA"});
}

void Driver::DesfazLigacao() {
    std::unique_ptr<plat::Thread> t;
    std::shared_ptr<ContextoMain> ctx;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        t = std::move(hThread);
        ctx = std::move(main_ctx);
    }
    COMUNICACAO_INICIADA.store(false);
    if (!t) {
        // No thread took the socket over.
        link->FechaMaster();
        return;
    }
    // A thread that did start closes the socket itself at its end.
    FLAG_TERMINAR_THREAD.store(true);
    if (ctx) {
        ctx->parar = true;
        if (ctx->hEventoCmd) ctx->hEventoCmd->Set();
        if (ctx->hEventoEspera) ctx->hEventoEspera->Set();
    }
    if (!qev::TerminaThread(*t, kEsperaFimThreadMs)) {
        anteriores.Deixa(std::move(t));
    }
}

int32_t Driver::EnviaComandoThread(const uint8_t* frame, size_t size, bool aguarda_ack) {
    auto ctx = Main();
    if (!ctx || !ctx->hEventoCmd) return Codigo(Retorno::SemEventoComandoSim);
    if (!COMUNICACAO_INICIADA.load()) return Codigo(Retorno::SemLigacaoSim);
    BUF_CMD.Escreve(aguarda_ack ? 1 : 0, frame, size);
    if (aguarda_ack) {
        espera_ack.Arma(jex::LeitorResposta(frame, size).Modulo(), true);
    }
    ctx->hEventoCmd->Set();
    return Codigo(Retorno::Ok);
}

int32_t Driver::CloseDevice() {
    std::lock_guard<std::mutex> vez(ciclo_de_vida);
    std::unique_ptr<plat::Thread> t;
    std::shared_ptr<ContextoMain> ctx;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        t = std::move(hThread);
        ctx = std::move(main_ctx);
    }
    if (!t) return Codigo(Retorno::Ok);
    FLAG_TERMINAR_THREAD.store(true);
    if (ctx) {
        ctx->parar = true;
        if (ctx->hEventoCmd) ctx->hEventoCmd->Set();
        if (ctx->hEventoEspera) ctx->hEventoEspera->Set();
    }
    // From the window procedure on the polling thread itself there is nothing to wait for:
    // the thread ends when the procedure returns.
    if (!t->IsCurrent()) {
        if (!ctx || !ctx->hEventoSaida ||
            ctx->hEventoSaida->Wait(kEsperaSaidaMs) != plat::WaitResult::Signaled) {
            Log("CloseDevice - SAIDA_EVENT OCORREU TIMEOUT");
        }
        // A thread waiting for the host's window procedure ends only after it: a host that
        // closes from that procedure must not wait for it here.
        if (!host.EmEnvio()) t->WaitEnd(kEsperaFimThreadMs);
    }
    if (qev::TerminaThread(*t, 0)) {
        t.reset();
    } else {
        anteriores.Deixa(std::move(t));
    }
    COMUNICACAO_INICIADA.store(false);
    BUF_CMD.Descarta();
    Log("------- FIM LOG VORMIC.DLL --------------");
    return Codigo(Retorno::Ok);
}

}  // namespace vormicsim
