#pragma once
// The pump-module driver's USB master: one FTDI converter opened by its serial number,
// driven through D2XX. It opens and sets up the master, writes frames, reads answers byte by
// byte through the receiver, recognises a module's acknowledgement and closes the master.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/day_log.h"
#include "common/master_link.h"
#include "jex_receptor.h"
#include "link.h"
#include "platform/ftd2xx.h"
#include "sinais.h"

namespace vormic {

class LinkUsbJex : public LigacaoJex {
  public:
    using BufRx = uint8_t[jex::kTamRx + 1];
    static constexpr const char* kSerial = "10000001";  // the concentrator's first master
    // The line settings and tries are the concentrator's (common master steps).
    static constexpr int kReadTries = qev::MasterLink::kReadTries;
    static constexpr uint32_t kWaitResMsgMs = 100;  // WAIT_RES_MSG
    static constexpr int kAckTries = 4;
    static constexpr uint32_t kAjusteLoopMs = 50000;  // grace of a module adjusting its loop
    static constexpr uint16_t kVendorId = 0x0124;
    static constexpr uint16_t kProductId = 0x1603;
    // Bounds that keep an endless stream on the line from holding the polling thread. A module
    // answers within the 2 s (20 reads of 100 ms) a byte may take; at 9600 baud (960 bytes a
    // second) the line carries at most 1920 bytes in that time, so an answer whose STX has
    // not come after that many other bytes is not one of a legal exchange.
    static constexpr size_t kMaxBytesSemStx = 1920;
    // A drain takes what is left of earlier answers (a frame is at most 103 bytes, a drain
    // read takes 50); 40 reads are 2000 bytes, more than the line carries in 2 s, and last
    // at most 4 s at the read time-out.
    static constexpr int kMaxLeiturasLimpa = 40;

    // `relogio_ms` is the driver's 32-bit millisecond clock (0 at load); `pausa` its pause.
    LinkUsbJex(plat::Ftd2xx& ftdi, qev::DayLog& log, const Sinais& sinais, EsperaAck& espera,
               std::function<uint32_t()> relogio_ms, std::function<void(uint32_t)> pausa);

    // ---- LigacaoJex
    void InicializaVariaveis() override;
    void ReiniciaRecepcao() override { receptor_.Reinicia(); }
    // 1, -15 (open failed) or -16 to -22 (a setting failed: the master is closed again).
    int32_t AbreMaster() override;
    bool MasterAberto() const override;
    void FechaMaster() override;
    bool RecarregaDriver() override;
    uint32_t ResetaDispositivo() override;
    uint32_t FechaParaReset() override;
    int32_t ReabreMaster() override;
    int32_t TentaReabrir() override;
    bool AguardaReabertura() const override { return aguarda_reabertura_.load(); }
    bool blMensagemTxJex(const uint8_t* frame, size_t size) override;
    bool blComandoTxJex(const uint8_t* frame, size_t size, bool aguarda_ack) override;
    bool blObtemRespJex() override;
    const BufRx& BUF_RX() const override { return receptor_.BUF_RX(); }
    size_t TamanhoRx() const override { return receptor_.Tamanho(); }
    uint8_t JEX_TX() const override { return jex_tx_.load(); }
    void ContaErroComunicacao() override { num_erros_.fetch_add(1); }
    uint32_t NUM_ERROS_COMUNICACAO() const override { return num_erros_.load(); }
    void MarcaAjusteLoop(int modulo, bool estampa) override;
    bool AJUSTE_LOOP(int modulo) const override;
    void LimpaAjusteLoop(int modulo) override;

    // ---- the byte operations (polling thread)
    void LimpaBufferMaster();
    bool blEscreveBufferMaster(const uint8_t* frame, size_t size);
    bool blLeCaracMaster(uint8_t& byte);
    bool blVerificaAckJex();

    plat::FtHandle HMASTER() const { return hmaster_.load(); }

  private:
    // Gives up (with its line) while the thread is being stopped or the master reset.
    bool Guarda(const char* parada, const char* reset);
    bool Parado() const;
    // The calling thread may use the master: not a thread of another run or of a stopped one.
    bool DoChamador() const;
    void LogQuieto(const std::string& text);
    // With abertura_ held; `calado`: a retry between resets, which only opens by serial
    // number (no port cycle, no reload) and writes no failure line.
    int32_t AbreTravado(bool calado = false);
    int32_t Reabre(bool calado);
    void FechaSemLog();  // with abertura_ held
    std::string TextoRx() const;

    plat::Ftd2xx& ftdi_;
    qev::DayLog& log_;
    const Sinais& sinais_;
    EsperaAck& espera_;
    std::function<uint32_t()> relogio_ms_;
    std::function<void(uint32_t)> pausa_;

    // Written by the open, the close and the reload only, each under abertura_; the byte
    // operations read it without the lock (the reset holds them out with RESET_EM_CURSO).
    std::atomic<plat::FtHandle> hmaster_{plat::kFtInvalidHandle};
    std::mutex abertura_;
    std::atomic<bool> aguarda_reabertura_{false};  // written under abertura_
    std::atomic<uint32_t> dono_{0};                // the run that opened it; under abertura_

    std::atomic<uint32_t> num_erros_{0};  // NUM_ERROS_COMUNICACAO
    std::atomic<uint8_t> jex_tx_{0};      // JEX_TX
    // Per module 1-16 (index 0 unused): AJUSTE_LOOP, TICK_AJUSTE_LOOP and the clock value
    // of the module's last unanswered read.
    std::atomic<bool> ajuste_loop_[jex::kMaxJex + 1] = {};
    std::atomic<uint32_t> tick_ajuste_loop_[jex::kMaxJex + 1] = {};
    std::atomic<uint32_t> tick_espera_[jex::kMaxJex + 1] = {};

    // Polling thread only.
    jex::ReceptorJex receptor_;            // holds BUF_RX
    std::atomic<uint8_t> conta_limpa_{0};  // drain reads, every tenth logged
};

}  // namespace vormic
