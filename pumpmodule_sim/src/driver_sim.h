#pragma once
// The simulator build of the pump-module driver: the same exports as Vormic, its frames
// exchanged as UDP datagrams with a pump-module simulator program on this machine.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Vormic.h"
#include "common/command_slot.h"
#include "common/day_log.h"
#include "common/thread_start.h"
#include "host_link.h"
#include "jex_codec.h"
#include "link.h"
#include "platform/platform.h"
#include "polling.h"
#include "relogio.h"
#include "sinais.h"

namespace vormicsim {

constexpr int32_t kVersao = 3101;  // 3.1.0.1
constexpr uint32_t kWparamThreadFinalizada = 1011;

// Timing of this build (ms).
constexpr uint32_t DEL_POL_JEX = 300;  // the wait for a command and the pause after one
// CloseDevice waits this long for ThreadMain's exit event, then this much longer for its end
// before it lets the thread go (an open waits for it again before a new thread starts).
constexpr uint32_t kEsperaSaidaMs = 500;
constexpr uint32_t kEsperaFimThreadMs = 2000;

// The link, the host's window and the acknowledgement wait are the pump-module core's.
using vormic::EsperaAck;
using vormic::LigacaoHost;
using vormic::LigacaoJex;

// One nozzle address of an answer: module, pump, nozzle and JEX_BO_BI.
struct Endereco {
    int m = 0, p = 0, n = 0;
    uint32_t w = 0;
};

// The answer analysis's tables (analysis.cpp): kept for the life of the loaded library, never
// cleared by OpenDevice. Only ThreadMain reads and writes them.
class EstadoAnalise {
  public:
    bool VERSAO_LOGADA[jex::kMaxJex + 1] = {};
    // End total of the nozzle's last accepted record, as received.
    uint32_t TOT_ANTERIOR[jex::kMaxJex + 1][jex::kMaxBomba + 1][jex::kMaxBico + 1] = {};
    // The ACK frames are built here (ThreadMain's poll buffer serves the same end).
    jex::Frame buf_ack = {};
};

// One run of ThreadMain. The thread holds its own reference: nothing it uses is freed under it
// when CloseDevice stops waiting for it.
struct ContextoMain {
    std::atomic<bool> parar{false};
    std::shared_ptr<plat::Event> hEventoSaida;
    std::shared_ptr<plat::Event> hEventoEspera;
    std::shared_ptr<plat::Event> hEventoCmd;
    std::shared_ptr<plat::Event> hEventoSocket;
};

// The whole state of one loaded simulator-build driver.
struct Driver {
    using FabricaLigacao = std::function<std::unique_ptr<LigacaoJex>(Driver&)>;

    Driver(const plat::Platform& platform, const FabricaLigacao& fabrica);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Exports (lifecycle.cpp, host_commands.cpp).
#include "driver_exports.inc"

    // Hands a command frame to ThreadMain (the newest wins): 1, -1 (no command event) or -2
    // (no link). `aguarda_ack`: the frame arms AGUARDA_ACK and AGUARDA_ACK_CMD (ConfiguraJex).
    int32_t EnviaComandoThread(const uint8_t* frame, size_t size, bool aguarda_ack = false);
    // The polling thread runs (hThread is not -1): the frame exports answer -8 otherwise.
    bool ThreadAtiva();

    // Answer analysis and fuelling records (analysis.cpp, records.cpp), on ThreadMain.
    bool AnalisaRxJex(const uint8_t* frame, size_t size);
    void EnviaAckNak(int modulo, uint8_t byte);
    // The link's acknowledgement wait read an ACK (answer 12) while ConfiguraJex awaited one:
    // the command completes as an answer 12 would complete it.
    void AckLidoNaEspera(const uint8_t* frame, size_t size);

    // Failures (threads.cpp).
    int ucObtemEndJex(const uint8_t* frame, size_t size);
    void TrataErroComJex(int modulo);

    // An event for the host: FLAG_POLLING := 0, then the message is sent and waited for.
    void EnviaEvento(uint32_t msg, uint32_t wparam, int32_t lparam);
    void Log(std::string_view text) {
        log.GravaLog(text);
    }

    // Internals of the life cycle (lifecycle.cpp, threads.cpp, startup.cpp).
    void InicializaVariaveis();
    int32_t CriaThreadMain();
    void DesfazLigacao();
    void ThreadMain(std::shared_ptr<ContextoMain> ctx);
    void Ciclo(ContextoMain& ctx);
    void LogInfoSistema();
    // A pause on hEventoEspera (ThreadMain and the link on it); it ends early at a close.
    void Pausa(uint32_t ms);
    bool Terminar() const {
        return FLAG_TERMINAR_THREAD.load();
    }
    std::shared_ptr<ContextoMain> Main();

    plat::Platform P;
    qev::DayLog log;
    EsperaAck espera_ack;
    std::atomic<uint8_t> FLAG_OBTEM_ABAST{0};  // written by ObtemAbastecimento
    EstadoAnalise analise;
    vormic::Relogio32 relogio;
    LigacaoHost host;               // hWdHandle, FLAG_POLLING
    vormic::EstadoPolling polling;  // JEX_ATUAL, NUM_JEX, CONTA_FALHA, BUF_POLLING
    // "MAX FALHA" lines written since OpenDevice (at most 3 are).
    std::atomic<uint32_t> CONTA_LOG_FALHA{0};
    std::atomic<bool> FLAG_TERMINAR_THREAD{false};  // set by CloseDevice
    std::atomic<bool> COMUNICACAO_INICIADA{false};  // the socket is set up for a running thread
    // BUF_CMD: the host's frame; its destination is 1 when it awaits an ACK (ConfiguraJex).
    qev::BufferComando<jex::kTamFrame> BUF_CMD;

    // Handles: a slot is "-1" while empty.
    std::unique_ptr<plat::Thread> hThread;   // guarded by handles_lock
    std::shared_ptr<ContextoMain> main_ctx;  // guarded by handles_lock
    // Threads a close stopped but could not wait for to the end.
    qev::ThreadsDeixadas anteriores;
    std::mutex handles_lock;   // held briefly, never across a wait or a message
    std::mutex ciclo_de_vida;  // one open or close at a time

    std::unique_ptr<LigacaoJex> link;

  private:
    bool leitura_pendente_ = false;  // ThreadMain's: an answer is still to be read
    size_t tam_polling_ = 0;         // ThreadMain's: the length of the poll in BUF_POLLING
};

}  // namespace vormicsim
