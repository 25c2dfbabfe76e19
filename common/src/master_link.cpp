/*
 * Opens, configures and exchanges bytes with numbered masters through the FTDI D2XX interface,
 * keeping one device-handle slot per master. The free helpers ConfiguraMaster, LeByte,
 * EscreveFrame and LimpaBuffer take the handle and a guard as callables. Each try therefore
 * re-reads the current slot and can be stopped between tries. MasterLink keeps per-master atomic
 * state: the handle, an owner token (execucao_), a reset-in-progress flag and an awaiting-reopen
 * flag. A per-master mutex serializes opening, closing and the reset steps. MarcaReset makes Guard
 * refuse every read, write and drain on that master, and only a Reabre that completes the full
 * configuration clears it.
 */
#include "common/master_link.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/status_ft.h"
#include "platform/sync.h"

namespace qev {

namespace {

// Upper-case hexadecimal, at least two digits.
std::string Hex2(uint32_t v) {
    // "%02X" pads to two digits but prints wider values in full, so 0x5 gives "05" and 0x1234
    // gives "1234"; 16 bytes hold the eight digits of any 32-bit value.
    char text[16];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(v));
    return text;
}

// Texts used by AbreMasterTravado; the first failure code of -2 makes a failed baud rate return -2
// and a failed purge return -8.
const TextosConfiguraMaster kTextosConcentrador = {
    -2, "FT_SET_USB_PARAMETERS INTRANSFERSIZE PARA 64 BYTES ", "ERRO FT_PURGE_BUFFER_TX_RX"};

}  // namespace

int32_t ConfiguraMaster(plat::Ftd2xx& ftdi, plat::FtHandle h, const TextosConfiguraMaster& t,
                        DayLog& log, const std::function<void(const std::string&)>& informa) {
    // codigo drops by one for each setting that succeeds, so the returned value names the failed
    // step. With -2 the codes are: baud -2, data characteristics -3, flow control -4, timeouts -5,
    // USB parameters -6, latency -7, purge -8. It returns 1 only after all seven succeed.
    int32_t codigo = t.codigo_baud;
    plat::FtStatus st = plat::FT_OK;
    // Each setting in turn: false after its error line.
    auto passo = [&](const char* erro, plat::FtStatus resultado) {
        // st keeps the failing status so the error line can carry its text.
        if ((st = resultado) == plat::FT_OK) {
            --codigo;
            return true;
        }
        log.GravaLog(erro + TextoStatusFt(st));
        return false;
    };
    if (!passo("ERRO FT_SET_BAUD_RATE", ftdi.SetBaudRate(h, 9600))) return codigo;
    if (!passo("ERRO FT_SETDATACHARACTERISTICS",
               ftdi.SetDataCharacteristics(h, plat::FT_BITS_8, plat::FT_STOP_BITS_1,
                                           plat::FT_PARITY_NONE))) {
        return codigo;
    }
    if (!passo("ERRO FT_SET_FLOW_CONTROL", ftdi.SetFlowControl(h, plat::FT_FLOW_NONE, 0, 0)))
        return codigo;
    if (!passo("ERRO FT_SET_TIMEOUTS",
               ftdi.SetTimeouts(h, MasterLink::kReadTimeoutMs, MasterLink::kWriteTimeoutMs))) {
        return codigo;
    }
    // Only the last three settings are announced through informa, each just before it runs.
    informa(t.usb);
    if (!passo("ERRO FT_SET_USB_PARAMETERS ", ftdi.SetUSBParameters(h, 64, 0))) return codigo;
    informa("FT_SET_LATENCY_TIMER 10 MS");
    if (!passo("ERRO FT_SET_LATENCY_TIMER", ftdi.SetLatencyTimer(h, 10))) return codigo;
    informa("FT_PURGE_BUFFER_TX_RX");
    // Discards what the receive and transmit buffers hold; its error text comes from the caller's
    // texts.
    if (!passo(t.erro_purga, ftdi.Purge(h, plat::FT_PURGE_RX | plat::FT_PURGE_TX))) return codigo;
    // A failed step leaves h open; the caller decides whether to keep it, as AbrePeloHost and
    // Reabre do.
    return 1;
}

