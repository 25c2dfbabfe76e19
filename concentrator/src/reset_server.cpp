// Master reset: the hand-over, the reset thread, the reset server and the device console.
#include <cstring>
#include <string>

#include "common/status_ft.h"
#include "driver.h"

namespace qev {

namespace {

// Turns a number into decimal text so it can be appended to a log line.
std::string Num(long long v) {
    return std::to_string(v);
}

// The USB ids of masters 1-4.
const char* const kPadraoMaster[5] = {"", "*VID_0124*PID_1603", "*VID_0124*PID_1703",
                                      "*VID_0124*PID_1803", "*VID_0124*PID_1903"};

}  // namespace

// Three cases depend on the reset thread's busy flag. If it is idle, the request is handed over
// and the event is set. If it has been busy for more than 5000 ms since the last hand-over, the
// event and the flag are cleared so that the next failure can hand over a new request. Otherwise
// the busy line is logged once per hand-over. Nothing is done once the main thread has been told
// to stop.
void Driver::QevMasterReset(int m, MainThreadCtx& ctx) {
    Log("QevMasterReset - INICIO RESET QEVMASTER " + Num(m));
    if (ctx.FLAG_TERMINAR_THREAD.load()) {
        Log("QevMasterReset - SOLICITADO_TERMINAR_THREAD");
        return;
    }
    // The context is copied under handles_lock, and only while HThreadAux is set. The shared_ptr
    // keeps the event alive until Set returns, even if the reset thread is torn down in the
    // meantime.
    std::shared_ptr<ResetThreadCtx> reset;
    {
        std::lock_guard<std::mutex> hold(handles_lock);
        if (HThreadAux) reset = reset_ctx;
    }
    if (!reset) {
        Log("*** ResetQevMaster - ERRO THREAD RESET - HThreadAux -> INVALID_HANDLE_VALUE");
        return;
    }
    // The reset thread sets this flag to 1 when it wakes on the event. It clears it when a wait
    // ends without a signal.
    if (reset_ocupado.load() == 0) {
        // The time, the link mark and the master are all written before Set, because the reset
        // thread reads master_pedido only after it wakes. Worked example: a hand-over at 10000 ms
        // followed by a failure at 15001 ms gives 5001 > 5000, which takes the stuck branch below.
        pedido_ms = P.clock->MonotonicMs();
        link.MarcaReset(m);
        master_pedido = static_cast<uint8_t>(m);
        reset_ocupado_logado = 0;
        Log("QevMasterReset - SETOU_EVENTO_RESET");
        reset->hEventoReset->Set();
    } else if (P.clock->MonotonicMs() - pedido_ms.load() > 5000) {
        // The request counts as stuck: the next failure hands a new one over.
        reset->hEventoReset->Reset();
        reset_ocupado = 0;
        Log("*** ResetQevMaster - ERRO_TIME_OUT_EVENTO_RESET - RESETADO_EVENTO_RESET");
    } else if (reset_ocupado_logado.load() == 0) {
        Log("QevMasterReset - THREAD_RESET_ESTA_OCUPADA - ESPERA_PROXIMO_LOOP");
        reset_ocupado_logado = 1;
    }
}

// Loops until parar is set. A wait that times out or fails clears the busy flag and waits again. A
// signal sets the busy flag and, after a 100 ms pause, resets the master that QevMasterReset
// stored. The busy flag stays 1 until a later wait ends without a signal.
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
        plat::SleepMs(100);
        // This reads the master written by QevMasterReset before it signalled the event.
        const int m = master_pedido.load();
        // m is later used as an index into kPadraoMaster and the reset counters. A master that is
        // out of range or not open is skipped, and the event is not reset in that case.
        if (m < 1 || m > MasterLink::kMasters || !link.Aberto(m)) continue;
        ResetaMaster(m, *ctx);
        // A request signalled during the reset is dropped.
        ctx->hEventoReset->Reset();
    }
    Log("ThreadResetControl - THREAD_RESET_FINALIZADA");
}

