#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "QevMaster.h"
#include "common/command_queue.h"
#include "common/day_log.h"
#include "common/execucao.h"
#include "common/host_link.h"
#include "common/master_link.h"
#include "common/qev_frames.h"
#include "common/reset_request.h"
#include "common/reset_server.h"
#include "common/thread_start.h"
#include "platform/platform.h"
#include "polling.h"
#include "receiver.h"

namespace qev {

// Small arguments count by their low byte, read as a signed 8-bit number.
inline int LowByte(int32_t v) {
    return static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
}

constexpr int32_t kVersao = 1405;  // 1.4.0.5
constexpr uint32_t kWparamThreadFinalizada = 1011;

// Timing compiled into the driver (written to the day log at start).
constexpr uint32_t DEL_POL_QEVSLAVE = 500;
constexpr uint32_t WAIT_RES_MSG = 50;
constexpr uint32_t WAIT_RES_CMD = 50;
constexpr uint32_t MAXPROCURA_STX = 15;
// How long a reply of the reset server is awaited.
constexpr uint32_t kEsperaServidorResetMs = 3000;

// The serial-number texts of masters 1-4 (index 0 unused).
extern const char* const kSerialMaster[5];

// A command that waits for the polling thread: its frame and its slave.
constexpr size_t kTamanhoBufCmd = 50;
struct ComandoQev {
    uint8_t BUF_CMD[kTamanhoBufCmd];
    int SLAVE_CMD;
};
// Enough for a host that sets every nozzle of a whole station in one loop (4 slaves x 16
// pumps x 4 nozzles) before the thread took the first.
constexpr size_t kCapacidadeFilaCmd = 256;
using FilaComandosQev = FilaComandos<ComandoQev, kCapacidadeFilaCmd>;

// One run of the polling thread. The thread holds its own reference, so that nothing it
// uses is freed under it when CloseDevice gives up waiting for it.
struct MainThreadCtx {
    std::atomic<bool> FLAG_TERMINAR_THREAD{false};
    std::shared_ptr<plat::Event> SAIDAEVENT;
    std::shared_ptr<plat::Event> ESPERA;
    std::shared_ptr<plat::Event> CMDEVENT;
    // The commands accepted in this run, oldest first: a close empties them, and no other
    // run's thread ever takes one.
    FilaComandosQev fila;
    std::promise<void> iniciada;  // NUM_SLAVES has been set by the thread
    std::shared_future<void> iniciou = iniciada.get_future().share();
    // Threads of earlier runs that a close could not wait for: this one works after them.
    ThreadsDeixadas::Lista anteriores;
    // The driver's run this thread belongs to: the masters, the reset requests and the
    // reset-server socket it reaches are compared with it.
    uint32_t execucao = 0;
};

// One run of the master-reset thread, and the driver's run it belongs to.
struct ResetThreadCtx : ContextoThreadReset {
    uint32_t execucao = 0;
};

// The whole state of one loaded concentrator driver.
struct Driver {
    explicit Driver(const plat::Platform& platform);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Exports.
    int32_t WindowHandle(uint32_t hwnd);
    int32_t PostRecebido();
    int32_t OpenDevice(int32_t master);
    int32_t SetNumSlaves(int32_t slaves);
    int32_t CloseDevice();

    // Internals.
    int32_t CriaThreadMain(uint32_t execucao = 0);
    int32_t CriaThreadReset(uint32_t execucao = 0);
    // With handles_lock held: puts a thread's context into its slot while the thread's run is
    // still the driver's; false, and nothing placed, once a close has ended it.
    template <class Ctx>
    bool ColocaDaExecucao(std::shared_ptr<Ctx>& slot, const std::shared_ptr<Ctx>& ctx,
                          uint32_t execucao) {
        if (execucao != execucoes.Atual()) return false;
        slot = ctx;
        return true;
    }
    // The present run, started when none is (by the first OpenDevice or SetNumSlaves after
    // a close); its number, 0 while none.
    std::shared_ptr<Execucao> ExecucaoCorrente();
    uint32_t NumeroExecucao();
    void ThreadMain(std::shared_ptr<MainThreadCtx> ctx);
    void ThreadResetControl(std::shared_ptr<ResetThreadCtx> ctx);
    void EscreveInicioLog();
    void LeArquivoIni();
    void ApagaLogsAntigos();
    void Pausa(const std::shared_ptr<plat::Event>& espera, uint32_t ms);
    bool TerminarSolicitado();
    std::shared_ptr<MainThreadCtx> Main();
    void Log(std::string_view text) { log.GravaLog(text); }

