// The answer analysis: what an accepted answer tells the host.
#include <cstdio>
#include <string>

#include "common/qev_frames.h"
#include "driver.h"

namespace qev {

// Polling is suspended through the host link before the message goes out, so the host hears of the
// event with the poll held back.
void Driver::Evento(uint32_t msg, uint32_t wparam, int32_t lparam) {
    host.SuspendePolling();
    host.Envia(msg, wparam, lparam);
}

// The thread's stop flag goes along so that a stop asked meanwhile ends the wait instead of
// leaving the thread blocked on a host that never answers.
void Driver::AguardaPostRecebido(MainThreadCtx& ctx) {
    host.AguardaPostRecebido(ctx.FLAG_TERMINAR_THREAD);
}

// The slave is marked as having answered before anything else. The code of the accepted answer
// then picks what to do: most codes raise one host message plus a log line, a fuelling record goes
// to TrataAbastecimento, and a no-event answer only logs versions when the counter asks for it.
void Driver::AnalisaRxQevSlave(int s, MainThreadCtx& ctx) {
    polling.SlaveRespondeu(s);

    const LeitorResposta r = polling.RespostaLida();
    const int codigo = r.Codigo();
    const std::string rx = " RX " + polling.TextoResposta();

    if (codigo == RESP_SEM_EVENTO) {
        if (polling.ContaMostraVersao()) {
            // A short answer reads as zero bytes past its end: each line ends at the first.
            const std::string v = r.Texto(resp::kVersaoSlave);
            // Each of the first three characters becomes one version digit, e.g. "140" reads as
            // "1.4.0".
            const std::string versao = std::string(1, v[0]) + "." + v[1] + "." + v[2];
            Log(AteZero("QEVSLAVE SL " + Num(s) + " VERSAO " + versao +
                        NomeTipoBomba(static_cast<char>(r.Byte(resp::kTipoBomba))) + "RX " +
                        polling.TextoResposta()));
            Log(AteZero("QEVSLAVE SL " + Num(s) + " SERIE " + r.Texto(resp::kSerie)));
            // This is the driver's own version, the same value as kVersao, 1405.
            Log("QEVMASTER VERSAO 1.4.0.5");
        }
        return;
    }

    // The wParam is slave * 1000 + pump * 10 + nozzle, e.g. slave 2, a pump character mapped to 3
    // and nozzle '1' give 2031. The uint8_t casts make a nozzle byte below '0' wrap to a large
    // digit rather than go negative.
    const uint32_t sl_bo_bi = static_cast<uint32_t>(
        s * 1000 +
        static_cast<uint8_t>(CaracParaNum(static_cast<char>(r.Byte(resp::kBomba)))) * 10 +
        static_cast<uint8_t>(r.Byte(resp::kBico) - '0'));
    const std::string w = Num(sl_bo_bi);
    // One message, then its line (short or with the value).
    const auto uma = [&](uint32_t msg, const char* label, int32_t lparam, bool com_valor) {
        Evento(msg, sl_bo_bi, lparam);
        Log(label + w + (com_valor ? " LPARAM " + Num(lparam) : std::string()) + rx);
    };

    switch (codigo) {
        case RESP_ERRO_INDEFINIDO:
            return uma(MM_EVENTO_BOMBA_ERRO_INDEFINIDO,
                       "MM_EVENTO_BOMBA_ERRO_INDEFINIDO  SL_BO_BI ", 0, false);
        case RESP_LIBERADA:
            return uma(MM_EVENTO_BOMBA_LIBERADA, "MM_EVENTO_BOMBA_LIBERADA         SL_BO_BI ", 0,
                       false);
        case RESP_ABASTECENDO:
            return uma(MM_EVENTO_BOMBA_ABASTECENDO, "MM_EVENTO_BOMBA_ABASTECENDO      SL_BO_BI ", 0,
                       false);
        // A fuelling record is handled apart from the single-message cases: off false here, true
        // for the off-line record below.
        case RESP_ABASTECEU:
            return TrataAbastecimento(s, false);
        case RESP_NAO_RESPONDE:
            return uma(MM_EVENTO_BOMBA_NAO_RESPONDE, "MM_EVENTO_BOMBA_NAO_RESPONDE     SL_BO_BI ",
                       0, false);
        case RESP_PEDE_AUTORIZACAO:
            // The line comes before the host hears of it.
            Log("MM_EVENTO_BOMBA_PEDE_AUTORIZACAO SL_BO_BI " + w + rx);
            return Evento(MM_EVENTO_BOMBA_PEDE_AUTORIZACAO, sl_bo_bi, 0);
        case RESP_BLOQUEADA:
            return uma(MM_EVENTO_BOMBA_BLOQUEADA, "MM_EVENTO_BOMBA_BLOQUEADA        SL_BO_BI ", 0,
                       false);
        case RESP_DESBLOQUEADA:
            return uma(MM_EVENTO_BOMBA_DESBLOQUEADA, "MM_EVENTO_BOMBA_DESBLOQUEADA     SL_BO_BI ",
                       0, false);
        case RESP_RESERVADA_PREPAG:
            return uma(MM_EVENTO_BOMBA_RESERVADA_PREPAG,
                       "MM_EVENTO_BOMBA_RESERVADA_PREPAG SL_BO_BI ", 0, false);
        case RESP_ENVIOU_PRECO:
            return uma(MM_EVENTO_BOMBA_ENVIOU_PRECO, "MM_EVENTO_BOMBA_ENVIOU_PRECO     SL_BO_BI ",
                       static_cast<int32_t>(r.Numero(resp::kPreco)), true);
        case RESP_ENVIOU_TOTAL:
            return uma(MM_EVENTO_BOMBA_ENVIOU_TOTAL, "MM_EVENTO_BOMBA_ENVIOU_TOTAL     SL_BO_BI ",
                       static_cast<int32_t>(r.Numero(resp::kTotal)), true);
        case RESP_ENVIOU_VOLUME:
            return uma(MM_EVENTO_BOMBA_ENVIOU_VOLUME, "MM_EVENTO_BOMBA_ENVIOU_VOLUME    SL_BO_BI ",
                       static_cast<int32_t>(r.Numero(resp::kVolume)), true);
        // A cancelled prepaid raises nothing and writes no line.
        case RESP_CANCELOU_PREPAG:
            return;
        case RESP_TROCOU_PRECO:
            return uma(MM_EVENTO_BOMBA_TROCOU_PRECO, "MM_EVENTO_BOMBA_TROCOU_PRECO     SL_BO_BI ",
                       0, false);
        case RESP_SLAVE_CONFIG:
            return uma(MM_EVENTO_SLAVE_CONFIG, "MM_EVENTO_SLAVE_CONFIG           SL_BO_BI ", 0,
                       false);
        case RESP_SLAVE_VERSAO: {
            // A leading 'A'-'J' stands for 10-19; the text is then read as any number field.
            std::string texto = r.Texto(resp::kVersao);
            const char c = texto[0];
            // For example, "C5" becomes "1" + "2" + "5", that is "125", before it is read as a
            // number.
            if (c >= 'A' && c <= 'J')
                texto = std::string("1") + static_cast<char>('0' + (c - 'A')) + texto.substr(1);
            return uma(MM_EVENTO_SLAVE_VERSAO, "MM_EVENTO_SLAVE_VERSAO           SL_BO_BI ",
                       static_cast<int32_t>(LeNumero(texto)), true);
        }
        case RESP_BOMBA_PRONTA:
            return uma(MM_EVENTO_BOMBA_PRONTA, "MM_EVENTO_BOMBA_PRONTA           SL_BO_BI ", 0,
                       false);
        case RESP_RESET_SLAVE:
            return uma(MM_EVENTO_RESET_SLAVE, "MM_EVENTO_RESET_SLAVE            SL_BO_BI ", 0,
                       false);
        case RESP_ABASTECEU_OFF:
            return TrataAbastecimento(s, true);
        case RESP_SLAVE_INFORMOU_EVENTO: {
            // The event number goes to the host as lParam.
            const int32_t evento = static_cast<int32_t>(r.Numero(resp::kEvento));
            Evento(QEV_SLAVE_INFORMOU_EVENTO, sl_bo_bi, evento);
            Log("***QEV_SLAVE_INFORMOU_EVENTO   SL_BO_BI " + w +
                (evento < 1000 ? " EVENTO 0" : " EVENTO ") + Num(evento) + rx);
            return;
        }
        case RESP_CODIGO_ESPECIAL: {
            const int32_t n = static_cast<int32_t>(r.Numero(resp::kCodigoEspecial));
            // Only special code 2 raises messages; any other special code is dropped silently.
            if (n != 2) return;
            const uint8_t d = r.Byte(resp::kRetornoEspecial);
            // A return byte that is not a decimal digit is reported as 0.
            const int32_t digito = d >= '0' && d <= '9' ? d - '0' : 0;
            const std::pair<uint32_t, int32_t> mensagens[] = {
                {MM_EVENTO_CODIGO_ESPECIAL, n},
                {MM_EVENTO_RETORNO_ESPECIAL_1, digito},
                {MM_EVENTO_RETORNO_ESPECIAL_2, 0},
                {MM_EVENTO_RETORNO_ESPECIAL, 0},
            };
            // The four messages go one at a time, and each waits for the host's PostRecebido
            // before the next. The stop flag is checked before each, so a stop asked midway drops
            // the rest of the sequence.
            for (const auto& [msg, lparam] : mensagens) {
                if (ctx.FLAG_TERMINAR_THREAD.load()) return;
                Evento(msg, sl_bo_bi, lparam);
                AguardaPostRecebido(ctx);
            }
            return;
        }
        default:
            break;
    }
    // An undefined code: its label by its first character; codes from 23 up to 29 and '2'
    // followed by no digit raise nothing.
    switch (r.Byte(resp::kCodigo)) {
        case '0':
            return uma(MM_EVENTO_MENSAGEM_INDEFINIDA, "MM_EVENTO_MENSAGEM_INDEFINIDA 1  SL_BO_BI ",
                       0, false);
        case '1':
            return uma(MM_EVENTO_MENSAGEM_INDEFINIDA, "MM_EVENTO_MENSAGEM_INDEFINIDA 2  SL_BO_BI ",
                       0, false);
        case '2':
            return;
        default:
            // Any other first character, including bytes that are not digits, gets label 3.
            return uma(MM_EVENTO_MENSAGEM_INDEFINIDA, "MM_EVENTO_MENSAGEM_INDEFINIDA 3  SL_BO_BI ",
                       0, false);
    }
}

}  // namespace qev
