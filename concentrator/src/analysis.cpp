// The answer analysis: what an accepted answer tells the host.
#include <cstdio>
#include <string>

#include "common/qev_frames.h"
#include "driver.h"

namespace qev {

namespace {
std::string Num(long long v) {
    return std::to_string(v);
}
}  // namespace

std::string Driver::TextoResposta() const {
    // Up to the zero byte that replaced the ETX, never past this answer's bytes.
    std::string texto(reinterpret_cast<const char*>(BUF_MSG), TAM_RESPOSTA);
    return texto.substr(0, texto.find('\0'));
}

uint8_t Driver::Byte(int pos) const {
    const size_t i = static_cast<size_t>(pos - 2);
    return i < TAM_RESPOSTA ? BUF_MSG[i] : 0;
}

long long Driver::Numero(int pos, int n) const {
    std::string campo;
    for (int i = 0; i < n; ++i) campo += static_cast<char>(Byte(pos + i));
    // Blanks, one sign, then digits up to the first other character.
    size_t at = 0;
    while (at < campo.size() && campo[at] == ' ') ++at;
    bool negativo = false;
    if (at < campo.size() && (campo[at] == '+' || campo[at] == '-')) negativo = campo[at++] == '-';
    long long v = 0;
    for (; at < campo.size() && campo[at] >= '0' && campo[at] <= '9'; ++at)
        v = v * 10 + (campo[at] - '0');
    return negativo ? -v : v;
}

void Driver::Evento(uint32_t msg, uint32_t wparam, int32_t lparam) {
    host.SuspendePolling();
    host.Envia(msg, wparam, lparam);
}

void Driver::AguardaPostRecebido(MainThreadCtx& ctx) {
    host.AguardaPostRecebido(ctx.FLAG_TERMINAR_THREAD);
}

void Driver::AnalisaRxQevSlave(int s, MainThreadCtx& ctx) {
    CONTA_FALHA[s] = 0;
    NUM_CONTA_RESET[s] = 0;
    CONTA_RESET[s] = 0;

    const char c1 = static_cast<char>(Byte(4));
    const char c2 = static_cast<char>(Byte(5));
    const std::string rx = " RX " + TextoResposta();

    if (c1 == '0' && c2 == '0') {
        if (CONTA_MOSTRA_VERSAO.load() == 0 || CONTA_MOSTRA_VERSAO.load() == 3600) {
            CONTA_MOSTRA_VERSAO = 1;
            const std::string versao = std::string(1, static_cast<char>(Byte(7))) + "." +
                                       static_cast<char>(Byte(8)) + "." +
                                       static_cast<char>(Byte(9));
            Log("QEVSLAVE SL " + Num(s) + " VERSAO " + versao +
                NomeTipoBomba(static_cast<char>(Byte(6))) + "RX " + TextoResposta());
            std::string serie;
            for (int p = 10; p <= 17; ++p) serie += static_cast<char>(Byte(p));
            Log("QEVSLAVE SL " + Num(s) + " SERIE " + serie);
            Log("QEVMASTER VERSAO 1.4.0.5");
        }
        ++CONTA_MOSTRA_VERSAO;
        return;
    }

    const uint32_t sl_bo_bi = static_cast<uint32_t>(
        s * 1000 + static_cast<uint8_t>(CaracParaNum(static_cast<char>(Byte(2)))) * 10 +
        static_cast<uint8_t>(Byte(3) - '0'));
    const std::string w = Num(sl_bo_bi);
    // One message, then its line (short or with the value).
    const auto uma = [&](uint32_t msg, const char* label, int32_t lparam, bool com_valor) {
        Evento(msg, sl_bo_bi, lparam);
        Log(label + w + (com_valor ? " LPARAM " + Num(lparam) : std::string()) + rx);
    };

    if (c1 == '0') {
        switch (c2) {
            case '1':
                return uma(MM_EVENTO_BOMBA_ERRO_INDEFINIDO,
                           "MM_EVENTO_BOMBA_ERRO_INDEFINIDO  SL_BO_BI ", 0, false);
            case '2':
                return uma(MM_EVENTO_BOMBA_LIBERADA, "MM_EVENTO_BOMBA_LIBERADA         SL_BO_BI ",
                           0, false);
            case '3':
                return uma(MM_EVENTO_BOMBA_ABASTECENDO,
                           "MM_EVENTO_BOMBA_ABASTECENDO      SL_BO_BI ", 0, false);
            case '4':
                return TrataAbastecimento(s, false);
            case '5':
                return uma(MM_EVENTO_BOMBA_NAO_RESPONDE,
                           "MM_EVENTO_BOMBA_NAO_RESPONDE     SL_BO_BI ", 0, false);
            case '6':
                // The line comes before the host hears of it.
                Log("MM_EVENTO_BOMBA_PEDE_AUTORIZACAO SL_BO_BI " + w + rx);
                return Evento(MM_EVENTO_BOMBA_PEDE_AUTORIZACAO, sl_bo_bi, 0);
            case '7':
                return uma(MM_EVENTO_BOMBA_BLOQUEADA, "MM_EVENTO_BOMBA_BLOQUEADA        SL_BO_BI ",
                           0, false);
            case '8':
                return uma(MM_EVENTO_BOMBA_DESBLOQUEADA,
                           "MM_EVENTO_BOMBA_DESBLOQUEADA     SL_BO_BI ", 0, false);
            case '9':
                return uma(MM_EVENTO_BOMBA_RESERVADA_PREPAG,
                           "MM_EVENTO_BOMBA_RESERVADA_PREPAG SL_BO_BI ", 0, false);
            default:
                return uma(MM_EVENTO_MENSAGEM_INDEFINIDA,
                           "MM_EVENTO_MENSAGEM_INDEFINIDA 1  SL_BO_BI ", 0, false);
        }
    }
    if (c1 == '1') {
        switch (c2) {
            case '0':
                return uma(MM_EVENTO_BOMBA_ENVIOU_PRECO,
                           "MM_EVENTO_BOMBA_ENVIOU_PRECO     SL_BO_BI ",
                           static_cast<int32_t>(Numero(6, 7)), true);
            case '1':
                return uma(MM_EVENTO_BOMBA_ENVIOU_TOTAL,
                           "MM_EVENTO_BOMBA_ENVIOU_TOTAL     SL_BO_BI ",
                           static_cast<int32_t>(Numero(6, 9)), true);
            case '2':
                return uma(MM_EVENTO_BOMBA_ENVIOU_VOLUME,
                           "MM_EVENTO_BOMBA_ENVIOU_VOLUME    SL_BO_BI ",
                           static_cast<int32_t>(Numero(6, 7)), true);
            case '3':
                return;
            case '4':
                return uma(MM_EVENTO_BOMBA_TROCOU_PRECO,
                           "MM_EVENTO_BOMBA_TROCOU_PRECO     SL_BO_BI ", 0, false);
            case '5':
                return uma(MM_EVENTO_SLAVE_CONFIG, "MM_EVENTO_SLAVE_CONFIG           SL_BO_BI ", 0,
                           false);
            case '7': {
                const uint8_t c = Byte(6);
                std::string texto;
                if (c >= 'A' && c <= 'J') {
                    texto = std::string("1") + static_cast<char>('0' + (c - 'A'));
                    for (int p = 7; p <= 9; ++p) texto += static_cast<char>(Byte(p));
                } else {
                    for (int p = 6; p <= 9; ++p) texto += static_cast<char>(Byte(p));
                }
                int32_t versao = 0;
                for (char d : texto) {
                    if (d < '0' || d > '9') break;
                    versao = versao * 10 + (d - '0');
                }
                return uma(MM_EVENTO_SLAVE_VERSAO, "MM_EVENTO_SLAVE_VERSAO           SL_BO_BI ",
                           versao, true);
            }
            case '8':
                return uma(MM_EVENTO_BOMBA_PRONTA, "MM_EVENTO_BOMBA_PRONTA           SL_BO_BI ", 0,
                           false);
            case '9':
                return uma(MM_EVENTO_RESET_SLAVE, "MM_EVENTO_RESET_SLAVE            SL_BO_BI ", 0,
                           false);
            default:
                return uma(MM_EVENTO_MENSAGEM_INDEFINIDA,
                           "MM_EVENTO_MENSAGEM_INDEFINIDA 2  SL_BO_BI ", 0, false);
        }
    }
    if (c1 == '2') {
        switch (c2) {
            case '0':
                return TrataAbastecimento(s, true);
            case '1': {
                const int32_t codigo = static_cast<int32_t>(Numero(6, 4));
                Evento(QEV_SLAVE_INFORMOU_EVENTO, sl_bo_bi, codigo);
                Log("***QEV_SLAVE_INFORMOU_EVENTO   SL_BO_BI " + w +
                    (codigo < 1000 ? " EVENTO 0" : " EVENTO ") + Num(codigo) + rx);
                return;
            }
            case '2': {
                const int32_t n = static_cast<int32_t>(Numero(6, 2));
                if (n != 2) return;
                const uint8_t d = Byte(8);
                const int32_t digito = d >= '0' && d <= '9' ? d - '0' : 0;
                const std::pair<uint32_t, int32_t> mensagens[] = {
                    {MM_EVENTO_CODIGO_ESPECIAL, n},
                    {MM_EVENTO_RETORNO_ESPECIAL_1, digito},
                    {MM_EVENTO_RETORNO_ESPECIAL_2, 0},
                    {MM_EVENTO_RETORNO_ESPECIAL, 0},
                };
                for (const auto& [msg, lparam] : mensagens) {
                    if (ctx.FLAG_TERMINAR_THREAD.load()) return;
                    Evento(msg, sl_bo_bi, lparam);
                    AguardaPostRecebido(ctx);
                }
                return;
            }
            default:
                return;
        }
    }
    uma(MM_EVENTO_MENSAGEM_INDEFINIDA, "MM_EVENTO_MENSAGEM_INDEFINIDA 3  SL_BO_BI ", 0, false);
}

}  // namespace qev