// win_major above 5 selects the socket path: the handle is closed, then the reset server is asked
// to disable and enable the device. Any other value resets the device through the link, closes it
// and counts the reset; past MAXRESET_MASTER, devcon is run. Both paths then count the reset and
// reopen the master.
void Driver::ResetaMaster(int m, ResetThreadCtx& ctx) {
    // A master whose handle an earlier reset closed gets the lines of a closed handle.
    const auto fecha = [&] {
        const plat::FtStatus st = link.FechaParaReset(m);
        Log(std::string(st == plat::FT_OK ? "ThreadResetControl - FT_CLOSE: "
                                          : "ThreadResetControl - ERRO FT_CLOSE: ") +
            TextoStatusFt(st));
    };
    const std::string padrao = kPadraoMaster[m];
    // win_major is the value that EscreveInicioLog stored from EscreveAmbiente.
    if (win_major.load() > 5) {
        Log("ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_SEVEN");
        fecha();
        Log("ThreadResetControl - SOLICITANDO_RESET_DEV_CON QevMaster " + Num(m));
        Log("ThreadResetControl - SOLCITANDO_DISABLE_QEVMASTER " + Num(m));
        // The results of EnviaDadosSocket are not checked here; its own log lines are the only
        // record of a failure.
        EnviaDadosSocket("disable " + padrao, ctx);
        Log("ThreadResetControl - SOLCITOU_ENABLE_QEVMASTER " + Num(m));
        EnviaDadosSocket("enable  " + padrao, ctx);
        Log("ThreadResetControl - FIM RESET QEVMASTER " + Num(m) + "- MODO_WIN_SEVEN");
    } else {
        Log("ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_XP");
        Log("ThreadResetControl - SOLICITANDO_FT_RESET_DEVICE");
        const plat::FtStatus st = link.ResetaDispositivo(m);
        Log(std::string(st == plat::FT_OK ? "ThreadResetControl - FT_RESET_DEVICE_OK "
                                          : "ThreadResetControl - ERRO FT_RESET_DEVICE") +
            TextoStatusFt(st));
        Log("ThreadResetControl - SOLICITANDO_FT_CLOSE");
        fecha();
        Log("ThreadResetControl - NUM_CONTA_RESET: " + Num(NUM_CONTA_RESET[m].load()));
        // Worked example with MAXRESET_MASTER at 10: counts 0 to 10 are incremented, so the
        // twelfth reset in this mode finds 11 > 10. It then runs devcon, which sets the count back
        // to 0.
        if (NUM_CONTA_RESET[m].load() <= MAXRESET_MASTER.load()) {
            ++NUM_CONTA_RESET[m];
        } else {
            DesabilitaHabilitaMaster(m, padrao);
        }
        Log("ThreadResetControl - FIM RESET QEVMASTER " + Num(m) + "- MODO_WIN_XP");
    }
    // The count stops rising at 11: a value of 10 is still incremented, and 11 is not.
    if (CONTA_RESET[m].load() <= 10) ++CONTA_RESET[m];

    Log("ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER");
    // Only a return value of 1 is logged; any other result of Reabre passes without a line.
    if (link.Reabre(m) == 1) Log("ThreadResetControl - OPEN_OK_QEVMASTER " + Num(m));
    // CloseDevice is stopping this thread: leave no master open behind it. It is still the
    // host's master, so CloseDevice clears its counters.
    if (ctx.parar.load()) link.FechaParaReset(m);
}

// Runs devcon disable, then devcon enable, for the master's USB pattern. Each step waits up to its
// timeout from the configuration file. A step that could not start is logged and the next step
// still runs. A step still running after its wait is only logged; it is not stopped.
void Driver::DesabilitaHabilitaMaster(int m, const std::string& padrao) {
    Log("ERRO MAX RESET DE MASTER " + Num(m));
    Log("RESETANDO DISPOSITO MASTER " + Num(m) + " VIA GERENCIADOR");
    std::string pasta;
    // If the system folder cannot be found, no process is started and both steps log their error
    // line.
    const bool tem_pasta = P.system->SystemDirectory(pasta);
    struct Passo {
        const char* verbo;
        uint32_t espera;
        const char* erro;
        const char* feito;
        const char* demora;
    };
    const Passo passos[] = {
        {"disable", DESABILITA_TIMEOUT.load(), "***ERRO DESABILITANDO MASTER    ",
         "DESABILITANDO MASTER    ", "***TIMEOUT DESABILITANDO MASTER    "},
        {"enable", HABILITA_TIMEOUT.load(), "***ERRO REABILITANDO MASTER    ",
         "REABILITANDO MASTER    ", "***TIMEOUT REABILITANDO MASTER    "},
    };
    for (const Passo& p : passos) {
        // From the system folder by its full path, without a shell.
        auto devcon =
            tem_pasta ? P.processes->Start(pasta + "\\devcon", {p.verbo, padrao}) : nullptr;
        if (!devcon) {
            Log(p.erro + Num(m));
            continue;
        }
        Log(p.feito + Num(m));
        devcon->Wait(p.espera);
        // kStillActive as the exit code means devcon had not finished when the wait ended.
        if (devcon->ExitCode() == plat::Process::kStillActive) Log(p.demora + Num(m));
    }
    Log("TERMINOU RESET DE MASTER " + Num(m));
    // The count is zeroed whatever the two steps returned.
    NUM_CONTA_RESET[m] = 0;
}

