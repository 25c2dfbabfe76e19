#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "common/day_log.h"
#include "platform/ftd2xx.h"
#include "platform/sync.h"

namespace qev {

// The steps that both drivers take on a USB master, with each driver's texts.

// The line settings of a master: 9600 baud, 8 data bits, 1 stop bit, no parity, no flow
// control, time-outs of 100 ms (read) and 50 ms (write), USB transfer sizes 64 (in) and 0
// (out), latency timer 10 ms, then both buffers purged.
struct TextosConfiguraMaster {
    int32_t codigo_baud;     // the baud rate's failure code; each later setting one less
    const char* usb;         // logged before the USB parameters
    const char* erro_purga;  // the purge's error line
};
// Sets up an open master: 1, or the failing setting's code after its error line (with the
// status text). `informa` writes the lines before the USB parameters, the latency timer and
// the purge (a driver may leave them out).
int32_t ConfiguraMaster(plat::Ftd2xx& ftdi, plat::FtHandle h, const TextosConfiguraMaster& t,
                        DayLog& log, const std::function<void(const std::string&)>& informa);

// The D2XX library's and the master's driver version, each as "0x" and upper-case hex of at
// least two digits, or its error line with the status text. `prefixo` starts each line.
void LogVersoesFtdi(plat::Ftd2xx& ftdi, plat::FtHandle h, std::string_view prefixo,
                    const std::function<void(const std::string&)>& log);

// A master's drain: reads and drops what waits in its receive queue, 50 bytes at a time,
// until it is empty or `guarda` gives up. One read in ten, counted in `conta`, is logged as
// `limpou` + the count + `buf` + the bytes as text. `max_leituras` (0: none) bounds the reads
// of one drain, with its line `max_linha` through `informa`.
struct TextosLimpaBuffer {
    std::string erro_fila;     // the status text follows
    std::string erro_leitura;  // the status text follows
    std::string limpou;
    const char* buf;
    int max_leituras = 0;
    std::string max_linha;
};
void LimpaBuffer(plat::Ftd2xx& ftdi, const std::function<plat::FtHandle()>& handle,
                 const std::function<bool()>& guarda, std::atomic<uint8_t>& conta,
                 const TextosLimpaBuffer& t, DayLog& log,
                 const std::function<void(const std::string&)>& informa);

// A frame written whole, up to three tries (a partial write puts part of it on the line
// twice): `guarda` first at each try; `antes` (may be empty) before each write. After a
// write the transmit queue is looked at. Each text is followed by what its comment says.
struct TextosEscrita {
    std::string erro;           // the status text, " TENT " and the try
    std::string erro_contagem;  // the count written, " TENT " and the try
    std::string erro_status;    // the status text
    std::string fila_tx;        // the queued count
    std::string max;            // the number of tries
};
bool EscreveFrame(plat::Ftd2xx& ftdi, const std::function<plat::FtHandle()>& handle,
                  const std::function<bool()>& guarda, const std::function<void()>& antes,
                  const uint8_t* frame, uint32_t size, const TextosEscrita& t, DayLog& log);

// One byte read, up to 20 tries of the read time-out each: `guarda` first at each try; a
// failed read logs `erro` + the status text, then runs `apos_erro` when given. Gives the try
// that read it (0-19), kLeParado when `guarda` gave up, or kLeEsgotado after the 20th
// (`lidos`: the count of the last read).
constexpr int kLeEsgotado = -1;
constexpr int kLeParado = -2;
int LeByte(plat::Ftd2xx& ftdi, const std::function<plat::FtHandle()>& handle,
           const std::function<bool()>& guarda, uint8_t& out, uint32_t& lidos,
           const std::string& erro, DayLog& log, const std::function<void()>& apos_erro = nullptr);

// The USB-serial masters of the concentrator driver (1-4): open and set-up, the guarded byte
// operations with their retries, and the one table of master handles (`HMASTER`) with each
// master's reset flag (`RESET_EM_CURSO`). Only the link writes them: the host's open and
// close and the reset thread's close and reopen come here, each under that master's lock,
// so a reopen and a host's open of the same master cannot both open it.
//
// A master belongs to the run that opened it (its number; see common/execucao.h). What a
// reset does to a master (its flag, its device reset, close and reopen, and the counters the
// caller updates through DaExecucao) is done under the master's lock and only for the run
// that owns it: a reset thread that a close let go cannot close, reopen or count on the
// master that a later run opened.
class MasterLink {
  public:
    static constexpr int kMasters = 4;
    static constexpr uint32_t kReadTimeoutMs = 100;  // READ_TIMEOUT
    static constexpr int kReadTries = 20;            // TENTA_READ
    static constexpr uint32_t kWriteTimeoutMs = 50;  // WRITE_TIMEOUT
    static constexpr int kWriteTries = 3;            // TENTA_WRITE
    static constexpr uint32_t kWaitEnvAckMs = 15;    // WAIT_ENV_ACK
    // The host's open of a master that is already the host's.
    static constexpr int32_t kJaAberto = -12;

