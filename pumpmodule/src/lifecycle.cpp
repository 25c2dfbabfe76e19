// Life-cycle exports: window, open, threads, close.
#include <string>

#include "common/thread_start.h"
#include "driver.h"
#include "export_rules.h"

namespace vormic {

namespace {

// The library's load: its millisecond clock starts here, not at the first call. This unit is
// in every library of the driver, so the value is read as the library loads.
const uint64_t kCargaMs = plat::SystemClock().MonotonicMs();

const qev::TextosServidorReset kTextosServidorReset = {
    "ConfiguraSocket - ERRO_AO_ABRIR_CONEXAO_COM_WINDOWS",
    "ConfiguraSocket - ERRO_AO_CRIAR_SOCKET",
    "ConfiguraSocket - ERRO_AO_FAZER_O_BIND",
    "blEnviaDadosSocket - ERRO_AO_ENVIAR_DADOS_AO_SERVIDOR",
    "blEnviaDadosSocket - COMANDO_N\xC3O_EXECUTADO_NO_SERVIDOR - Retorno: ",
    "blEnviaDadosSocket - ERRO_AO_RECEBER_RESPOSTA_DO_SERVIDOR",
    "blEnviaDadosSocket - REINICIOU_SOCKET",
    "blEnviaDadosSocket - ERRO_AO_REINICIAR_SOCKET",
};

// The polling thread that runs on this thread, for the pauses it makes through shared code.
thread_local ContextoMain* contexto_da_thread = nullptr;

// The module count counts by its low byte.
uint8_t LowByte(int32_t v) {
    return static_cast<uint8_t>(v & 0xFF);
}

}  // namespace

Driver::Driver(const plat::Platform& platform, const Perfil& perfil_, const FabricaLigacao& fabrica)
    : P(platform),
      perfil(perfil_),
      relogio(*platform.clock),
      log("Vormic", *platform.files, *platform.clock),
      host(*platform.window, relogio, *platform.sync),
      config(log, *platform.files),
      precos(*platform.sync),
      reset(sinais),
      servidor_reset(log, *platform.udp, *platform.clock, *platform.sync, kTextosServidorReset,
                     kEsperaServidorResetMs) {
    link = fabrica(*this);
    link->Vincula(sinais.execucoes);
}

// Tests make and drop instances; the library's own instance is never destroyed. A test
// instance stops its threads first, as a host would with CloseDevice.
Driver::~Driver() {
    CloseDevice();
    anteriores.Aguarda(kEsperaFimThreadMs);
}

std::shared_ptr<ContextoMain> Driver::Main() {
    std::lock_guard<std::mutex> hold(handles_lock);
    return main_ctx;
}

std::shared_ptr<qev::Execucao> Driver::ExecucaoDaAbertura() {
    std::lock_guard<std::mutex> hold(handles_lock);
    return execucao;
}

void Driver::PausaDaThread(uint32_t ms) {
    if (contexto_da_thread) return Pausa(contexto_da_thread, ms);
    auto ctx = Main();
    Pausa(ctx.get(), ms);
}

void Driver::LogQuieto(std::string_view text) {
    if (!link->Quieto()) Log(text);
}

void Driver::Pausa(ContextoMain* ctx, uint32_t ms) {
    // A wait on hEventoEspera is a pause; without the event the pause still lasts.
    if (!ctx || !ctx->hEventoEspera || ctx->hEventoEspera->Wait(ms) == plat::WaitResult::Failed) {
        P.sync->Sleep(ms);
    }
}

int32_t Driver::WindowHandle(uint32_t hwnd) {
    host.WindowHandle(hwnd);
    return Codigo(Retorno::Ok);
}

int32_t Driver::PostRecebido() {
    host.PostRecebido();
    return Codigo(Retorno::Ok);
}

bool Driver::JaAberto() {
    // A run lasts from its open to the close, whatever its link's state: a master that a
    // reset closed and could not reopen is still the run's, and a second open beside the
    // running threads would take the driver from them. The simulator build's socket counts
    // from its set-up to the end of the thread that uses it; an open whose polling thread
    // could not start keeps its master until the close.
    if (ThreadAtiva()) return true;
    if (!perfil.usb) return COMUNICACAO_INICIADA.load();
    return link->MasterAberto() || link->AguardaReabertura() || reset.EmCurso();
}

int32_t Driver::OpenDevice(int32_t modulos) {
    std::lock_guard<std::mutex> vez(ciclo_de_vida);
    const uint8_t n = LowByte(modulos);
    if (perfil.usb) {
        // Before any test: a refused call changes it too.
        polling.DefineNumJex(n);
        if (n > jex::kMaxJex) {
            Log("OpenDevice      - NUM_JEX " + qev::Num(n) +
                " ACIMA_DE_16 - POLLING_DOS_JEX_1_A_16");
        }
    }
    if (JaAberto()) {
        Log(perfil.Texto("ERRO_MASTER_JA_ESTA_ABERTO", "ERRO - COMUNICA\xC7\xC3O J\xC1 INICIADA"));
        return Codigo(Retorno::MasterJaAberto);
    }
    // Threads of the last run that a close could not wait for would run beside new ones. One
    // held in the host's window procedure (a host that closes and opens again from there)
    // ends when that returns: the new polling thread waits for it, the host's thread does not.
    if (!host.EmEnvio() && !anteriores.Aguarda(kEsperaFimThreadMs)) {
        Log(perfil.Texto("OpenDevice      - ERRO_THREADS_ANTERIORES_AINDA_ATIVAS",
                         "OpenDevice - ERRO THREADS ANTERIORES AINDA ATIVAS"));
        return Codigo(Retorno::ThreadsAnterioresAtivas);
    }

    Log("------- INICIO LOG VORMIC.DLL -----------");
    perfil.registro_inicio(*this);
    // A new run, before anything of it is set up: from here on a thread of the last one arms,
    // writes and reads nothing of this one.
    {
        auto run = sinais.execucoes.Inicia();
        std::lock_guard<std::mutex> hold(handles_lock);
        execucao = std::move(run);
    }
    InicializaVariaveis();
    if (!perfil.usb) return AbreSocket(n);

    const int32_t aberto = link->AbreMaster();
    if (aberto != 1) return aberto;

    if (win_major.load() > 5) {
        Log("OpenDevice      - LIBERA_SOCKET_CREAT - MODO_WIN_SEVEN");
        if (servidor_reset.ConfiguraSocket(ExecucaoDaAbertura()->numero)) {
            Log("OpenDevice      - CONFIGUROU_O_SOCKET");
        } else {
            Log("OpenDevice      - ERRO_AO_CRIAR_SOCKET");
        }
    }

    const int32_t result =
        qev::CriaSeAusente(handles_lock, hThread, [this] { return CriaThreadMain(); }, log,
                           {nullptr, nullptr, nullptr});
    qev::CriaSeAusente(handles_lock, hThreadReset, [this] { return lCriaThreadReset(); }, log,
                       {"OpenDevice      - SOLICITACAO_CREAT_THREAD_RESET_CONCLUIDA",
                        "*** OpenDevice   - ERRO_SOLICITACAO_CREAT_THREAD_RESET",
                        "OpenDevice      - ERRO_CRIA_THREAD_RESET_HANDLE_INVALIDO"});
    qev::CriaSeAusente(handles_lock, hThreadTrocaPreco, [this] { return lCriaThreadTrocaPreco(); },
                       log,
                       {"OpenDevice      - SOLICITACAO_CREAT_THREAD_TROCA_PRECO_CONCLUIDA",
                        "*** OpenDevice   - ERRO_SOLICITACAO_CREAT_THREAD_TROCA_PRECO",
                        "OpenDevice      - ERRO_CRIA_THREAD_TROCA_PRECO_HANDLE_INVALIDO"});

    auto ctx = Main();
    Pausa(ctx.get(), 100);
    return result;
}

int32_t Driver::AbreSocket(uint8_t modulos) {
    // The simulator build takes the module count only for an open that goes on.
    polling.DefineNumJex(modulos);
    // A driver that cannot talk to the simulator program does not start.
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
    CONTA_LOG_FALHA.store(0);
    espera_ack.Limpa();
    analise.Zera();
    link->InicializaVariaveis();
    if (!perfil.usb) {
        polling.DefineJexAtual(1);
        return;
    }
    reset.Zera();
    servidor_reset.ZeraErrosRecepcao();
    config.Zera();
    precos.Zera();
    polling.Inicializa(relogio.Agora());
    bicos.Inicializa();
    LeArquivoIni();
}

void Driver::LeArquivoIni() {
    polling.DefineJexAtual(config.LeArquivoIni());
}

int32_t Driver::CriaThreadMain() {
    auto run = ExecucaoDaAbertura();
    if (!run) {
        run = sinais.execucoes.Inicia();
        std::lock_guard<std::mutex> hold(handles_lock);
        execucao = run;
    }
    auto ctx = std::make_shared<ContextoMain>(run);
    ctx->anteriores = anteriores.Anteriores();
    sinais.FLAG_TERMINAR_THREAD.store(false);
    if (host.JanelaInvalida()) {
        Log("ERRO hWdHandle INVALID_HANDLE_VALUE");
        return Codigo(Retorno::JanelaInvalida);
    }
    // Events created before a failing one stay, as they were.
    auto publica = [&] {
        comandos.Abre(run->numero);
        std::lock_guard<std::mutex> hold(handles_lock);
        main_ctx = ctx;
    };
    int32_t eventos =
        qev::CriaEventos(*P.sync, log,
                         {{ctx->hEventoSaida, "ERRO hEventoSaida INVALID_HANDLE_VALUE",
                           Codigo(Retorno::SemEventoSaida)},
                          {ctx->hEventoEspera, "ERRO hEventoEspera INVALID_HANDLE_VALUE",
                           Codigo(Retorno::SemEventoEspera)},
                          {ctx->hEventoCmd, "ERRO hEventoCmd INVALID_HANDLE_VALUE",
                           Codigo(Retorno::SemEventoComando)}});
    // The simulator build's receive event exists before its thread runs.
    if (eventos == 1 && !perfil.usb) {
        eventos = qev::CriaEventos(
            *P.sync, log,
            {{ctx->hEventoSocket, "ERRO_CREATE_EVENTO_SOCKET - INVALID_HANDLE_VALUE",
              Codigo(Retorno::SemEventoSocket)}});
        if (eventos == 1) ctx->hEventoSocket->Set();
    }
    publica();
    if (eventos != 1) return eventos;
    return qev::IniciaThread(
        *P.sync, log, handles_lock, hThread,
        [this, ctx] {
            const qev::AssumeExecucao vez(ctx->execucao.get());
            contexto_da_thread = ctx.get();
            ThreadMain(ctx);
            contexto_da_thread = nullptr;
        },
        perfil.usb ? qev::TextosThread{"ERRO HANDLE_INVALIDO", Codigo(Retorno::ThreadNaoCriada),
                                       "ERRO SETTHREADPRIORITY", "ERRO RESUME_THREAD",
                                       Codigo(Retorno::ThreadNaoRetomada), "THREAD_CRIADA"}
                   : qev::TextosThread{"ERRO hThread == INVALID_HANDLE_VALUE",
                                       Codigo(Retorno::SemEventoComando), "ERRO SETTHREADPRIORITY",
                                       "ERRO RESUME THREAD", Codigo(Retorno::ThreadNaoRetomada),
                                       "THREAD CRIADA"});
}

int32_t Driver::lCriaThreadReset() {
    auto ctx = std::make_shared<ContextoReset>();
    if (const int32_t r =
            qev::CriaEventos(*P.sync, log,
                             {{ctx->hEventoReset,
                               "lCriaThreadReset - ERRO_CREAT_EVENTO_RESET - INVALID_HANDLE_VALUE",
                               Codigo(Retorno::SemEventoReset)}});
        r != 1) {
        return r;
    }
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        reset_ctx = ctx;
    }
    return qev::IniciaThread(
        *P.sync, log, handles_lock, hThreadReset,
        [this, ctx, run = ExecucaoDaAbertura()] {
            const qev::AssumeExecucao vez(run.get());
            ThreadReset(ctx, run);
        },
        {"lCriaThreadReset - ERRO_CREAT_THREAD_RESET - hThreadReset == INVALID_HANDLE_VALUE",
         Codigo(Retorno::ThreadAuxNaoCriada), "lCriaThreadReset - ERRO_SET_THREAD_RESET_PRIORITY",
         "lCriaThreadReset - ERRO_RESUME_THREAD_RESET", Codigo(Retorno::ThreadAuxNaoRetomada),
         "lCriaThreadReset - THREAD_RESET_CRIADA_COM_SUCESSO"});
}

