#pragma once
// The simulator build of the pump-module driver: the same exports as Vormic, its frames
// exchanged as UDP datagrams with a pump-module simulator program on this machine.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Vormic.h"
#include "common/day_log.h"
#include "jex_codec.h"
#include "platform/platform.h"

namespace vormicsim {

constexpr int32_t kVersao = 3101;  // 3.1.0.1
constexpr int kMaxJex = 16;
constexpr int kMaxBomba = 4;
constexpr int kMaxBico = 4;

// The link to the simulator program (link_udp.cpp). ThreadMain is its only user apart from
// the open; the analysis sends its ACK frames through it on ThreadMain.
class LigacaoSim {
  public:
    virtual ~LigacaoSim() = default;
    // At every open: the parser's state.
    virtual void InicializaVariaveis() = 0;
    // The socket, bound to 127.0.0.1, its peer 127.0.0.1:21000: true when ready.
    virtual bool ConfiguraSocket() = 0;
    virtual void FechaSocket() = 0;
    // A poll or an ACK frame (size: the text, without its zero byte); while AGUARDA_ACK is set
    // it waits for the acknowledgement. False only when it could not be sent.
    virtual bool blMensagemTxJex(const uint8_t* frame, size_t size) = 0;
    // A command frame, then the 50 ms pause.
    virtual bool blEnviaDadosSocket(const uint8_t* frame, size_t size) = 0;
    // One answer into BUF_RX: true when a whole frame with sound checks arrived.
    virtual bool blObtemRespJex() = 0;
    virtual const uint8_t* BUF_RX() const = 0;
    virtual size_t TamanhoRx() const = 0;
};

// The acknowledgement awaited: AGUARDA_ACK, and AGUARDA_ACK_CMD when it is ConfiguraJex's.
struct EsperaAck {
    std::atomic<bool> AGUARDA_ACK{false};
    std::atomic<bool> AGUARDA_ACK_CMD{false};
};

// One nozzle address of an answer: module, pump, nozzle and JEX_BO_BI.
struct Endereco {
    int m = 0, p = 0, n = 0;
    uint32_t w = 0;
};

// The answer analysis's tables (analysis.cpp): kept for the life of the loaded library, never
// cleared by OpenDevice. Only ThreadMain reads and writes them.
class EstadoAnalise {
  public:
    bool VERSAO_LOGADA[kMaxJex + 1] = {};
    // End total of the nozzle's last accepted record, as received.
    uint32_t TOT_ANTERIOR[kMaxJex + 1][kMaxBomba + 1][kMaxBico + 1] = {};
    // ACK frames sent again while an acknowledgement was awaited.
    uint8_t CONTA_TENTATIVA_ACK = 0;
    // The ACK frames are built here (ThreadMain's poll buffer serves the same end).
    jex::Frame buf_ack = {};
};

// The whole state of one loaded simulator-build driver.
struct Driver {
    using FabricaLigacao = std::function<std::unique_ptr<LigacaoSim>(Driver&)>;

    Driver(const plat::Platform& platform, const FabricaLigacao& fabrica);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Lifecycle exports (lifecycle.cpp).
    int32_t WindowHandle(uint32_t hwnd);
    int32_t PostRecebido();
    int32_t OpenDevice(int32_t modulos);
    int32_t CloseDevice();

    // Command exports (commands.cpp).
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
    int32_t VersaoDll() { return kVersao; }
    int32_t AlteraFlagTag(int32_t a, int32_t b, int32_t c);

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

    // Failures (lifecycle.cpp or threads.cpp).
    int ucObtemEndJex(const uint8_t* frame, size_t size);
    void TrataErroComJex(int modulo);

    // An event for the host: FLAG_POLLING := 0, then the message is sent and waited for.
    void EnviaEvento(uint32_t msg, uint32_t wparam, int32_t lparam);
    void Log(std::string_view text) { log.GravaLog(text); }

    plat::Platform P;
    qev::DayLog log;
    EsperaAck espera_ack;
    std::atomic<uint8_t> FLAG_OBTEM_ABAST{0};  // written by ObtemAbastecimento
    EstadoAnalise analise;
    std::unique_ptr<LigacaoSim> link;
};

}  // namespace vormicsim