// Logs the library version, then the driver version of h, each as 0x-prefixed upper-case hex or as
// its error status, every line led by prefixo.
void LogVersoesFtdi(plat::Ftd2xx& ftdi, plat::FtHandle h, std::string_view prefixo,
                    const std::function<void(const std::string&)>& log) {
    const std::string p(prefixo);
    uint32_t versao = 0;
    plat::FtStatus st = ftdi.GetLibraryVersion(&versao);
    log(st == plat::FT_OK ? p + "VERSAO_DLL_FTDI: 0x" + Hex2(versao)
                          : p + "ERRO_VERSAO_DLL_FTDI " + TextoStatusFt(st));
    versao = 0;
    st = ftdi.GetDriverVersion(h, &versao);
    log(st == plat::FT_OK ? p + "VERSAO_DRIVER_FTDI: 0x" + Hex2(versao)
                          : p + "ERRO_VERSAO_DRIVER_FTDI " + TextoStatusFt(st));
}

// Drains the receive queue in reads of up to 50 bytes. It stops when the queue is empty, the guard
// refuses, a status call fails, or after max_leituras reads. A max_leituras of 0 means no cap.
// Only every tenth read, counted in conta across calls, is logged.
void LimpaBuffer(plat::Ftd2xx& ftdi, const std::function<plat::FtHandle()>& handle,
                 const std::function<bool()>& guarda, std::atomic<uint8_t>& conta,
                 const TextosLimpaBuffer& t, DayLog& log,
                 const std::function<void(const std::string&)>& informa) {
    for (int leituras = 0;; ++leituras) {
        if (!guarda()) return;
        // The cap is checked before reading, so with max_leituras 3 exactly three reads happen
        // before informa reports max_linha.
        if (t.max_leituras != 0 && leituras == t.max_leituras) {
            informa(t.max_linha);
            return;
        }
        // The handle is fetched on each pass so a slot emptied meanwhile is seen.
        const plat::FtHandle h = handle();
        uint32_t na_fila = 0;
        plat::FtStatus st = ftdi.GetQueueStatus(h, &na_fila);
        if (st != plat::FT_OK) {
            log.GravaLog(t.erro_fila + TextoStatusFt(st));
            return;
        }
        // An empty queue is the normal end and writes no log line.
        if (na_fila == 0) return;
        char buf[51] = {};  // one spare zero ends the text of a full read
        uint32_t lidos = 0;
        st = ftdi.Read(h, buf, 50, &lidos);
        if (st != plat::FT_OK) {
            log.GravaLog(t.erro_leitura + TextoStatusFt(st));
            return;
        }
        // fetch_add returns the old count, so the read that finds 9 logs and restarts the count.
        // Only that read's bytes are shown, cut at the first zero byte.
        if (conta.fetch_add(1) + 1 >= 10) {
            conta.store(0);
            log.GravaLog(t.limpou + Num(lidos) + t.buf + std::string(buf, strnlen(buf, 50)));
        }
    }
}