int32_t Driver::lCriaThreadTrocaPreco() {
    auto ctx = std::make_shared<ContextoTrocaPreco>();
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        preco_ctx = ctx;
    }
    return qev::IniciaThread(
        *P.sync, log, handles_lock, hThreadTrocaPreco,
        [this, ctx, run = ExecucaoDaAbertura()] {
            const qev::AssumeExecucao vez(run.get());
            ThreadTrocaPreco(ctx);
        },
        {"lCriaThreadTrocaPreco - ERRO_CREAT_THREAD_TROCA_PRECO - hThreadTrocaPreco == "
         "INVALID_HANDLE_VALUE",
         Codigo(Retorno::ThreadAuxNaoCriada),
         "lCriaThreadTrocaPreco - ERRO_SET_THREAD_TROCA_PRECO_PRIORITY",
         "lCriaThreadTrocaPreco - ERRO_RESUME_THREAD_TROCA_PRECO",
         Codigo(Retorno::ThreadAuxNaoRetomada),
         "lCriaThreadTrocaPreco - THREAD_TROCA_PRECO_CRIADA_COM_SUCESSO", true});
}

bool Driver::LigacaoPronta() {
    return perfil.usb ? link->MasterAberto() : COMUNICACAO_INICIADA.load();
}

int32_t Driver::EnviaComandoThread(const uint8_t* frame, size_t size, bool aguarda_ack) {
    auto ctx = Main();
    if (!ctx || !ctx->hEventoCmd) {
        return Codigo(perfil.usb ? Retorno::SemEventoComando : Retorno::SemEventoComandoSim);
    }
    if (!LigacaoPronta()) {
        return Codigo(perfil.usb ? Retorno::MasterFechado : Retorno::SemLigacaoSim);
    }
    // Its acknowledgement is awaited once the link wrote it, not from now.
    switch (comandos.IncluiHost(frame, size, aguarda_ack, ctx->execucao->numero)) {
        case FilaComandos::Inclusao::Aceito:
            break;
        case FilaComandos::Inclusao::Cheia:
            Log("EnviaComandoThread - FILA_CMD_CHEIA - RETORNO: " +
                qev::Num(Codigo(Retorno::FilaCheia)));
            return Codigo(Retorno::FilaCheia);
        case FilaComandos::Inclusao::Fechada:
            // A close took the run meanwhile: its events are gone.
            return Codigo(perfil.usb ? Retorno::SemEventoComando : Retorno::SemEventoComandoSim);
    }
    ctx->hEventoCmd->Set();
    return Codigo(Retorno::Ok);
}

