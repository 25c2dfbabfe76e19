// Fuelling records: answers 04 and 20.
#include <cmath>
#include <cstdio>
#include <string>

#include "common/qev_frames.h"
#include "driver.h"

namespace qev {

namespace {

// Two uppercase hex digits of the low byte only, e.g. 0x1A5 gives "A5"; it is used for the status
// byte's high nibble.
std::string Hex2(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFFu);
    return buf;
}

// "hhmmss" or "ddmmyy" of the PC's clock, read as a number.
int32_t SeisDigitos(int a, int b, int c) {
    // Each part is reduced modulo 100, so a four-digit year keeps its last two digits; e.g. 13, 5,
    // 9 gives 130000 + 500 + 9 = 130509.
    return (a % 100) * 10000 + (b % 100) * 100 + c % 100;
}

}  // namespace

// Only message types '1' and '2' (set through DefineTipoMsgAbast) are handled; any other returns
// with nothing sent. `s` is the slave, and `off` selects the offline record layout and the offline
// or slave-clock fields.
void Driver::TrataAbastecimento(int s, bool off) {
    const uint8_t tipo = polling.TipoMsgAbast();
    if (tipo != '1' && tipo != '2') return;

    // The record is read from its own copy: its messages wait for the host one by one, and
    // what the host does meanwhile (a restart of the driver) must not change the later ones.
    const RespostaGuardada copia = polling.CopiaDaResposta();
    const LeitorResposta r = copia.Leitor();
    // A nozzle byte below '0' wraps through uint8_t to a value above 4, so it falls into the
    // out-of-range branch below.
    const int p = static_cast<uint8_t>(CaracParaNum(static_cast<char>(r.Byte(resp::kBomba))));
    const int n = static_cast<uint8_t>(r.Byte(resp::kBico) - '0');
    // The host's wparam, e.g. slave 2, pump 11, nozzle 3 gives 2000 + 110 + 3 = 2113.
    const uint32_t sl_bo_bi = static_cast<uint32_t>(s * 1000 + p * 10 + n);
    const std::string w = Num(sl_bo_bi);
    const std::string rx = " RX " + copia.Texto();

    // Total and repeat test; a pump above 16 or a nozzle above 4 has no entry and skips it.
    const int32_t total = static_cast<int32_t>(r.Numero(abast::kTotal));
    const bool na_tabela = p <= 16 && n <= 4;
    if (na_tabela) {
        // When NovoTotal refuses this total, the record is only logged with its total, and no
        // message reaches the host.
        if (!polling.NovoTotal(s, p, n, total)) {
            Log(std::string(off && tipo == '1' ? "*** OFF " : "*** ") + w + " LPARAM " +
                Num(total) + rx);
            return;
        }
    } else {
        // Out of range, the record is not filtered and its messages are still sent.
        Log("*** ERRO BOMBA OU BICO FORA DA FAIXA - SEM FILTRO DE REPETICAO SL_BO_BI " + w + rx);
    }

    const int32_t preco = static_cast<int32_t>(r.Numero(abast::kPreco));
    // Cleared once for the whole record; the host's PostRecebido sets it again.
    host.SuspendePolling();
    // Each value is sent with Envia, which returns only after the window procedure has, and is
    // then logged with its label and lparam.
    const auto valor = [&](uint32_t msg, const std::string& label, int32_t lparam) {
        host.Envia(msg, sl_bo_bi, lparam);
        Log(label + w + " LPARAM " + Num(lparam));
    };

    // The volume, as a whole number whose last digit is its count of decimals; worked out
    // between the price message and the volume message.
    const auto volume = [&]() -> int32_t {
        // The value stays 0 for an unknown mode or an invalid price or K factor, and the host then
        // receives 0.
        int32_t vol = 0;
        const long long v = r.Numero(Digitos(abast::kValor));
        switch (r.Byte(abast::kModoValor)) {
            // Mode '1' divides the value by the price, which must carry 3 decimals. E.g. v = 5000
            // and divisor = 2500 gives q = 2.0 and m = 20000, which is sent as 200003.
            case '1': {
                const long long divisor = r.Numero(Digitos(abast::kPreco));
                if (r.Byte(Decimais(abast::kPreco)) != '3' || divisor == 0) {
                    Log("*** ERRO PRECO INVALIDO PARA CALCULO DO VOLUME SL_BO_BI " + w + rx);
                    break;
                }
                // Single precision, as the slaves' values were always worked out.
                const float q = static_cast<float>(v) / static_cast<float>(divisor);
                const float q10000 = q * 10000.0f;
                const uint32_t m = static_cast<uint32_t>(static_cast<long long>(q10000));
                // Whole numbers from here on: exact, also above 2^24.
                const long long r = m < 1000000u ? static_cast<long long>(m) * 10 + 3
                                                 : static_cast<long long>(m / 10) * 10 + 2;
                vol = static_cast<int32_t>(static_cast<uint32_t>(r));
                break;
            }
            case '2': {
                // Mode '2' is already a volume: its decimals digit is appended, and a non-digit
                // counts as 0; e.g. v = 1234 with '2' gives 12342.
                const uint8_t d = r.Byte(Decimais(abast::kValor));
                vol = static_cast<int32_t>(v * 10 + (d >= '0' && d <= '9' ? d - '0' : 0));
                break;
            }
            case '3': {
                // An offline type-1 record takes its K factor from its own field. Mode '3' divides
                // pulses × 1000 by K in 32-bit unsigned arithmetic and tags the result 1: v = 500
                // and k = 250 give 2000, which is sent as 200001.
                const long long k =
                    r.Numero(off && tipo == '1' ? abast::kKFactorOff : abast::kKFactor);
                Log("MM_EVENTO_BOMBA_ENVIOU_PULSOS  SL_BO_BI " + w + " PULSOS  " + Num(v) + rx);
                Log("MM_EVENTO_BOMBA_ENVIOU_KFACTOR SL_BO_BI " + w + " KFACTOR " + Num(k) + rx);
                if (k <= 0) {
                    Log("*** ERRO KFACTOR INVALIDO PARA CALCULO DO VOLUME SL_BO_BI " + w + rx);
                    break;
                }
                const uint32_t q = static_cast<uint32_t>(static_cast<uint32_t>(v * 1000) /
                                                         static_cast<uint32_t>(k));
                vol = static_cast<int32_t>(
                    static_cast<uint32_t>(static_cast<long long>(q) * 100 + 1));
                break;
            }
            default:
                Log("*** ERRO MODO DO VALOR DESCONHECIDO SL_BO_BI " + w + rx);
                break;
        }
        return vol;
    };

    // Online type 1 sends total, price and volume; offline type 1 adds the slave's own hour and
    // date. Type 2 in either mode adds the start total and an hour and date, and each branch ends
    // with its completion message, whose lparam is 0.
    if (tipo == '1' && !off) {
        valor(MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA, "MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA  SL_BO_BI ", total);
        valor(MM_EVENTO_BOMBA_ENVIOU_PRECO_FA, "MM_EVENTO_BOMBA_ENVIOU_PRECO_FA  SL_BO_BI ", preco);
        valor(MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA, "MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA SL_BO_BI ",
              volume());
        host.Envia(MM_EVENTO_BOMBA_ABASTECEU, sl_bo_bi, 0);
        Log("MM_EVENTO_BOMBA_ABASTECEU        SL_BO_BI " + w + rx);
    } else if (tipo == '1') {
        valor(MM_EVENTO_BOMBA_ENVIOU_TOTAL_OFF, "MM_EVENTO_BOMBA_ENVIOU_TOTAL_OFF   SL_BO_BI ",
              total);
        valor(MM_EVENTO_BOMBA_ENVIOU_PRECO_OFF, "MM_EVENTO_BOMBA_ENVIOU_PRECO_OFF   SL_BO_BI ",
              preco);
        valor(MM_EVENTO_BOMBA_ENVIOU_VOLUME_OFF, "MM_EVENTO_BOMBA_ENVIOU_VOLUME_OFF  SL_BO_BI ",
              volume());
        valor(MM_EVENTO_BOMBA_HORA_ABASTECEU_OFF, "MM_EVENTO_BOMBA_HORA_ABASTECEU_OFF SL_BO_BI ",
              static_cast<int32_t>(r.Numero(abast::kHora)));
        valor(MM_EVENTO_BOMBA_DATA_ABASTECEU_OFF, "MM_EVENTO_BOMBA_DATA_ABASTECEU_OFF SL_BO_BI ",
              static_cast<int32_t>(r.Numero(abast::kData)));
        host.Envia(MM_EVENTO_BOMBA_ABASTECEU_OFF, sl_bo_bi, 0);
        Log("MM_EVENTO_BOMBA_ABASTECEU_OFF      SL_BO_BI " + w + rx);
    } else {
        valor(MM_EVENTO_BOMBA_ENVIOU_TOTAL_2, "MM_EVENTO_BOMBA_ENVIOU_TOTAL_2   SL_BO_BI ", total);
        valor(MM_EVENTO_BOMBA_ENVIOU_PRECO_2, "MM_EVENTO_BOMBA_ENVIOU_PRECO_2   SL_BO_BI ", preco);
        // The volume is kept because the start total below needs it again.
        const int32_t vol = volume();
        valor(MM_EVENTO_BOMBA_ENVIOU_VOLUME_2, "MM_EVENTO_BOMBA_ENVIOU_VOLUME_2  SL_BO_BI ", vol);

        // The total at the start: the stored total less the volume, both in hundredths.
        const std::string digitos = Num(vol);
        // The last digit is the decimals tag. The digit before it is the thousandths of a
        // 3-decimal volume and rounds the hundredths up at 5 or more; e.g. 123453 gives 1234.53 +
        // 1 = 1235.53.
        const char u = digitos.back();
        const char penultimo = digitos.size() > 1 ? digitos[digitos.size() - 2] : '0';
        const float fvol = static_cast<float>(vol);
        float centesimos;
        switch (u) {
            case '0':
                centesimos = static_cast<float>(static_cast<float>(fvol * 0.1L) * 100.0f);
                break;
            case '1':
                centesimos = static_cast<float>(static_cast<float>(fvol * 0.1L) * 10.0f);
                break;
            case '2':
                centesimos = static_cast<float>(fvol * 0.1L);
                break;
            case '3':
                centesimos = static_cast<float>(fvol * 0.01L);
                if (penultimo >= '5') centesimos = centesimos + 1.0f;
                break;
            default:
                centesimos = fvol;
                break;
        }
        // Dropping the last digit of the total leaves the hundredths that the volume is subtracted
        // from.
        const int32_t c = total / 10;  // the total just stored
        // Double precision: the difference keeps its units at any total.
        int64_t t = static_cast<int64_t>(std::trunc(static_cast<double>(c) - centesimos));
        // A negative difference (or one past eight digits) is taken as a wrap of an eight-digit
        // counter: c = 500 and 1234.2 give 100000000 − 1234.2, truncated to 99998765.
        if (static_cast<uint32_t>(t) > 99999999u) {
            t = static_cast<int64_t>(std::trunc(100000000.0 - static_cast<double>(centesimos)));
        }
        // The start total is tagged 2, e.g. t = 15000 gives 150002.
        const uint32_t inicial = static_cast<uint32_t>(t * 10 + 2);
        host.Envia(MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI_2, sl_bo_bi, static_cast<int32_t>(inicial));
        Log("MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI_2  SL_BO_BI " + w + " LPARAM " + Num(inicial));

        // Answer 04: the PC's time, then its date, each read as its message is made.
        plat::LocalTime agora;
        // Online, the clock is read again for the date, so hour and date come from two reads;
        // offline, both are the slave's recorded fields.
        if (!off) agora = P.clock->Now();
        const int32_t hora = off ? static_cast<int32_t>(r.Numero(abast::kHora))
                                 : SeisDigitos(agora.hour, agora.minute, agora.second);
        valor(MM_EVENTO_BOMBA_HORA_ABASTECEU_2, "MM_EVENTO_BOMBA_HORA_ABASTECEU_2 SL_BO_BI ", hora);
        if (!off) agora = P.clock->Now();
        const int32_t data = off ? static_cast<int32_t>(r.Numero(abast::kData))
                                 : SeisDigitos(agora.day, agora.month, agora.year);
        valor(MM_EVENTO_BOMBA_DATA_ABASTECEU_2, "MM_EVENTO_BOMBA_DATA_ABASTECEU_2 SL_BO_BI ", data);
        host.Envia(MM_EVENTO_BOMBA_ABASTECEU_2, sl_bo_bi, 0);
        Log("MM_EVENTO_BOMBA_ABASTECEU_2        SL_BO_BI " + w + rx);
    }

    // Only online records log the status byte: its low nibble in decimal and its high nibble in
    // hex.
    if (!off) {
        const uint8_t status = r.Byte(abast::kStatus);
        Log("CONTA_SLAVE_ON                   " + Num(status & 0x0F));
        Log("MODO_OPERACAO_SLAVE              " + Hex2(status >> 4));
    }
}

}  // namespace qev