    MasterLink(DayLog& log, plat::Ftd2xx& ftdi, plat::Sync& sync, const char* const* serials);

    // The handle of master m, or kFtInvalidHandle while its slot is empty.
    plat::FtHandle HMASTER(int m) const;
    // Open, or closed by a reset that could not reopen it yet: the master is still the
    // host's (polled, reset again, closed by the host's close).
    bool Aberto(int m) const;
    bool ResetEmCurso(int m) const;

    // True when no master is the host's; every reset flag is then cleared (a new run).
    bool NenhumAberto();
    // The host's open for run `execucao`: kJaAberto when master m is already the host's
    // (nothing touched), else the result of AbreMaster.
    int32_t AbrePeloHost(int m, uint32_t execucao = 0);
    // The host's close of a master that is the host's: reset and close of its handle (when
    // a reset left it closed, neither). False when the master was not the host's, or when
    // `execucao` is given (not 0) and the master is another run's.
    struct Fechamento {
        bool com_handle = false;
        plat::FtStatus reset = plat::FT_OK;
        plat::FtStatus close = plat::FT_OK;
    };
    bool FechaPeloHost(int m, Fechamento& out, uint32_t execucao = 0);

    // The reset of a master by run `execucao`; each step does nothing for a master that the
    // run does not own (any more). MarcaReset sets its flag, which holds the byte operations
    // out.
    void MarcaReset(int m, uint32_t execucao = 0);
    // FT_ResetDevice and FT_Close of its handle; a master whose handle a reset already
    // closed, or that the run does not own, gives the status of a closed handle,
    // FT_INVALID_HANDLE, without a call.
    plat::FtStatus ResetaDispositivo(int m, uint32_t execucao = 0);
    plat::FtStatus FechaParaReset(int m, uint32_t execucao = 0);
    // Opens again a master that a reset closed: AbreMaster's result, and 1 ends its reset.
    // 0 when the master is no longer waiting for it (the host closed it meanwhile, or it is
    // another run's).
    int32_t Reabre(int m, uint32_t execucao = 0);
    // Runs `passo` under master m's lock while run `execucao` owns it: true then.
    bool DaExecucao(int m, uint32_t execucao, const std::function<void()>& passo);

    // Opens and sets up master m into its slot: 1, or -1 (open failed) to -8 (a setting
    // failed, the master stays open); -7 also for a master outside 1-4.
    int32_t AbreMaster(int m);

    // `stop` is the polling thread's stop request: every try gives up while it is set.
    bool ReadQevMasterCarac(int m, uint8_t& out, const std::atomic<bool>& stop);
    bool WriteQevMasterCarac(int m, uint8_t byte, const std::atomic<bool>& stop);
    bool WriteQevMasterBuf(int m, const uint8_t* frame, uint8_t size,
                           const std::atomic<bool>& stop);
    void LimpaBufferQevMaster(int m, const std::atomic<bool>& stop);
    void LogStatusBuf(std::string_view text, int m);

  private:
    static bool NaFaixa(int m) { return m >= 1 && m <= kMasters; }
    int32_t AbreMasterTravado(int m);  // with the master's lock held
    bool Guard(int m, const char* op, const std::atomic<bool>& stop);
    void LogTxQueue(int m, const char* prefix);
    plat::FtHandle Handle(int m) const { return hmaster_[m].load(); }

    DayLog& log_;
    plat::Ftd2xx& ftdi_;
    plat::Sync& sync_;
    const char* const* serials_;
    // Index 0 unused. The byte operations read the slots without the lock: a master being
    // reset is held out of them by its reset flag, set before its handle is touched.
    std::atomic<plat::FtHandle> hmaster_[kMasters + 1];
    std::atomic<uint8_t> reset_em_curso_[kMasters + 1] = {};
    std::atomic<uint8_t> aguarda_reabertura_[kMasters + 1] = {};
    // The run that opened each master; 0 while it is not the host's.
    std::atomic<uint32_t> execucao_[kMasters + 1] = {};
    std::mutex abertura_[kMasters + 1];
    std::atomic<uint8_t> drain_count_{0};  // over all masters, paces the drain line
};

}  // namespace qev