int32_t Driver::EnviaComandoProprio(const uint8_t* frame, size_t size) {
    // A price thread of an ended run hands nothing to a later one.
    if (!qev::PodeAgir(sinais.execucoes)) return Codigo(Retorno::SemEventoComando);
    auto ctx = Main();
    if (!ctx || !ctx->hEventoCmd) return Codigo(Retorno::SemEventoComando);
    if (!link->MasterAberto()) return Codigo(Retorno::MasterFechado);
    if (!comandos.IncluiProprio(frame, size)) return Codigo(Retorno::SemEventoComando);
    ctx->hEventoCmd->Set();
    return Codigo(Retorno::Ok);
}

int32_t Driver::CloseDevice() {
    std::vector<int> sem_ack;
    {
        std::lock_guard<std::mutex> vez(ciclo_de_vida);
        FechaExecucao(sem_ack);
    }
    // Told once the lifecycle lock is released: the host may open again from the message.
    for (const int m : sem_ack) ComandoNaoExecutado(m);
    return Codigo(Retorno::Ok);
}

void Driver::DescartaComandos(std::vector<int>& sem_ack) {
    const size_t n = comandos.Fecha([&](const FilaComandos::Comando& c) {
        if (c.aguarda_ack) sem_ack.push_back(c.modulo);
    });
    if (n > 0) {
        Log("CloseDevice     - COMANDOS_DESCARTADOS: " + qev::Num(static_cast<int64_t>(n)));
    }
}

