#include "link_usb.h"

#include <cstring>
#include <utility>

#include "common/status_ft.h"
#include "jex_codec.h"

namespace vormic {

using qev::Num;
using qev::TextoStatusFt;

namespace {

const qev::TextosConfiguraMaster kTextosConfigura = {
    -16, "FT_SET_USB_PARAMETERS IN_TRANSFER_SIZE PARA 64 BYTES ", "ERRO FT_PURGE_BUFFER_RX_TX"};

}  // namespace

LinkUsbJex::LinkUsbJex(plat::Ftd2xx& ftdi, qev::DayLog& log, const Sinais& sinais,
                       EsperaAck& espera, std::function<uint32_t()> relogio_ms,
                       std::function<void(uint32_t)> pausa)
    : ftdi_(ftdi),
      log_(log),
      sinais_(sinais),
      espera_(espera),
      relogio_ms_(std::move(relogio_ms)),
      pausa_(std::move(pausa)) {}

void LinkUsbJex::InicializaVariaveis() {
    jex_tx_.store(0);
    num_erros_.store(0);
}

bool LinkUsbJex::MasterAberto() const {
    return hmaster_.load() != plat::kFtInvalidHandle;
}

void LinkUsbJex::LogQuieto(const std::string& text) {
    if (!Quieto()) log_.GravaLog(text);
}

bool LinkUsbJex::DoChamador() const {
    return qev::DaExecucao(dono_.load());
}

bool LinkUsbJex::Parado() const {
    return sinais_.FLAG_TERMINAR_THREAD.load() || sinais_.RESET_EM_CURSO.load() || !DoChamador();
}

bool LinkUsbJex::Guarda(const char* parada, const char* reset) {
    // A thread of a stopped or later-replaced run is stopping: the master is not its own.
    if (sinais_.FLAG_TERMINAR_THREAD.load() || !DoChamador()) {
        log_.GravaLog(parada);
        return false;
    }
    // A master that a reset closed has no handle to use until it is reopened.
    if (sinais_.RESET_EM_CURSO.load() || hmaster_.load() == plat::kFtInvalidHandle) {
        LogQuieto(reset);
        return false;
    }
    return true;
}

int32_t LinkUsbJex::AbreMaster() {
    std::lock_guard<std::mutex> hold(abertura_);
    const int32_t r = AbreTravado();
    // The open's run owns the master from now on, through its resets and reloads.
    if (r == 1) dono_.store(ExecucaoAtual());
    return r;
}

int32_t LinkUsbJex::AbreTravado(bool calado) {
    // The handle goes into HMASTER only once the master is open and set up.
    plat::FtHandle h = plat::kFtInvalidHandle;
    auto abre = [&] {
        h = plat::kFtInvalidHandle;
        const plat::FtStatus st = ftdi_.OpenEx(kSerial, plat::FT_OPEN_BY_SERIAL_NUMBER, &h);
        return st == plat::FT_OK && h == plat::kFtInvalidHandle ? plat::FT_INVALID_HANDLE : st;
    };
    auto erro = [&](const char* texto, plat::FtStatus st) {
        if (!calado) log_.GravaLog(texto + TextoStatusFt(st));
    };
    plat::FtStatus st = abre();
    // A retry between resets only looks for the device: cycling its port or reloading the
    // driver at every pass of the reset thread would disturb what the reset just did.
    if (st != plat::FT_OK && calado) return -15;
    if (st != plat::FT_OK) {
        erro("ERRO FT_OPEN_BY_SERIAL_NUMBER", st);
        st = ftdi_.CyclePort(hmaster_.load());
        if (st == plat::FT_OK) {
            // The port came back: open it again rather than set up no handle.
            if ((st = abre()) != plat::FT_OK) {
                erro("ERRO FT_OPEN_BY_SERIAL_NUMBER", st);
                return -15;
            }
        } else {
            erro("ERRO FT_CYCLE_PORT", st);
            if ((st = ftdi_.Reload(kVendorId, kProductId)) != plat::FT_OK) {
                erro("ERRO FT_RELOAD", st);
                return -15;
            }
            if ((st = abre()) != plat::FT_OK) {
                erro("ERRO FT_OPEN_BY_SERIAL_NUMBER (FT_RELOAD)", st);
                return -15;
            }
        }
    }

    const auto quieto = [this](const std::string& linha) { LogQuieto(linha); };
    const int32_t configurado = qev::ConfiguraMaster(ftdi_, h, kTextosConfigura, log_, quieto);
    if (configurado != 1) {
        // A failed setting closes the master again, so that the next open starts afresh.
        ftdi_.Close(h);
        return configurado;
    }
    qev::LogVersoesFtdi(ftdi_, h, "OpenDevice      - ", quieto);
    hmaster_.store(h);
    return 1;
}

void LinkUsbJex::FechaMaster() {
    std::lock_guard<std::mutex> hold(abertura_);
    aguarda_reabertura_.store(false);
    const plat::FtHandle h = hmaster_.load();
    if (h == plat::kFtInvalidHandle) return;
    log_.GravaLog("CloseDevice     - FECHANDO_MASTER");
    plat::FtStatus st = ftdi_.ResetDevice(h);
    if (st != plat::FT_OK) {
        log_.GravaLog("CloseDevice     - ERRO_FT_RESET_DEVICE_MASTER " + TextoStatusFt(st));
    }
    st = ftdi_.Close(h);
    if (st != plat::FT_OK) {
        log_.GravaLog("CloseDevice     - ERRO_FT_CLOSE_MASTER " + TextoStatusFt(st));
    }
    hmaster_.store(plat::kFtInvalidHandle);
}

uint32_t LinkUsbJex::ResetaDispositivo() {
    std::lock_guard<std::mutex> hold(abertura_);
    if (!DoChamador()) return plat::FT_INVALID_HANDLE;
    const plat::FtHandle h = hmaster_.load();
    if (h == plat::kFtInvalidHandle) return plat::FT_INVALID_HANDLE;
    return ftdi_.ResetDevice(h);
}

uint32_t LinkUsbJex::FechaParaReset() {
    std::lock_guard<std::mutex> hold(abertura_);
    // A reset thread that a close let go leaves a later run's master alone.
    if (!DoChamador()) return plat::FT_INVALID_HANDLE;
    const plat::FtHandle h = hmaster_.exchange(plat::kFtInvalidHandle);
    if (h == plat::kFtInvalidHandle) return plat::FT_INVALID_HANDLE;
    // Still the driver's while it waits to be reopened.
    aguarda_reabertura_.store(true);
    return ftdi_.Close(h);
}

int32_t LinkUsbJex::ReabreMaster() {
    return Reabre(false);
}

int32_t LinkUsbJex::TentaReabrir() {
    return Reabre(true);
}

int32_t LinkUsbJex::Reabre(bool calado) {
    std::lock_guard<std::mutex> hold(abertura_);
    // CloseDevice closed it meanwhile: it is not the reset's to open.
    if (!aguarda_reabertura_.load() || !DoChamador()) return 0;
    const int32_t r = AbreTravado(calado);
    if (r == 1) aguarda_reabertura_.store(false);
    return r;
}

bool LinkUsbJex::RecarregaDriver() {
    // While a reset holds the master (or the thread stops) it is not ours to close and open.
    if (Parado()) return false;
    std::lock_guard<std::mutex> hold(abertura_);
    if (!DoChamador()) return false;
    const plat::FtHandle h = hmaster_.exchange(plat::kFtInvalidHandle);
    if (h != plat::kFtInvalidHandle) ftdi_.Close(h);
    const plat::FtStatus st = ftdi_.Reload(kVendorId, kProductId);
    if (AbreTravado() != 1) {
        // The device may still be coming back after the reload: the master waits to be
        // reopened, so that exchanges fail at once, the failures go on asking for resets and
        // the reset thread tries the open again.
        aguarda_reabertura_.store(true);
        return false;
    }
    return st == plat::FT_OK;
}

void LinkUsbJex::LimpaBufferMaster() {
    qev::LimpaBuffer(
        ftdi_, [this] { return hmaster_.load(); },
        [this] {
            return Guarda("LimpaBufferMaster - SOLICITADO_TERMINAR_THREAD",
                          "LimpaBufferMaster - RESET_EM_CURSO");
        },
        conta_limpa_,
        {"ERRO FT_GET_QUEUE_STATUS(LIMPA_BUFFER) MASTER ", "ERRO FT_READ (LIMPA_BUFFER) MASTER ",
         "LIMPOU_BUFFER_MASTER - NUM_BYTES:", " BUFFER:", kMaxLeiturasLimpa,
         "LimpaBufferMaster - MAX_LEITURAS " + Num(kMaxLeiturasLimpa)},
        log_, [this](const std::string& linha) { LogQuieto(linha); });
}

bool LinkUsbJex::blEscreveBufferMaster(const uint8_t* frame, size_t size) {
    // The frame's text length is an 8-bit count.
    if (frame == nullptr || size == 0 || size > 255) return false;
    const bool escrito = qev::EscreveFrame(
        ftdi_, [this] { return hmaster_.load(); },
        [this] {
            return Guarda("blEscreveBufferMaster - SOLICITADO_TERMINAR_THREAD",
                          "blEscreveBufferMaster - MASTER - RESET_EM_CURSO");
        },
        // Whatever comes now answers this frame: nothing is spliced onto an older answer.
        [this] { receptor_.Reinicia(); }, frame, static_cast<uint32_t>(size),
        {"ERRO blEscreveBufferMaster MASTER ",
         "ERRO blEscreveBufferMaster MASTER NUMBER_OF_BYTES_WRITTEN ",
         "blEscreveBufferMaster. MASTER ERRO FT_GET_STATUS",
         "blEscreveBufferMaster. MASTER  AMOUNT_IN_TX_QUEUE ",
         "ERRO blEscreveBufferMaster MASTER_MAX_TENTATIVAS "},
        log_);
    if (escrito && size >= 2) jex_tx_.store(jex::ValorDigitoHex(frame[1]));
    return escrito;
}

bool LinkUsbJex::blLeCaracMaster(uint8_t& byte) {
    uint32_t lidos = 0;
    const int tent = qev::LeByte(
        ftdi_, [this] { return hmaster_.load(); },
        [this] {
            return Guarda("blLeCaracMaster - SOLICITADO_TERMINAR_THREAD",
                          "blLeCaracMaster - MASTER - RESET_EM_CURSO");
        },
        byte, lidos, "ERRO blLeCaracMaster MASTER ", log_,
        // A read that fails at once (the device gone) takes its time-out all the same: the
        // 20 tries last what a silent module's do, and nothing that polls again at once (a
        // module adjusting its loop) spins.
        [this] { pausa_(qev::MasterLink::kReadTimeoutMs); });
    if (tent == qev::kLeParado) return false;
    if (tent != qev::kLeEsgotado) {
        const uint32_t erros = num_erros_.exchange(0);
        if (erros > 4) {
            log_.GravaLog("blLeCaracMaster - NUMERO_DE_ERROS_DE_COMUNICACAO_JEX: " + Num(erros));
        }
        if (tent == kReadTries - 1) log_.GravaLog("blLeCaracMaster OK_EM " + Num(tent));
        return true;
    }
    const int jex = jex_tx_.load();
    if (jex::ModuloValido(jex) && ajuste_loop_[jex].load()) {
        const uint32_t agora = relogio_ms_();
        tick_espera_[jex].store(agora);
        if (agora - tick_ajuste_loop_[jex].load() > kAjusteLoopMs) {
            log_.GravaLog("TIMEOUT_ESPERA_JEX_AJUSTAR_LOOP     JEX: " + Num(jex));
            ajuste_loop_[jex].store(false);
        } else {
            log_.GravaLog("ESPERA_JEX_AJUSTE_LOOP              JEX: " + Num(jex));
        }
    } else {
        LogQuieto("MAX_TENTATIVA_LER_MASTER BYTES_LIDOS: " + Num(lidos) +
                  " TENTATIVA: " + Num(kReadTries) + " JEX: " + Num(jex));
    }
    return false;
}

bool LinkUsbJex::blObtemRespJex() {
    size_t sem_stx = 0;
    for (;;) {
        uint8_t byte = 0;
        // A failed read keeps the receiver's state: the next call goes on from it.
        if (!blLeCaracMaster(byte)) return false;
        switch (receptor_.Alimenta(byte)) {
            case jex::ReceptorJex::Evento::Continua:
                break;
            case jex::ReceptorJex::Evento::Ignorado:
                if (++sem_stx >= kMaxBytesSemStx) {
                    LogQuieto("blObtemRespJex - SEM_STX_EM " + Num(sem_stx) + " BYTES");
                    return false;
                }
                break;
            case jex::ReceptorJex::Evento::Completo:
                return true;
            default:  // refused: wrong check character, no ETX, no 0xF0 in time
                return false;
        }
    }
}

std::string LinkUsbJex::TextoRx() const {
    const uint8_t* rx = receptor_.BUF_RX();
    return std::string(reinterpret_cast<const char*>(rx),
                       strnlen(reinterpret_cast<const char*>(rx), jex::kTamRx));
}

bool LinkUsbJex::blVerificaAckJex() {
    if (!blObtemRespJex()) return false;
    const jex::LeitorResposta resposta(receptor_.BUF_RX(), receptor_.Tamanho());
    if (resposta.Codigo() != jex::RESP_ACK_NAK) return false;
    const std::string modulo(resposta.Texto(jex::resp::kModulo));
    if (resposta.Texto(jex::resp::kAckNak) == std::string(1, static_cast<char>(jex::NAK))) {
        log_.GravaLog("*** JEX_INFORMOU_NAK         JEX: " + modulo + " RX " + TextoRx());
        return true;
    }
    if (espera_.AGUARDA_ACK_CMD()) return true;
    // Another module's ACK is not the one awaited.
    if (!espera_.LimpaAckDe(resposta.Modulo())) return false;
    log_.GravaLog("JEX_INFORMOU_ACK_OK\t         JEX: " + modulo + " RX " + TextoRx());
    return true;
}

bool LinkUsbJex::blMensagemTxJex(const uint8_t* frame, size_t size) {
    LimpaBufferMaster();
    if (!blEscreveBufferMaster(frame, size)) {
        LogQuieto("blMensagemTxJex - ERRO ENVIA_MSG_PARA_MASTER");
        return false;
    }
    pausa_(kWaitResMsgMs);
    if (espera_.AGUARDA_ACK() && !espera_.AGUARDA_ACK_CMD()) {
        for (int tent = 0; tent < kAckTries; ++tent) {
            if (blVerificaAckJex()) return true;
            // Stopping or resetting: no more reads and pauses.
            if (Parado()) return true;
            pausa_(kWaitResMsgMs);
        }
        log_.GravaLog("*** blMensagemTxJex - MAX_ESPERA_ACK - TEMPO: " +
                      Num(kAckTries * kWaitResMsgMs) + "ms");
    }
    return true;
}

bool LinkUsbJex::blComandoTxJex(const uint8_t* frame, size_t size, bool aguarda_ack) {
    if (!blEscreveBufferMaster(frame, size)) {
        log_.GravaLog("blComandoTxJex - ERRO ENVIA_MSG_PARA_MASTER");
        return false;
    }
    // The acknowledgement is awaited from the module the frame went to, from now on.
    if (aguarda_ack) espera_.Arma(jex_tx_.load(), true);
    LimpaBufferMaster();
    pausa_(kWaitResMsgMs);
    return true;
}

void LinkUsbJex::MarcaAjusteLoop(int modulo, bool estampa) {
    if (!jex::ModuloValido(modulo)) return;
    if (estampa) tick_ajuste_loop_[modulo].store(relogio_ms_());
    ajuste_loop_[modulo].store(true);
}

bool LinkUsbJex::AJUSTE_LOOP(int modulo) const {
    return jex::ModuloValido(modulo) && ajuste_loop_[modulo].load();
}

void LinkUsbJex::LimpaAjusteLoop(int modulo) {
    if (jex::ModuloValido(modulo)) ajuste_loop_[modulo].store(false);
}

}  // namespace vormic
