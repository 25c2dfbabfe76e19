#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Vormic.h"
#include "analysis.h"
#include "batch.h"
#include "command_queue.h"
#include "common/day_log.h"
#include "common/reset_request.h"
#include "common/reset_server.h"
#include "common/thread_start.h"
#include "host_link.h"
#include "link.h"
#include "nozzle_table.h"
#include "platform/platform.h"
#include "polling.h"
#include "price_queue.h"
#include "relogio.h"
#include "settings.h"
#include "sinais.h"

namespace vormic {

constexpr int32_t kVersao = 1812;  // 1.8.1.2
constexpr uint32_t kWparamThreadFinalizada = 1011;
constexpr uint32_t kWparamMaxNumReset = 1000;

// Timing compiled into the driver (written to the day log at start).
constexpr uint32_t DEL_POL_JEX = 300;   // the wait for a command, ms
constexpr uint32_t WAIT_RES_MSG = 100;  // the pause after a poll, ms (the link's)
constexpr uint32_t kTimeoutPollingS = 60;
// A reset or reload is asked for after more than this many master resets.
constexpr uint8_t kMaxResetMaster = 7;
// How long a reply of the reset server is awaited.
constexpr uint32_t kEsperaServidorResetMs = 3000;
// After the waits of CloseDevice, how much longer a thread is waited for before it is let go
// (it is then waited for again before the next threads start).
constexpr uint32_t kEsperaFimThreadMs = 2000;

// The log name of a status message that the cache holds.
const char* NomeEventoStatusBomba(uint32_t msg);

// One run of ThreadMain. The thread holds its own reference: nothing it uses is freed
// under it when CloseDevice stops waiting for it.
struct ContextoMain {
    std::atomic<bool> parar{false};
    std::shared_ptr<plat::Event> hEventoSaida;
    std::shared_ptr<plat::Event> hEventoEspera;
    std::shared_ptr<plat::Event> hEventoCmd;
};

// One run of ThreadReset.
using ContextoReset = qev::ContextoThreadReset;

// One run of ThreadTrocaPreco: it sleeps in the queue until a change is due or it must stop.
struct ContextoTrocaPreco {
    std::atomic<bool> parar{false};
};

// The reset part: the request that ResetMaster hands to the reset thread and the thread's busy
// state. Only ResetMaster, the reset thread and the open and close write them.
class ParteReset : public qev::PedidoReset {
  public:
    static constexpr uint32_t kMaxContaReset = 5;

    explicit ParteReset(Sinais& sinais) : sinais_(sinais) {}
    // A reset of the master is handed over: the master counts as closed for it.
    void MarcaReset() { sinais_.RESET_EM_CURSO.store(true); }
    void FimReset() { sinais_.RESET_EM_CURSO.store(false); }
    bool EmCurso() const { return sinais_.RESET_EM_CURSO.load(); }
    // At open: no reset in course, counters and busy flags at 0.
    void Zera() {
        sinais_.RESET_EM_CURSO.store(false);
        NUM_CONTA_RESET_.store(0);
        qev::PedidoReset::Zera();
    }
    // At close, once the reset thread is stopped: the count at 0 and no reset in course, so
    // that the next open is not taken for one during a reset.
    void ZeraContagem() {
        NUM_CONTA_RESET_.store(0);
        sinais_.RESET_EM_CURSO.store(false);
    }
    uint32_t NUM_CONTA_RESET() const { return NUM_CONTA_RESET_.load(); }
    // One call of ResetMaster counted: true at every sixth, which starts the count again.
    bool ContaChamada() {
        if (NUM_CONTA_RESET_.load() < kMaxContaReset) {
            ++NUM_CONTA_RESET_;
            return false;
        }
        NUM_CONTA_RESET_.store(0);
        return true;
    }

    // The hand-over of the one master, written before the event is signalled.
    void Entrega(uint32_t agora_ms) {
        qev::PedidoReset::Entrega(1, agora_ms);
        MarcaReset();
    }
    bool PrimeiraVezOcupada() { return PrimeiraVezOcupado(); }
    void MarcaOcupada() { MarcaOcupado(); }
    bool Ocupada() const { return Ocupado(); }

  private:
    Sinais& sinais_;
    std::atomic<uint32_t> NUM_CONTA_RESET_{0};
};

// The whole state of one loaded pump-module driver.
struct Driver {
    // Builds the link to the modules over the driver's parts (the USB master in the real
    // library, a test double in the tests).
    using FabricaLigacao = std::function<std::unique_ptr<LigacaoJex>(Driver&)>;

    Driver(const plat::Platform& platform, const FabricaLigacao& fabrica);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Exports (lifecycle.cpp, host_commands.cpp).
#include "driver_exports.inc"
    // hThread is not -1: the command exports answer -8 otherwise.
    bool ThreadAtiva();

