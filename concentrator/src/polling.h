#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/qev_frames.h"
#include "platform/clock.h"
#include "receiver.h"

namespace qev {

// An accepted answer copied out of BUF_MSG, read like it.
struct RespostaGuardada {
    uint8_t dados[kTamBufMsg] = {};
    size_t tamanho = 0;
    LeitorResposta Leitor() const { return LeitorResposta(dados, tamanho, resp::kBomba.pos); }
    std::string Texto() const;
};

// The polling part's state: the request and answer buffer `BUF_MSG`, the accepted answer's
// length `TAM_RESPOSTA`, the kept answers `COPIA_RESPOSTA`, the last totals `ULTIMO_TOTAL`,
// the host's `TIPO_MSG_ABAST`, and the per-slave failure and reset counters. Only this part
// writes them; the polling thread, the reset thread, the analysis and the commands go
// through these methods.
class EstadoPolling {
  public:
    // ---- Requests: each starts from a zeroed buffer.
    void PedidoPolling(const plat::LocalTime& agora);
    void PedidoStatusBomba();
    void PedidoConfiguraNum(int slave);
    // Closes the request with its check; 0 when it does not fit.
    size_t FechaPedido();
    const uint8_t* Pedido() const { return BUF_MSG; }

    // ---- Answers: the receiver reads into BUF_MSG.
    ReceptorResposta Receptor(int slave, ReceptorResposta::Log log) {
        return ReceptorResposta(BUF_MSG, slave, std::move(log));
    }
    // The code of the answer the receiver just accepted, before Aceita or Adia.
    int CodigoRecebido(const ReceptorResposta& rx) const {
        return LeitorResposta(BUF_MSG, rx.tamanho(), resp::kBomba.pos).Codigo();
    }
    // Accepted (ACK): the answer ending in '4' is kept.
    void Aceita(ReceptorResposta& rx);
    // A fuelling record held back (NAK): its text is logged, nothing is kept.
    void Adia(const ReceptorResposta& rx);
    // A damaged answer patched with the kept one; false when there was none.
    bool Repara(ReceptorResposta& rx);
    // An accepted answer given by its body from the pump character, as the receiver leaves
    // it (the ETX a zero byte). False when it does not fit in BUF_MSG.
    bool CarregaResposta(std::string_view corpo);

    // The accepted answer, its fields by name (bytes past it read as 0), and as text.
    LeitorResposta RespostaLida() const;
    std::string TextoResposta() const;
    // A copy of it, for what is still read while a message waits for the host.
    RespostaGuardada CopiaDaResposta() const;

    // ---- Fuelling records: the host's choice of message type ('1', '2'; 0 not chosen).
    void DefineTipoMsgAbast(uint8_t tipo) { TIPO_MSG_ABAST.store(tipo); }
    uint8_t TipoMsgAbast() const { return TIPO_MSG_ABAST.load(); }
    // True and recorded when `total` is not a repeat of the last one of that nozzle.
    bool NovoTotal(int s, int p, int n, int32_t total);

    // ---- Per-slave counters (index 0 unused).
    // The slave answered: no failure, no reset counted.
    void SlaveRespondeu(int s);
    // Counts one failed exchange; true once two were counted before (a reset is due).
    bool ContaFalha(int s);
    // Two failures in a row: the slave takes no command.
    bool SlaveFalhou(int s) const { return CONTA_FALHA[s].load() >= 2; }
    // Reset count reached 10: the slave is declared failed (MarcaSlaveFalho).
    bool FalhaADeclarar(int s) const { return CONTA_RESET[s].load() == 10; }
    void MarcaSlaveFalho(int s);
    // A failed slave with no reset counted since; on the third idle turn the failure flag
    // clears and true asks for the pump status.
    bool FalhaPendente(int s) const {
        return CONTA_RESET[s].load() == 0 && FALHA_SLAVE[s].load() == 1;
    }
    bool ContaOcioso(int s);

    // Resets of a master done by the reset thread.
    void ContaReset(int m);
    uint32_t NumContaReset(int m) const { return NUM_CONTA_RESET[m].load(); }
    void ContaNumReset(int m) { ++NUM_CONTA_RESET[m]; }
    void DefineNumContaReset(int m, uint32_t v) { NUM_CONTA_RESET[m].store(v); }

    // Version lines: true on the first answer 00 and then once every 3600.
    bool ContaMostraVersao();

    // A new run: no failure and no reset counted for any slave.
    void ZeraFalhas();
    // A master closed by the host, then the end of the run.
    void ZeraMaster(int m);
    void FimDaSessao();

    // Read by tests and logs.
    uint8_t ContaFalhaDe(int s) const { return CONTA_FALHA[s].load(); }
    uint8_t ContaResetDe(int s) const { return CONTA_RESET[s].load(); }
    uint8_t FalhaSlaveDe(int s) const { return FALHA_SLAVE[s].load(); }
    uint32_t ContaMostraVersaoAtual() const { return CONTA_MOSTRA_VERSAO.load(); }

  private:
    // Polling thread only.
    uint8_t BUF_MSG[kTamBufMsg] = {};
    size_t TAM_RESPOSTA = 0;  // bytes of the accepted answer in BUF_MSG
    CopiaResposta COPIA_RESPOSTA;
    int32_t ULTIMO_TOTAL[5][17][5] = {};

    std::atomic<uint8_t> TIPO_MSG_ABAST{0};
    std::atomic<uint32_t> CONTA_MOSTRA_VERSAO{0};
    std::atomic<uint8_t> CONTA_FALHA[5] = {};
    std::atomic<uint8_t> CONTA_RESET[5] = {};
    std::atomic<uint8_t> FALHA_SLAVE[5] = {};
    std::atomic<uint8_t> CONTA_OCIOSO[5] = {};
    std::atomic<uint32_t> NUM_CONTA_RESET[5] = {};
};

}  // namespace qev