// Tries up to kWriteTries times. Each try checks the guard, runs antes if given, and writes the
// whole frame. A failed status or short count logs the try number and rewrites the full frame, not
// the remainder. After a write, a failing status query or a non-empty TX queue is only logged, and
// the result is still true.
bool EscreveFrame(plat::Ftd2xx& ftdi, const std::function<plat::FtHandle()>& handle,
                  const std::function<bool()>& guarda, const std::function<void()>& antes,
                  const uint8_t* frame, uint32_t size, const TextosEscrita& t, DayLog& log) {
    for (int tent = 0; tent < MasterLink::kWriteTries; ++tent) {
        if (!guarda()) return false;
        if (antes) antes();
        const plat::FtHandle h = handle();
        uint32_t escritos = 0;
        plat::FtStatus st = ftdi.Write(h, frame, size, &escritos);
        if (st != plat::FT_OK) {
            log.GravaLog(t.erro + TextoStatusFt(st) + " TENT " + Num(tent));
            continue;
        }
        if (escritos != size) {
            log.GravaLog(t.erro_contagem + Num(escritos) + " TENT " + Num(tent));
            continue;
        }
        uint32_t rx = 0, tx = 0, ev = 0;
        st = ftdi.GetStatus(h, &rx, &tx, &ev);
        if (st != plat::FT_OK) {
            log.GravaLog(t.erro_status + TextoStatusFt(st));
        } else if (tx != 0) {
            log.GravaLog(t.fila_tx + Num(tx));
        }
        return true;
    }
    log.GravaLog(t.max + Num(MasterLink::kWriteTries));
    return false;
}

// Returns the index of the try that got the byte (0 for the first). It returns kLeParado once the
// guard refuses, or kLeEsgotado after kReadTries tries without a byte. A read that returns no byte
// is retried silently; a failing status logs and runs apos_erro. lidos keeps the last try's count.
int LeByte(plat::Ftd2xx& ftdi, const std::function<plat::FtHandle()>& handle,
           const std::function<bool()>& guarda, uint8_t& out, uint32_t& lidos,
           const std::string& erro, DayLog& log, const std::function<void()>& apos_erro) {
    lidos = 0;
    for (int tent = 0; tent < MasterLink::kReadTries; ++tent) {
        if (!guarda()) return kLeParado;
        uint8_t byte = 0;
        lidos = 0;
        const plat::FtStatus st = ftdi.Read(handle(), &byte, 1, &lidos);
        if (st != plat::FT_OK) {
            log.GravaLog(erro + TextoStatusFt(st));
            if (apos_erro) apos_erro();
            continue;
        }
        if (lidos == 1) {
            // out is written only when a byte arrived.
            out = byte;
            return tent;
        }
    }
    return kLeEsgotado;
}

MasterLink::MasterLink(DayLog& log, plat::Ftd2xx& ftdi, plat::Sync& sync,
                       const char* const* serials)
    : log_(log), ftdi_(ftdi), sync_(sync), serials_(serials) {
    // Every slot starts empty; masters are numbered from 1, as the loops below index them.
    for (auto& h : hmaster_) h.store(plat::kFtInvalidHandle);
}

// Out-of-range numbers give the invalid handle instead of touching a slot.
plat::FtHandle MasterLink::HMASTER(int m) const {
    return NaFaixa(m) ? Handle(m) : plat::kFtInvalidHandle;
}

// A master closed by FechaParaReset still counts as open, so AbrePeloHost answers kJaAberto
// instead of opening it for someone else.
bool MasterLink::Aberto(int m) const {
    return NaFaixa(m) &&
           (Handle(m) != plat::kFtInvalidHandle || aguarda_reabertura_[m].load() != 0);
}

bool MasterLink::ResetEmCurso(int m) const {
    return NaFaixa(m) && reset_em_curso_[m].load() != 0;
}

// Runs without the mutexes. When no master is open it also clears every reset and awaiting-reopen
// flag; when any is open it changes nothing.
bool MasterLink::NenhumAberto() {
    for (int i = 1; i <= kMasters; ++i) {
        if (Aberto(i)) return false;
    }
    for (int i = 1; i <= kMasters; ++i) {
        reset_em_curso_[i] = 0;
        aguarda_reabertura_[i] = 0;
    }
    return true;
}

int32_t MasterLink::AbrePeloHost(int m, uint32_t execucao) {
    // Out-of-range numbers skip the lock; AbreMasterTravado logs them and returns -7.
    if (!NaFaixa(m)) return AbreMasterTravado(m);
    std::lock_guard<std::mutex> hold(abertura_[m]);
    // This also covers a slot that is empty but awaiting reopen.
    if (Aberto(m)) return kJaAberto;
    const int32_t r = AbreMasterTravado(m);
    // A master left open by a failed setting is the host's too.
    if (Handle(m) != plat::kFtInvalidHandle) execucao_[m] = execucao;
    return r;
}