    // Hands the host's command frame to ThreadMain: 1, -12 (no command event) or -13 (the
    // master is closed). A refused frame replaces nothing.
    int32_t EnviaComandoThread(const uint8_t* frame, size_t size, bool aguarda_ack = false);
    // The same for one of the driver's own frames, which waits in a queue of its own.
    int32_t EnviaComandoProprio(const uint8_t* frame, size_t size);

    // Internals of the life cycle.
    void InicializaVariaveis();
    int32_t CriaThreadMain();
    int32_t lCriaThreadReset();
    int32_t lCriaThreadTrocaPreco();
    void ThreadMain(std::shared_ptr<ContextoMain> ctx);
    void ThreadReset(std::shared_ptr<ContextoReset> ctx);
    void ThreadTrocaPreco(std::shared_ptr<ContextoTrocaPreco> ctx);
    // Queues one price change for ThreadTrocaPreco (TrocaPrecoPorLitro, after its tests).
    void IncluiTrocaPrecoFila(int m, int p, int n, int32_t preco, int tipo);
    // Threads that a close let go of are waited for: false when one still runs.

    // Day log start-up block and settings.
    void EscreveInicioLog();
    void ApagaLogsAntigos();
    void LogInfoSistema();
    void LeArquivoIni();

    // The polling cycle and what it relies on.
    void Ciclo(ContextoMain& ctx);
    void RecarregaDriverSeNecessario();

    // Answer analysis and events (analysis.cpp) and fuelling records (records.cpp).
    bool AnalisaRxJex(const uint8_t* frame, size_t size);
    void EnviaAckNak(int modulo, uint8_t byte);
    // Answers 09 and 13: `r` reads the answer, `rx` is its frame text for the log.
    bool MsgAbastecimentoJex(const jex::LeitorResposta& r, std::string_view rx, int modulo,
                             int codigo);
    bool blConfereTotaisAbast(int m, int p, int n, uint32_t& volume, uint32_t& total_ini,
                              uint32_t total_fin);
    // The 100 ms between the events of one answer.
    void PausaAnalise();

    // The nozzle cache in the configuration file's JEX sections (cache.cpp). m 1-16, p and n
    // 1-4.
    void SalvaDadosBicoIni(int m, int p, int n, uint32_t total, uint32_t preco, uint32_t status);
    // Kind 0 price, 1 totaliser, 2 pump status: the value found when answered from the cache
    // (the event sent from the caller's thread; a price the host was already told is only
    // returned, for the comparison with the module's), nothing when the cache cannot answer.
    std::optional<int32_t> ObtemDadosBicoIni(int m, int p, int n, int tipo);
    bool ConfereTotalBicoIni(int m, int p, int n, uint32_t total, uint32_t volume, uint32_t& cache);
    uint32_t LeTotalBicoIni(int m, int p, int n);

    // Failures, the master reset and the reset batch (failures.cpp, reset.cpp).
    int ucObtemEndJex(const uint8_t* frame, size_t size);
    void TrataErroComJex(int modulo);
    void ResetMaster();
    void VerificaBatch();
    void ExecutaBatch();
    void Pausa(ContextoMain* ctx, uint32_t ms);
    bool Terminar(const ContextoMain& ctx) const {
        return ctx.parar.load() || sinais.FLAG_TERMINAR_THREAD.load();
    }

    std::shared_ptr<ContextoMain> Main();
    void Log(std::string_view text) {
        log.GravaLog(text);
    }
    // A line left out while communication keeps failing.
    void LogQuieto(std::string_view text);

    plat::Platform P;
    Relogio32 relogio;  // the 32-bit millisecond clock from load
    qev::DayLog log;
    Sinais sinais;
    EsperaAck espera_ack;
    LigacaoHost host;  // hWdHandle, FLAG_POLLING, TICK_POST_RECEBIDO
    EstadoPolling polling;
    TabelaBicos bicos;  // TAB_BICO
    Configuracao config;
    FilaComandos comandos;
    FilaTrocaPreco precos;
    EstadoAnalise analise;
    ParteReset reset;
    AgendaBatch batch;  // the polling thread's
    qev::ClienteServidorReset servidor_reset;

    // Windows version read by the start-up block; above 5 the reset-server socket is used.
    std::atomic<uint32_t> win_major{0};

    // Handles: a slot is "-1" while empty.
    std::unique_ptr<plat::Thread> hThread;            // guarded by handles_lock
    std::unique_ptr<plat::Thread> hThreadReset;       // guarded by handles_lock
    std::unique_ptr<plat::Thread> hThreadTrocaPreco;  // guarded by handles_lock
    std::shared_ptr<ContextoMain> main_ctx;           // guarded by handles_lock
    std::shared_ptr<ContextoReset> reset_ctx;         // guarded by handles_lock
    std::shared_ptr<ContextoTrocaPreco> preco_ctx;    // guarded by handles_lock
    // Threads a close stopped but could not wait for to the end.
    qev::ThreadsDeixadas anteriores;
    std::mutex handles_lock;  // held briefly, never across a wait or a message
    // One open or close at a time.
    std::mutex ciclo_de_vida;

    std::unique_ptr<LigacaoJex> link;
};

}  // namespace vormic
