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
#include "perfil.h"
#include "platform/platform.h"
#include "polling.h"
#include "price_queue.h"
#include "relogio.h"
#include "settings.h"
#include "sinais.h"

namespace vormic {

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
// CloseDevice's wait for ThreadMain's exit event.
constexpr uint32_t kEsperaSaidaMs = 500;

// The log name of a status message that the cache holds.
const char* NomeEventoStatusBomba(uint32_t msg);

// One run of ThreadMain. The thread holds its own reference: nothing it uses is freed
// under it when CloseDevice stops waiting for it.
struct ContextoMain {
    explicit ContextoMain(std::shared_ptr<qev::Execucao> e) : execucao(std::move(e)) {}
    const std::shared_ptr<qev::Execucao> execucao;  // its run, whose stop flag it reads
    std::shared_ptr<plat::Event> hEventoSaida;
    std::shared_ptr<plat::Event> hEventoEspera;
    std::shared_ptr<plat::Event> hEventoCmd;
    std::shared_ptr<plat::Event> hEventoSocket;  // the simulator build's receive event
    qev::ThreadsDeixadas::Lista anteriores;      // the last run's threads still running

    // Asks the thread to stop and wakes its waits.
    void Para() {
        execucao->parar = true;
        if (hEventoCmd) hEventoCmd->Set();
        if (hEventoEspera) hEventoEspera->Set();
    }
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
    // A reset of the master is handed over: the master counts as closed for it, and the reset
    // thread holds it until it is done with the request.
    void MarcaReset() {
        std::lock_guard<std::mutex> hold(entrega_);
        segura_.store(true);
        sinais_.RESET_EM_CURSO.store(true);
    }
    // The reset thread opened, between requests, a master that a reset left closed: the reset
    // ends, unless a request was handed over meanwhile (its reset is still to come).
    bool FimResetEntrePedidos() {
        std::lock_guard<std::mutex> hold(entrega_);
        if (segura_.load()) return false;
        sinais_.RESET_EM_CURSO.store(false);
        return true;
    }
    void FimReset() {
        segura_.store(false);
        sinais_.RESET_EM_CURSO.store(false);
    }
    bool EmCurso() const { return sinais_.RESET_EM_CURSO.load(); }
    // The reset thread is done with the request, the master reopened or not: one that stays
    // closed is exchanged with again, each exchange failing at once, so that the failures ask
    // for the next reset, and the thread's loop opens it as soon as the device is back.
    void Devolve() { segura_.store(false); }
    // From the hand-over until the thread is done with it: the polling thread keeps off the
    // master, so that one reset counts as one failure of the modules, not one per cycle.
    bool SeguraMaster() const { return segura_.load(); }
    // At open: no reset in course, counters and busy flags at 0.
    void Zera() {
        FimReset();
        NUM_CONTA_RESET_.store(0);
        qev::PedidoReset::Zera();
    }
    // At close, once the reset thread is stopped: the count at 0 and no reset in course, so
    // that the next open is not taken for one during a reset.
    void ZeraContagem() {
        NUM_CONTA_RESET_.store(0);
        FimReset();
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
    std::atomic<bool> segura_{false};
    std::mutex entrega_;  // a hand-over and the end of a reset between requests, one at a time
};

// The fields of a fuelling record that every record is refused on.
struct CamposAbast {
    int p = 0, n = 0;
    uint32_t w = 0;  // JEX_BO_BI
    long num = 0, volume = 0, ini = 0, fim = 0, preco = 0;
};

// The whole state of one loaded pump-module driver, of either build.
struct Driver {
    // Builds the link to the modules over the driver's parts (the USB master or the UDP socket
    // in the libraries, a test double in the tests).
    using FabricaLigacao = std::function<std::unique_ptr<LigacaoJex>(Driver&)>;

