#pragma once
// The pump-module driver's way to its modules, behind one interface: the USB master in Vormic,
// a UDP socket to the pump-module simulator program in VormicSim. The link owns its handle,
// the receiver and BUF_RX, JEX_TX, the communication-error count and the loop-adjust marks;
// the polling thread is its only user apart from the open and the close.
//
// Where the two links differ:
// - the socket has no master to reset, close for a reset, reopen or reload: it keeps the
//   defaults below, which the simulator build never calls;
// - the socket keeps no JEX_TX, communication-error count or loop-adjust marks.
#include <cstddef>
#include <cstdint>

#include "common/execucao.h"
#include "jex_codec.h"
#include "platform/ftd2xx.h"

namespace vormic {

class LigacaoJex {
  public:
    virtual ~LigacaoJex() = default;

    // The driver's runs: the handle or socket belongs to the run that opened it, and a thread
    // of another run, or one being stopped, neither writes nor reads through it.
    void Vincula(const qev::Execucoes& execucoes) { execucoes_ = &execucoes; }
    // The closing polling thread of run `execucao` closes what that run opened and no later
    // run took over: true when it closed it. Only the simulator build's socket is the thread's.
    virtual bool FechaDaExecucao(uint32_t execucao) { return (void)execucao, false; }

    // At every open, before AbreMaster: JEX_TX, the communication-error count.
    virtual void InicializaVariaveis() = 0;
    // The receiver from its first state with BUF_RX empty: by the polling thread of a new run,
    // once the last run's thread has ended (a thread that a close let go may still be reading
    // while the next open runs).
    virtual void ReiniciaRecepcao() {}
    // 1 when the master is open and set up, else the link's error code.
    virtual int32_t AbreMaster() = 0;
    // The master counts as open exactly while this holds (HMASTER not -1).
    virtual bool MasterAberto() const = 0;
    // Closes the master with its log lines (CloseDevice); nothing when it is not open.
    virtual void FechaMaster() = 0;
    // The reset thread's steps (the polling thread keeps off the master meanwhile): the device
    // reset of the open master, and its close, which empties HMASTER at once and leaves the
    // master waiting to be reopened. Both give the D2XX status; without a handle, that of an
    // invalid handle and no call.
    virtual uint32_t ResetaDispositivo() { return plat::FT_INVALID_HANDLE; }
    virtual uint32_t FechaParaReset() { return plat::FT_INVALID_HANDLE; }
    // Opens again a master that a reset closed: AbreMaster's result, 0 when none waits for it.
    virtual int32_t ReabreMaster() { return 0; }
    // The same between resets, while the device may still be away: only the open by serial
    // number and, once it succeeds, the settings; a failure writes no line (the reset that
    // left the master closed wrote why).
    virtual int32_t TentaReabrir() { return 0; }
    // Closed by a reset and not yet reopened: still the open driver's master.
    virtual bool AguardaReabertura() const { return false; }
    // Closes the master, reloads the D2XX driver (vendor 0x0124, product 0x1603) and opens
    // the master again: false when the reload reported an error or the master did not open
    // (it then waits to be reopened, as after a reset).
    virtual bool RecarregaDriver() { return false; }

    // A poll or an ACK frame: false only when it could not be written.
    virtual bool blMensagemTxJex(const uint8_t* frame, size_t size) = 0;
    // A command frame: true when written. `aguarda_ack` arms the awaited acknowledgement
    // once the frame is written, never before.
    virtual bool blComandoTxJex(const uint8_t* frame, size_t size, bool aguarda_ack) = 0;
    // One answer into BUF_RX: true when a whole frame with correct checks arrived.
    virtual bool blObtemRespJex() = 0;
    virtual const uint8_t (&BUF_RX() const)[jex::kTamRx + 1] = 0;
    virtual size_t TamanhoRx() const = 0;

    // Module of the last frame written.
    virtual uint8_t JEX_TX() const { return 0; }

    // NUM_ERROS_COMUNICACAO: raised by the failure handling, cleared by a received byte;
    // while it is 5 or more the quiet lines are left out of the day log.
    virtual void ContaErroComunicacao() {}
    virtual uint32_t NUM_ERROS_COMUNICACAO() const { return 0; }
    bool Quieto() const { return NUM_ERROS_COMUNICACAO() >= 5; }

    // AJUSTE_LOOP of a module 1-16: marked by the loop commands, timed out by the link.
    // `estampa` starts its time (TICK_AJUSTE_LOOP) again; else the time runs on as it was.
    virtual void MarcaAjusteLoop(int modulo, bool estampa) { (void)modulo, (void)estampa; }
    virtual bool AJUSTE_LOOP(int modulo) const { return (void)modulo, false; }
    // The module reported back after a loop adjustment (answer 10).
    virtual void LimpaAjusteLoop(int modulo) { (void)modulo; }

  protected:
    // The run whose open is taking the handle now (0 while none, or unbound).
    uint32_t ExecucaoAtual() const { return execucoes_ ? execucoes_->Atual() : 0; }
    bool Vinculada() const { return execucoes_ != nullptr; }

  private:
    const qev::Execucoes* execucoes_ = nullptr;
};

}  // namespace vormic