// An execucao of 0 closes the master whoever owns it; any other value closes it only for its
// owner. The device is reset and then closed, and both statuses go in out. A slot awaiting reopen
// has no handle, so it is released without device calls and com_handle stays false.
// reset_em_curso_ is not cleared here.
bool MasterLink::FechaPeloHost(int m, Fechamento& out, uint32_t execucao) {
    out = Fechamento{};
    if (!NaFaixa(m)) return false;
    std::lock_guard<std::mutex> hold(abertura_[m]);
    if (!Aberto(m) || (execucao != 0 && execucao_[m].load() != execucao)) return false;
    const plat::FtHandle h = Handle(m);
    if (h != plat::kFtInvalidHandle) {
        out.com_handle = true;
        out.reset = ftdi_.ResetDevice(h);
        out.close = ftdi_.Close(h);
    }
    hmaster_[m] = plat::kFtInvalidHandle;
    // Clearing this lets a pending Reabre see that the host took the master back.
    aguarda_reabertura_[m] = 0;
    execucao_[m] = 0;
    return true;
}

void MasterLink::MarcaReset(int m, uint32_t execucao) {
    // From here Guard refuses I/O on m until Reabre completes a fully configured open.
    DaExecucao(m, execucao, [&] { reset_em_curso_[m] = 1; });
}

// Runs passo under the master's mutex only when execucao equals the stored owner token, and
// returns whether it ran. After FechaPeloHost the token is 0, so a call with 0 matches an unowned
// slot.
bool MasterLink::DaExecucao(int m, uint32_t execucao, const std::function<void()>& passo) {
    if (!NaFaixa(m)) return false;
    std::lock_guard<std::mutex> hold(abertura_[m]);
    if (execucao_[m].load() != execucao) return false;
    passo();
    return true;
}

plat::FtStatus MasterLink::ResetaDispositivo(int m, uint32_t execucao) {
    // FT_INVALID_HANDLE is returned both when the caller is not the owner and when the slot is
    // empty.
    plat::FtStatus st = plat::FT_INVALID_HANDLE;
    DaExecucao(m, execucao, [&] {
        const plat::FtHandle h = Handle(m);
        if (h != plat::kFtInvalidHandle) st = ftdi_.ResetDevice(h);
    });
    return st;
}

// Closes the device but keeps execucao_, so the same owner's Reabre still matches.
plat::FtStatus MasterLink::FechaParaReset(int m, uint32_t execucao) {
    plat::FtStatus st = plat::FT_INVALID_HANDLE;
    DaExecucao(m, execucao, [&] {
        const plat::FtHandle h = Handle(m);
        if (h == plat::kFtInvalidHandle) return;
        // Still the host's while it waits to be reopened: marked before the slot empties.
        aguarda_reabertura_[m] = 1;
        st = ftdi_.Close(h);
        hmaster_[m] = plat::kFtInvalidHandle;
    });
    return st;
}

// Returns 0 when the caller is not the owner or nothing awaits reopening. Otherwise it returns
// AbreMasterTravado's result: -1 when the open fails, a negative configuration code, or 1.
int32_t MasterLink::Reabre(int m, uint32_t execucao) {
    int32_t r = 0;
    DaExecucao(m, execucao, [&] {
        // The host closed it meanwhile: it is not the reset's.
        if (aguarda_reabertura_[m].load() == 0) return;
        r = AbreMasterTravado(m);
        // A master left open by a failed setting counts as open.
        if (Handle(m) != plat::kFtInvalidHandle) aguarda_reabertura_[m] = 0;
        // Only a fully configured open ends the reset. After a failed setting the slot is open but
        // the flag stays, so Guard keeps refusing I/O.
        if (r == 1) reset_em_curso_[m] = 0;
    });
    return r;
}