void Driver::FechaExecucao(std::vector<int>& sem_ack) {
    std::unique_ptr<plat::Thread> main_thread, reset_thread, preco_thread;
    std::shared_ptr<ContextoMain> main;
    std::shared_ptr<ContextoReset> rctx;
    std::shared_ptr<ContextoTrocaPreco> pctx;
    std::shared_ptr<qev::Execucao> run;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        run = std::move(execucao);
        main_thread = std::move(hThread);
        reset_thread = std::move(hThreadReset);
        preco_thread = std::move(hThreadTrocaPreco);
        rctx = std::move(reset_ctx);
        pctx = std::move(preco_ctx);
        main = std::move(main_ctx);
    }
    // The reset and price threads go in any case: an open whose polling thread could not
    // start has started them.
    if (rctx) {
        rctx->parar = true;
        if (rctx->hEventoReset) rctx->hEventoReset->Set();
    }
    if (reset_thread && !qev::AguardaFimThread(
                            *reset_thread, 1000, log,
                            "CloseDevice     - SAIDA_EVENT_RESET_OCORREU_TIMEOUT_THREAD_RESET")) {
        anteriores.Deixa(std::move(reset_thread));
    }
    reset_thread.reset();

    if (main_thread) sinais.FLAG_TERMINAR_THREAD.store(true);
    // The run ends: what its threads still do, once let go, reaches none of the next one.
    if (run) run->parar = true;
    sinais.execucoes.Encerra();
    if (pctx) {
        pctx->parar = true;
        precos.Acorda();
    }
    if (!main_thread) {
        if (preco_thread && !qev::TerminaThread(*preco_thread, kEsperaFimThreadMs))
            anteriores.Deixa(std::move(preco_thread));
        precos.Esvazia();
        DescartaComandos(sem_ack);
        // An open whose polling thread could not start leaves its master and its reset-server
        // socket open: closed here, or every later open would find the master open.
        if (perfil.usb && (link->MasterAberto() || link->AguardaReabertura())) {
            servidor_reset.FechaSocket();
            FechaSessaoUsb();
        }
        return;
    }

    if (main) main->Para();
    // From the window procedure on the polling thread itself there is nothing to wait for:
    // the thread ends when the procedure returns.
    qev::AguardaEventoSaida(*main_thread, main ? main->hEventoSaida.get() : nullptr, kEsperaSaidaMs,
                            log,
                            perfil.Texto("CloseDevice     - OCORREU_TIMEOUT_EVENTO_SAIDA",
                                         "CloseDevice - SAIDA_EVENT OCORREU TIMEOUT"));
    if (!main_thread->IsCurrent()) {
        // A thread waiting for the host's window procedure ends only after it; a host that
        // closes from that procedure must not wait for it here.
        if (!host.EmEnvio()) main_thread->WaitEnd(kEsperaFimThreadMs);
    }
    if (!main_thread->IsCurrent() && main_thread->WaitEnd(0)) {
        main_thread.reset();
    } else {
        anteriores.Deixa(std::move(main_thread));
    }
    if (preco_thread && !qev::TerminaThread(*preco_thread, kEsperaFimThreadMs))
        anteriores.Deixa(std::move(preco_thread));
    main.reset();

    // Nothing of this run goes out in the next one.
    precos.Esvazia();
    DescartaComandos(sem_ack);
    if (perfil.usb) {
        FechaSessaoUsb();
    } else {
        // The socket is the polling thread's, which closes it at its end.
        COMUNICACAO_INICIADA.store(false);
    }
    Log("------- FIM LOG VORMIC.DLL --------------");
}

void Driver::FechaSessaoUsb() {
    link->FechaMaster();
    reset.ZeraContagem();
    config.FimDaSessao();
}

void Driver::ContaDesdeACarga() {
    relogio.ContaDesde(kCargaMs);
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
    // A command that an export slipped in meanwhile has no thread to take it.
    std::vector<int> sem_thread;
    DescartaComandos(sem_thread);
    if (!t) {
        // No thread took the socket over.
        link->FechaMaster();
        return;
    }
    // A thread that did start closes the socket itself at its end.
    sinais.FLAG_TERMINAR_THREAD.store(true);
    if (ctx) ctx->Para();
    if (!qev::TerminaThread(*t, kEsperaFimThreadMs)) anteriores.Deixa(std::move(t));
}

}  // namespace vormic