    Driver(const plat::Platform& platform, const Perfil& perfil, const FabricaLigacao& fabrica);
    Driver(const plat::Platform& platform, const FabricaLigacao& fabrica)
        : Driver(platform, kPerfilVormic, fabrica) {}
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The 27 exports, with their own arguments (lifecycle.cpp, host_commands.cpp).
    int32_t WindowHandle(uint32_t hwnd);
    int32_t PostRecebido();
    int32_t OpenDevice(int32_t modulos);
    int32_t CloseDevice();
    int32_t SalvaTag(int32_t m, const VormicTagChar* tag, int32_t flag, int32_t numero,
                     int32_t crc);
    int32_t TestaTag(int32_t m, const VormicTagChar* tag, int32_t numero);
    int32_t ProcuraTag(int32_t m, const VormicTagChar* tag);
    int32_t ObtemUltimoVolume(int32_t m, int32_t p, int32_t n);
    int32_t ObtemTotalizador(int32_t m, int32_t p, int32_t n);
    int32_t ObtemPrecoPorLitro(int32_t m, int32_t p, int32_t n);
    int32_t TrocaPrecoPorLitro(int32_t m, int32_t p, int32_t n, int32_t preco, int32_t tipo);
    int32_t SetaPrePago(int32_t m, int32_t p, int32_t n, int32_t volume, int32_t tipo);
    int32_t AutorizaAbastecimento(int32_t m, int32_t p, int32_t n);
    int32_t TravaBomba(int32_t m, int32_t p, int32_t n);
    int32_t DestravaBomba(int32_t m, int32_t p, int32_t n);
    int32_t ObtemStatusBomba(int32_t m, int32_t p);
    int32_t ObtemNumAbastOff(int32_t m);
    int32_t LimpaAbastFlash(int32_t m);
    int32_t ArmazenaCrcTab(int32_t m, int32_t crc);
    int32_t ObtemAbastFlash(int32_t m, int32_t registro);
    int32_t ApagaTabFrentista(int32_t m);
    int32_t ConfiguraJex(int32_t m, int32_t bombas, int32_t tipo, int32_t modo);
    int32_t ObtemConfiguracaoJex(int32_t m);
    int32_t ObtemAbastecimento(int32_t flag);
    int32_t CmdEspecial(int32_t m, int32_t p, int32_t n, int32_t codigo, int32_t valor,
                        int32_t valor2, int32_t valor3);
    int32_t AlteraFlagTag(int32_t a, int32_t b, int32_t c);
    int32_t VersaoDll() const { return perfil.versao; }
    // hThread is not -1: the command exports answer -8 otherwise.
    bool ThreadAtiva();
    // The export is one this build offers; the simulator build logs the refusal of the others.
    bool Oferece(const char* exportacao);

    // Queues the host's command frame for ThreadMain: 1, -12 (no command event) or -13 (the
    // master is closed), the simulator build's -1 and -2, or -16 (the queue is full). A refused
    // frame changes nothing that waits.
    int32_t EnviaComandoThread(const uint8_t* frame, size_t size, bool aguarda_ack = false);
    // The same for one of the driver's own frames, which waits in a queue of its own.
    int32_t EnviaComandoProprio(const uint8_t* frame, size_t size);

    // Internals of the life cycle.
    void InicializaVariaveis();
    int32_t CriaThreadMain();
    // CloseDevice under the lifecycle lock: the modules of the dropped commands that awaited
    // their acknowledgement go to `sem_ack`, for the host to be told after the lock.
    void FechaExecucao(std::vector<int>& sem_ack);
    // The run's commands that never went out are dropped, with their count in the log.
    void DescartaComandos(std::vector<int>& sem_ack);
    // A command frame is about to be written: what its going out tells the nozzle cache;
    // the result undoes that when the write failed.
    std::function<void()> ComandoSai(const FilaComandos::Comando& cmd);
    // The driver is open already (OpenDevice's -13).
    bool JaAberto();
    // The link takes frames: the master is open, or the simulator build's socket is set up.
    bool LigacaoPronta();
    // The simulator build's open from its socket on (its count of modules, the socket, the
    // polling thread); an open that failed after the socket was set up is undone.
    int32_t AbreSocket(uint8_t modulos);
    void DesfazLigacao();
    // The USB build's end of a session: the master closed, the reset count and the file's
    // session flags cleared.
    void FechaSessaoUsb();
    // The library's instance counts its milliseconds from the library's load.
    void ContaDesdeACarga();
    // The refusal line of an answer whose pump or nozzle is outside the tables.
    std::string LinhaBoBiInvalido(int m, const std::string& rx) const;
    int32_t lCriaThreadReset();
    int32_t lCriaThreadTrocaPreco();
    void ThreadMain(std::shared_ptr<ContextoMain> ctx);
    void ThreadReset(std::shared_ptr<ContextoReset> ctx, std::shared_ptr<qev::Execucao> execucao);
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
    // The link is exchanged with in this cycle.
    bool LigacaoEmUso();
    // One poll (or the acknowledgement awaited) and its answer: false when the module is to
    // be polled again at once.
    bool TrocaComJex(ContextoMain& ctx);
    // A line that only the simulator build writes.
    void LogSim(const char* texto);
    void RecarregaDriverSeNecessario();

