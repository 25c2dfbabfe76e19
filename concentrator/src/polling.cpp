// The polling part's buffers and counters.
#include "polling.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/day_log.h"

namespace qev {

void EstadoPolling::PedidoPolling(const plat::LocalTime& agora) {
    // Zeroing the whole buffer first means no byte of an earlier answer is left past the new
    // request.
    std::fill(std::begin(BUF_MSG), std::end(BUF_MSG), 0);
    MontaPolling(BUF_MSG, sizeof BUF_MSG, agora);
}

void EstadoPolling::PedidoStatusBomba() {
    std::fill(std::begin(BUF_MSG), std::end(BUF_MSG), 0);
    MontaObtemStatusBomba(BUF_MSG, sizeof BUF_MSG, '0');
}

void EstadoPolling::PedidoConfiguraNum(int slave) {
    std::fill(std::begin(BUF_MSG), std::end(BUF_MSG), 0);
    MontaConfiguraNumSlave(BUF_MSG, sizeof BUF_MSG, slave);
}

size_t EstadoPolling::FechaPedido() {
    return CalculaLrc(BUF_MSG, sizeof BUF_MSG);
}

void EstadoPolling::Aceita(ReceptorResposta& rx) {
    // Conclui turns the ETX into a zero byte before the length is read, so TAM_RESPOSTA counts
    // that zero.
    rx.Conclui(COPIA_RESPOSTA);
    TAM_RESPOSTA = rx.tamanho();
}

void EstadoPolling::Adia(const ReceptorResposta& rx) {
    TAM_RESPOSTA = rx.tamanho();
    // The last byte (the ETX) becomes zero so the logged text stops there; no copy is kept.
    if (TAM_RESPOSTA > 0) BUF_MSG[TAM_RESPOSTA - 1] = 0;
}

bool EstadoPolling::Repara(ReceptorResposta& rx) {
    // On success the receiver's length becomes the kept answer's length, since the patch copies
    // that answer's tail.
    if (!rx.Repara(COPIA_RESPOSTA)) return false;
    TAM_RESPOSTA = rx.tamanho();
    return true;
}

bool EstadoPolling::CarregaResposta(std::string_view corpo) {
    // Room is needed for the added zero byte: a 59-byte body fits with TAM_RESPOSTA 60, a 60-byte
    // one is refused.
    if (corpo.size() >= sizeof BUF_MSG) return false;
    std::memcpy(BUF_MSG, corpo.data(), corpo.size());
    BUF_MSG[corpo.size()] = 0;
    TAM_RESPOSTA = corpo.size() + 1;
    return true;
}

LeitorResposta EstadoPolling::RespostaLida() const {
    return LeitorResposta(BUF_MSG, TAM_RESPOSTA, resp::kBomba.pos);
}

namespace {
// Up to the zero byte that replaced the ETX, never past the answer's bytes.
std::string TextoAteEtx(const uint8_t* dados, size_t tamanho) {
    return std::string(AteZero(std::string_view(reinterpret_cast<const char*>(dados), tamanho)));
}
}  // namespace

std::string EstadoPolling::TextoResposta() const {
    return TextoAteEtx(BUF_MSG, TAM_RESPOSTA);
}

RespostaGuardada EstadoPolling::CopiaDaResposta() const {
    RespostaGuardada copia;
    // The whole buffer is copied, not just TAM_RESPOSTA bytes, so the copy reads like BUF_MSG
    // beyond the answer too.
    std::memcpy(copia.dados, BUF_MSG, sizeof BUF_MSG);
    copia.tamanho = TAM_RESPOSTA;
    return copia;
}

std::string RespostaGuardada::Texto() const {
    return TextoAteEtx(dados, tamanho);
}

bool EstadoPolling::NovoTotal(int s, int p, int n, int32_t total) {
    const int32_t anterior = ULTIMO_TOTAL[s][p][n];
    // An equal total counts as new when the last one was 2: last 500, total 500 gives false; last
    // 2, total 2 gives true.
    if (total == anterior && anterior != 2) return false;
    ULTIMO_TOTAL[s][p][n] = total;
    return true;
}

void EstadoPolling::SlaveRespondeu(int s) {
    CONTA_FALHA[s] = 0;
    NUM_CONTA_RESET[s] = 0;
    CONTA_RESET[s] = 0;
}

bool EstadoPolling::ContaFalha(int s) {
    // The count stops at 2: the first two calls return false, the third and later return true.
    if (CONTA_FALHA[s].load() < 2) {
        ++CONTA_FALHA[s];
        return false;
    }
    return true;
}

void EstadoPolling::MarcaSlaveFalho(int s) {
    // 11 puts the count past 10, so FalhaADeclarar no longer matches and ContaReset stops
    // counting.
    CONTA_RESET[s] = 11;
    FALHA_SLAVE[s] = 1;
    CONTA_OCIOSO[s] = 0;
}

bool EstadoPolling::ContaOcioso(int s) {
    if (CONTA_OCIOSO[s].load() < 2) {
        ++CONTA_OCIOSO[s];
        return false;
    }
    FALHA_SLAVE[s] = 0;
    return true;
}

void EstadoPolling::ContaReset(int m) {
    if (CONTA_RESET[m].load() <= 10) ++CONTA_RESET[m];
}

bool EstadoPolling::ContaMostraVersao() {
    // The first call sees 0 and stores 2; each later call adds 1 until one sees 3600, which shows
    // and stores 2 again.
    const uint32_t v = CONTA_MOSTRA_VERSAO.load();
    const bool mostra = v == 0 || v == 3600;
    CONTA_MOSTRA_VERSAO = (mostra ? 1 : v) + 1;
    return mostra;
}

void EstadoPolling::ZeraFalhas() {
    // Only slots 1-4; failure counts and master reset counts are left as they are.
    for (int i = 1; i < 5; ++i) {
        CONTA_RESET[i] = 0;
        FALHA_SLAVE[i] = 0;
        CONTA_OCIOSO[i] = 0;
    }
}

void EstadoPolling::ZeraMaster(int m) {
    CONTA_FALHA[m] = 0;
    NUM_CONTA_RESET[m] = 0;
    CONTA_RESET[m] = 0;
    FALHA_SLAVE[m] = 0;
}

void EstadoPolling::FimDaSessao() {
    for (int m = 1; m < 5; ++m) CONTA_OCIOSO[m] = 0;
    CONTA_MOSTRA_VERSAO = 0;
}

}  // namespace qev