// Runs under socket_lock. Each failure after a successful Startup calls Cleanup and returns false,
// which leaves socket empty. Every Startup is therefore matched by one Cleanup, either here or in
// FechaSocket.
bool Driver::ConfiguraSocket() {
    std::lock_guard<std::mutex> hold(socket_lock);
    // A repeated set-up replaces the socket set up before.
    if (socket) {
        socket.reset();
        P.udp->Cleanup();
    }
    if (!P.udp->Startup()) {
        Log("ConfiguraSocket - ERRO AO ABRIR CONEX\xC3O COM O WINDOWS");
        return false;
    }
    // If the socket cannot be opened, only the Startup is undone; there is no socket to release.
    auto s = P.udp->Open();
    if (!s) {
        Log("ConfiguraSocket - ERRO AO CRIAR SOCKET");
        P.udp->Cleanup();
        return false;
    }
    // Bound to the loopback address and connected to the server: only its replies come in,
    // and an absent server is reported at once.
    if (!s->Bind(0) || !s->Connect(kPortaServidorReset)) {
        Log("ConfiguraSocket - ERRO AO FAZER O BIND");
        s.reset();
        P.udp->Cleanup();
        return false;
    }
    socket = std::move(s);
    return true;
}

// If no socket was set up, nothing is cleaned up, so Cleanup is never called without a matching
// Startup.
void Driver::FechaSocket() {
    std::lock_guard<std::mutex> hold(socket_lock);
    if (!socket) return;
    socket.reset();
    P.udp->Cleanup();
}

// Sends the text together with its terminating NUL, then waits for the server's reply. It returns
// 1 only when the reply is "OK". A reply with other text, or no reply at all, returns 0. No reply
// also counts an error, and every fourth such failure rebuilds the socket. A successful reply does
// not clear that count here.
int Driver::EnviaDadosSocket(const std::string& texto, ResetThreadCtx& ctx) {
    std::unique_lock<std::mutex> hold(socket_lock);
    if (!socket || !socket->SendTo(kPortaServidorReset, texto.c_str(), texto.size() + 1)) {
        Log("EnviaDadosSocket - ERRO AO ENVIAR DADOS AO SERVIDOR");
        return 0;
    }
    char resposta[501];
    plat::UdpSocket::Received r;
    // The reply is awaited a bounded time, in slices, giving up when the thread must stop.
    const uint64_t limite = P.clock->MonotonicMs() + kEsperaServidorResetMs;
    // Receive waits 100 ms per pass. The loop ends on anything but a timeout, on a stop request,
    // or when either the summed slices or the clock reach kEsperaServidorResetMs.
    for (uint32_t esperado = 0;; esperado += 100) {
        r = socket->Receive(resposta, 500, 100);
        if (r.kind == plat::UdpSocket::Received::Datagram &&
            (r.from_ip != plat::kLoopback || r.from_port != kPortaServidorReset)) {
            continue;  // not the server
        }
        if (r.kind != plat::UdpSocket::Received::Timeout || ctx.parar.load() ||
            esperado >= kEsperaServidorResetMs || P.clock->MonotonicMs() >= limite) {
            break;
        }
    }
    if (r.kind == plat::UdpSocket::Received::Datagram) {
        // The buffer holds 501 bytes while Receive is given 500, which leaves room for this
        // terminator. strnlen then cuts the text at the first NUL, so a reply of "OK" sent with
        // its NUL still compares equal.
        resposta[r.size] = '\0';
        const std::string recebido(resposta, strnlen(resposta, r.size));
        if (recebido == "OK") return 1;
        Log("EnviaDadosSocket - COMANDO N\xC3O EXECUTADO NO SERVIDOR - Retorno: " + recebido);
        return 0;
    }
    Log("EnviaDadosSocket - ERRO AO RECEBER RESPOSTA DO SERVIDOR");
    // Worked example starting from 0: the first three failures raise the count to 3 and return.
    // The fourth finds 3, resets the count to 0 and rebuilds the socket.
    if (conta_erro_socket.load() < 3) {
        ++conta_erro_socket;
        return 0;
    }
    conta_erro_socket = 0;
    // Clearing the socket here means ConfiguraSocket finds nothing to tear down and performs only
    // its own Startup.
    socket.reset();
    P.udp->Cleanup();
    // The lock is released first because ConfiguraSocket takes socket_lock itself, and a
    // std::mutex cannot be locked twice by the same thread.
    hold.unlock();
    plat::SleepMs(100);
    Log(ConfiguraSocket() ? "EnviaDadosSocket - REINICIOU_SOCKET"
                          : "EnviaDadosSocket - ERRO_AO_REINICIAR_SOCKET");
    return 0;
}

}  // namespace qev