    // Answer analysis and events (analysis.cpp) and fuelling records (records.cpp).
    // The answer (at most jex::kTamRx bytes are taken) is copied first: nothing after that
    // reads the caller's buffer.
    bool AnalisaRxJex(const uint8_t* frame, size_t size);
    void EnviaAckNak(int modulo, uint8_t byte);
    // The simulator link's acknowledgement wait read an ACK (answer 12) while ConfiguraJex
    // awaited one: the command completes as an answer 12 would complete it.
    void AckLidoNaEspera(const uint8_t* frame, size_t size);
    // Answers 09 and 13: `r` reads the answer, `rx` is its frame text for the log.
    bool MsgAbastecimentoJex(const jex::LeitorResposta& r, std::string_view rx, int modulo,
                             int codigo);
    bool LeCamposAbast(const jex::LeitorResposta& r, const std::string& rx, int m, CamposAbast& c);
    // One quantity of a record after its marker: false, with the record's refusal line, when
    // the marker is missing or the field is not all digits.
    bool CampoAbast(const jex::LeitorResposta& r, jex::Campo marca_pos, uint8_t marca,
                    jex::Campo campo_valor, const char* nome, uint32_t w, const std::string& rx,
                    long& valor);
    // The simulator build's record after its fields were read: the values as received.
    bool AbastecimentoSim(const jex::LeitorResposta& r, const std::string& rx, int m,
                          const CamposAbast& c);
    // The simulator build refuses a field that holds no number (its number rule gives -1),
    // with a line: true when refused.
    bool NumeroRecusado(long valor, uint32_t w, std::string_view rx);
    // Both builds refuse a quantity that is not all digits (jex::LeitorCampos::Valor gives
    // -1), with the same line: true when refused.
    bool ValorRecusado(long valor, uint32_t w, std::string_view rx);
    // An ACK (answer 12) of module m came: what awaited that module's ACK is done.
    void ConcluiAck(int m);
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
    // An awaited acknowledgement of a command will not come: 0xC058 with lParam 7 and its line.
    void ComandoNaoExecutado(int modulo);
    void ResetMaster();
    void VerificaBatch();
    void ExecutaBatch();
    void Pausa(ContextoMain* ctx, uint32_t ms);
    // A pause of the calling thread: on its own run's event when it is a polling thread.
    void PausaDaThread(uint32_t ms);
    bool Terminar(const ContextoMain& ctx) const {
        return ctx.execucao->Parada() || sinais.FLAG_TERMINAR_THREAD.load();
    }
    // The calling thread is to stop: the driver closes, or it is a thread of an ended run.
    bool TerminarChamador() const {
        return sinais.FLAG_TERMINAR_THREAD.load() || !qev::PodeAgir(sinais.execucoes);
    }

    std::shared_ptr<ContextoMain> Main();
    void Log(std::string_view text) { log.GravaLog(text); }
    // A line left out while communication keeps failing.
    void LogQuieto(std::string_view text);

    plat::Platform P;
    const Perfil& perfil;
    Relogio32 relogio;  // the 32-bit millisecond clock from load
    qev::DayLog log;
    Sinais sinais;
    EsperaAck espera_ack{sinais.execucoes};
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

    // The simulator build's: its socket is set up for a running thread (set by the open,
    // cleared by the close and by ThreadMain when it closes the socket), and the "MAX FALHA"
    // lines written since OpenDevice (at most 3 are).
    std::atomic<bool> COMUNICACAO_INICIADA{false};
    std::atomic<uint32_t> CONTA_LOG_FALHA{0};

    // Handles: a slot is "-1" while empty.
    std::unique_ptr<plat::Thread> hThread;            // guarded by handles_lock
    std::unique_ptr<plat::Thread> hThreadReset;       // guarded by handles_lock
    std::unique_ptr<plat::Thread> hThreadTrocaPreco;  // guarded by handles_lock
    std::shared_ptr<ContextoMain> main_ctx;           // guarded by handles_lock
    std::shared_ptr<ContextoReset> reset_ctx;         // guarded by handles_lock
    std::shared_ptr<ContextoTrocaPreco> preco_ctx;    // guarded by handles_lock
    std::shared_ptr<qev::Execucao> execucao;          // the open's run; handles_lock
    // Threads a close stopped but could not wait for to the end.
    qev::ThreadsDeixadas anteriores;
    std::mutex handles_lock;  // held briefly, never across a wait or a message
    // One open or close at a time.
    std::mutex ciclo_de_vida;

    std::unique_ptr<LigacaoJex> link;

  private:
    // ThreadMain's in the simulator build: an answer is still to be read.
    bool leitura_pendente_ = false;
    // The open's run, made when none is (a thread started without an open).
    std::shared_ptr<qev::Execucao> ExecucaoDaAbertura();
};

}  // namespace vormic