// Opens under the mutex without checking Aberto and without setting an owner token.
int32_t MasterLink::AbreMaster(int m) {
    if (!NaFaixa(m)) return AbreMasterTravado(m);
    std::lock_guard<std::mutex> hold(abertura_[m]);
    return AbreMasterTravado(m);
}

// Callers hold abertura_[m], except for out-of-range numbers. A failed open returns -1. Otherwise
// the handle is stored before configuring and stays stored when ConfiguraMaster fails, and its
// code is returned.
int32_t MasterLink::AbreMasterTravado(int m) {
    if (!NaFaixa(m)) {
        log_.GravaLog("ERRO QEVMASTER FORA DO RANGE 1 A 4");
        return -7;
    }
    plat::FtHandle h = plat::kFtInvalidHandle;
    // serials_ is indexed by master number, so serials_[m] is the serial that master m opens.
    plat::FtStatus st = ftdi_.OpenEx(serials_[m], plat::FT_OPEN_BY_SERIAL_NUMBER, &h);
    if (st != plat::FT_OK || h == plat::kFtInvalidHandle) {
        log_.GravaLog("ERRO FT_OPEN_BY_SERIAL_NUMBER QEVASTER " + Num(m) + TextoStatusFt(st));
        // The slot stays closed; the port cycle gets what it holds.
        plat::FtStatus cy = ftdi_.CyclePort(Handle(m));
        if (cy != plat::FT_OK) log_.GravaLog("ERRO FT_CYCLE_PORT" + TextoStatusFt(cy));
        return -1;
    }
    hmaster_[m].store(h);
    return ConfiguraMaster(ftdi_, h, kTextosConcentrador, log_,
                           [this](const std::string& linha) { log_.GravaLog(linha); });
}

// The I/O methods call this before every try. A stop request is checked first; each refusal logs
// the operation name. The reset flag is read without the mutex.
bool MasterLink::Guard(int m, const char* op, const std::atomic<bool>& stop) {
    if (stop.load()) {
        log_.GravaLog(std::string(op) + " - SOLICITADO_TERMINAR_THREAD");
        return false;
    }
    if (reset_em_curso_[m].load() != 0) {
        log_.GravaLog(std::string(op) + " - QEV_MASTER " + Num(m) + " - RESET_EM_CURSO");
        return false;
    }
    return true;
}

// On success the byte is in out. Exhausted tries log the last byte count. A byte that arrived only
// on the final try is also logged, as a warning.
bool MasterLink::ReadQevMasterCarac(int m, uint8_t& out, const std::atomic<bool>& stop) {
    uint32_t got = 0;
    const int tent = LeByte(
        ftdi_, [&] { return Handle(m); }, [&] { return Guard(m, "ReadQevMasterCarac", stop); }, out,
        got, "ERRO READ_QEV_MASTER_CARAC QEVMASTER " + Num(m), log_);
    if (tent == kLeParado) return false;
    if (tent == kLeEsgotado) {
        log_.GravaLog("MAX TENTATIVA READ_QEV_MASTER_CARAC. QEVMASTER " + Num(m) + " BYTESLIDOS " +
                      Num(got) + " TENT " + Num(kReadTries));
        return false;
    }
    if (tent == kReadTries - 1) {
        log_.GravaLog("READ_QEV_MASTER_CARAC OK EM " + Num(tent) + " QEVMASTER " + Num(m));
    }
    return true;
}

// Reports bytes still waiting in the TX queue; it is silent when the queue is empty.
void MasterLink::LogTxQueue(int m, const char* prefix) {
    uint32_t rx = 0, tx = 0, ev = 0;
    plat::FtStatus st = ftdi_.GetStatus(Handle(m), &rx, &tx, &ev);
    if (st != plat::FT_OK) {
        log_.GravaLog(std::string(prefix) + Num(m) + " ERRO FT_GET_STATUS" + TextoStatusFt(st));
    } else if (tx != 0) {
        log_.GravaLog(std::string(prefix) + Num(m) + " AMOUNT_IN_TX_QUEUE " + Num(tx));
    }
}