    // Command exports.
    int32_t ConfiguraSlave(int32_t modo_sl, int32_t bo);
    int32_t ConfigConcentradorQev(int32_t sl, int32_t bo, int32_t modo, int32_t tipo);
    int32_t AutorizacaAbastecimento(int32_t sl, int32_t bo, int32_t bi);
    int32_t ProgramaPrePago(int32_t sl, int32_t bo, int32_t bi, int32_t volume, int32_t tipo);
    int32_t TravaBomba(int32_t sl, int32_t bo);
    int32_t DesTravaBomba(int32_t sl, int32_t bo);
    int32_t SolicitaVersaoSlave(int32_t sl);
    int32_t TrocaPreco(int32_t sl, int32_t bo, int32_t bi, int32_t preco, int32_t tipo);
    int32_t SolicitaUltimoAbastecimento(int32_t sl, int32_t bo, int32_t bi);
    int32_t SolicitaPrecoPorLitro(int32_t sl, int32_t bo, int32_t bi);
    int32_t SolicitaTotalizador(int32_t sl, int32_t bo, int32_t bi);
    int32_t ConfigTotalizador(int32_t sl, int32_t bo, int32_t bi, int32_t total);
    int32_t ObtemStatusBomba(int32_t sl, int32_t bo);
    int32_t CmdEspecial(int32_t sl, int32_t bo, int32_t bi, int32_t codigo, int32_t valor,
                        int32_t valor2, int32_t valor3);
    bool ThreadParada();  // HThread is "-1"
    // A price, volume or total that its request field carries as it stands (not negative,
    // at most `digitos` digits); else a log line, and the command is refused with -5.
    bool ValorCabe(long long valor, int digitos, const char* comando, int sl_bo_bi,
                   const char* rotulo);

    // Answer analysis and fuelling records (polling thread).
    void Evento(uint32_t msg, uint32_t wparam, int32_t lparam);
    // Waits until the host calls PostRecebido, or the thread is asked to stop.
    void AguardaPostRecebido(MainThreadCtx& ctx);
    void TrataAbastecimento(int s, bool off);

    // Polling thread.
    void PassoPolling(MainThreadCtx& ctx);
    // Accepted (ACK), refused (a failure of the slave), or held back: a fuelling record
    // before the host chose the message type (NAK, not a failure).
    enum class Resposta { Aceita, Recusada, Adiada };
    Resposta RecebeRespostaQevSlave(int s, MainThreadCtx& ctx);
    void AnalisaRxQevSlave(int s, MainThreadCtx& ctx);
    void TrataErroComQevSlave(int s, MainThreadCtx& ctx);
    void QevMasterReset(int m, MainThreadCtx& ctx);
    void ResetaMaster(int m, ResetThreadCtx& ctx);
    void DesabilitaHabilitaMaster(int m, const std::string& padrao, uint32_t execucao);
    bool EnviaMsgParaQevSlave(int s, MainThreadCtx& ctx);
    void EnviaCmdParaQevSlave(int s, const uint8_t* frame, size_t size, MainThreadCtx& ctx);
    // Waits up to `ms` until `pronto` holds or a stop is asked (Signaled), else Timeout or
    // Failed: a signal of a command that was taken already does not end the wait.
    plat::WaitResult AguardaComando(MainThreadCtx& ctx, uint32_t ms,
                                    const std::function<bool()>& pronto);
    bool CmdAuxObtemStatusBo(int s, MainThreadCtx& ctx);
    bool EnviaConfiguraNumQevSlave(int s, MainThreadCtx& ctx);
    bool AlgumMasterAberto();
    // Queues a command frame for the polling thread: 1, -1 (no thread events), -2 (master of
    // the slave not open), -4 (slave failed twice), -16 (queue full). A refused frame changes
    // nothing that waits.
    int32_t EnviaComandoThread(int slave, const uint8_t* frame, size_t size);

    plat::Platform P;
    DayLog log;
    LigacaoHost host;  // HWINDOW and FLAG_POLLING

    // Handles: a slot is "-1" while empty. The masters' handles are the link's.
    std::unique_ptr<plat::Thread> HThread;      // guarded by handles_lock
    std::unique_ptr<plat::Thread> HThreadAux;   // guarded by handles_lock
    std::shared_ptr<MainThreadCtx> main_ctx;    // guarded by handles_lock
    std::shared_ptr<ResetThreadCtx> reset_ctx;  // guarded by handles_lock
    std::shared_ptr<Execucao> execucao;         // guarded by handles_lock; null between runs
    Execucoes execucoes;
    std::mutex handles_lock;  // held briefly, never across a wait or a message
    // OpenDevice, SetNumSlaves and CloseDevice are each one step with respect to one another:
    // a close never lands inside a start, and the next run's open and start come after the
    // close of the run before has closed its masters. Every wait made while it is held is
    // bounded, so that a call from the window procedure of a thread that such a wait awaits
    // only waits its turn.
    TrancaReentrante ciclo_de_vida;
    // Polling threads that CloseDevice stopped but could not wait for to their end.
    ThreadsDeixadas deixadas;

    // The request and answer buffer, the kept answers and the per-slave counters.
    EstadoPolling polling;

    // Flags and single values.
    std::atomic<uint8_t> NUM_SLAVES{0};
    std::atomic<uint8_t> SLAVE_ATUAL{0};

    // Settings of the configuration file.
    std::atomic<uint32_t> MAXRESET_MASTER{0};
    std::atomic<uint32_t> DESABILITA_TIMEOUT{0};
    std::atomic<uint32_t> HABILITA_TIMEOUT{0};

    // Windows version read by the start-up block; its major number picks the reset mode.
    std::atomic<uint32_t> win_major{0};

    // Master reset hand-over and the reset-server client.
    PedidoReset pedido_reset;
    ClienteServidorReset servidor_reset;

    MasterLink link;
};

// The instance behind the library's exports.
Driver& TheDriver();

}  // namespace qev