// Each try re-checks Guard and sleeps kWaitEnvAckMs before writing, so even the first write is
// delayed. A short write logs the byte as a character and retries.
bool MasterLink::WriteQevMasterCarac(int m, uint8_t byte, const std::atomic<bool>& stop) {
    for (int tent = 0; tent < kWriteTries; ++tent) {
        if (!Guard(m, "WriteQevMasterCarac", stop)) return false;
        sync_.Sleep(kWaitEnvAckMs);
        uint32_t written = 0;
        plat::FtStatus st = ftdi_.Write(Handle(m), &byte, 1, &written);
        if (st != plat::FT_OK) {
            log_.GravaLog("ERRO WRITE_QEVMASTER_CARAC" + TextoStatusFt(st) + " QEVMASTER " +
                          Num(m) + " TENT " + Num(tent));
            continue;
        }
        if (written == 1) {
            LogTxQueue(m, "WRITEQEVMASTERCARAC. QEVMASTER ");
            return true;
        }
        log_.GravaLog("ERRO WRITE_QEVMASTER_CARAC QEVMASTER " + Num(m) + " CARAC " +
                      std::string(1, static_cast<char>(byte)) + " NUMBER_OF_BYTES_WRITTEN " +
                      Num(written) + " TENT " + Num(tent));
    }
    return false;
}

// size is a uint8_t, so a frame is at most 255 bytes; no antes hook is passed.
bool MasterLink::WriteQevMasterBuf(int m, const uint8_t* frame, uint8_t size,
                                   const std::atomic<bool>& stop) {
    const std::string master = "QEVMASTER " + Num(m);
    return EscreveFrame(
        ftdi_, [&] { return Handle(m); }, [&] { return Guard(m, "WriteQevMasterBuf", stop); }, {},
        frame, size,
        {"ERRO WRITE_QEVMASTER_BUF " + master,
         "ERRO WRITE_QEVMASTER_BUF " + master + " NUMBER_OF_BYTES_WRITTEN ",
         "WRITEQEVMASTERBUF. " + master + " ERRO FT_GET_STATUS",
         "WRITEQEVMASTERBUF. " + master + " AMOUNT_IN_TX_QUEUE ",
         "ERRO WRITE_QEVMASTER_BUF " + master + " MAX TENTATIVAS "},
        log_);
}

// drain_count_ is shared by all masters, so the every-tenth log counts reads across them.
// max_leituras of 0 turns the cap off, so the null informa is never called.
void MasterLink::LimpaBufferQevMaster(int m, const std::atomic<bool>& stop) {
    LimpaBuffer(
        ftdi_, [&] { return Handle(m); }, [&] { return Guard(m, "LimpaBufferQevMaster", stop); },
        drain_count_,
        {"ERRO FT_GET_QUEUE_STATUS(LIMPA_BUFFER) QEVMASTER " + Num(m),
         "ERRO FT_READ (LIMPA_BUFFER) QEVMASTER " + Num(m),
         "LIMPOU BUF QEVMASTER " + Num(m) + " NUM BYTES:", " BUF:", 0, ""},
        log_, nullptr);
}

// Like LogTxQueue, but prefixed with STATUS_BUF and the caller's text.
void MasterLink::LogStatusBuf(std::string_view text, int m) {
    uint32_t rx = 0, tx = 0, ev = 0;
    plat::FtStatus st = ftdi_.GetStatus(Handle(m), &rx, &tx, &ev);
    if (st != plat::FT_OK) {
        log_.GravaLog("STATUS_BUF: " + std::string(text) + Num(m) + "ERRO FT_GET_STATUS" +
                      TextoStatusFt(st));
    } else if (tx != 0) {
        log_.GravaLog("STATUS_BUF: " + std::string(text) + " QEVMASTER " + Num(m) +
                      " AMOUNT_IN_TX_QUEUE " + Num(tx));
    }
}

}  // namespace qev
