// Fuelling records (answers 09 and 13): checked, sent to the host as received, acknowledged.
#include <string>

#include "analysis_helpers.h"
#include "answer_address.h"
#include "driver_sim.h"
#include "totals.h"

namespace vormicsim {

using namespace analise;

namespace {

// The record's fields from STX = 0.
constexpr jex::Campo kNumAbast{6, 3};
constexpr size_t kMarcaBoBi = 9, kBomba = 10, kBico = 11;
constexpr size_t kMarcaVol = 12, kMarcaTotIni = 20, kMarcaTotFin = 30, kMarcaPreco = 40;
constexpr jex::Campo kVolume{13, 7};
constexpr jex::Campo kTotIni{21, 9};
constexpr jex::Campo kTotFin{31, 9};
constexpr jex::Campo kPreco{41, 7};
constexpr jex::Campo kHora{48, 6};
constexpr jex::Campo kData{54, 6};
constexpr jex::Campo kTags[] = {{60, 5}, {65, 5}, {70, 6}, {76, 5}, {81, 5}, {86, 6}};
constexpr size_t kFlagAbast = 92, kTipoMsg = 93, kModoOp = 94, kContaJexOn = 95;

std::string Linha(const char* texto, uint32_t w, long valor) {
    return texto + qev::Num(w) + " LPARAM " + qev::Num(valor);
}

struct Mensagem {
    uint32_t msg;
    const char* texto;
    long valor;
};

}  // namespace

namespace analise {

bool AnalisaAbastecimento(Driver& d, const uint8_t* f, size_t size, int m) {
    const std::string rx = " - RX " + std::string(Texto(f, size));
    const long num = Valor(f, size, kNumAbast, 10);
    if (Byte(f, size, 5) != jex::MARCA_NUM || num < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - NUM_ABAST - 0" + rx);
        return false;
    }
    if (Byte(f, size, kMarcaBoBi) != jex::MARCA_BO_BI) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO END_BO_BI - JEX_BO_BI 0" + rx);
        return false;
    }
    // Pump and nozzle index the table of last totals.
    if (!vormic::DigitoBoBi(Byte(f, size, kBomba)) || !vormic::DigitoBoBi(Byte(f, size, kBico))) {
        d.Log(EnderecoInvalido(f, size));
        return false;
    }
    const int p = f[kBomba] - '0', n = f[kBico] - '0';
    const uint32_t w = static_cast<uint32_t>(m * 100 + p * 10 + n);
    const std::string ww = qev::Num(w) + rx;
    const long volume = Valor(f, size, kVolume, 10);
    if (Byte(f, size, kMarcaVol) != jex::MARCA_VOL || volume < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - VOL - JEX_BO_BI " + ww);
        return false;
    }
    long ini = Valor(f, size, kTotIni, 10);
    if (Byte(f, size, kMarcaTotIni) != jex::MARCA_TOT || ini < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_INI_VOL - JEX_BO_BI " + ww);
        return false;
    }
    const long fim = Valor(f, size, kTotFin, 10);
    if (Byte(f, size, kMarcaTotFin) != jex::MARCA_TOT || fim < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_VOL - JEX_BO_BI " + ww);
        return false;
    }
    const long preco = Valor(f, size, kPreco, 10);
    if (Byte(f, size, kMarcaPreco) != jex::MARCA_PPL || preco < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - PPL - JEX_BO_BI " + ww);
        return false;
    }
    // The rest of the record is read before anything goes to the host: a short or garbled
    // tail refuses the record instead of sending values that were never received.
    const long hora = Valor(f, size, kHora, 10);
    const long data = Valor(f, size, kData, 10);
    long tags[6];
    bool ok = hora >= 0 && data >= 0 && size > kContaJexOn;
    for (size_t i = 0; i < 6; ++i) {
        tags[i] = Valor(f, size, kTags[i], 16);
        ok = ok && tags[i] >= 0;
    }
    const long flag = Valor(f, size, {kFlagAbast, 1}, 10);
    if (!ok || flag < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - CAMPOS - JEX_BO_BI " + ww);
        return false;
    }

    uint32_t ini_aceito = static_cast<uint32_t>(ini);
    if (!vormic::ConfereTotaisAbast(
            vormic::kTotaisVormicSim, [&d](const std::string& l) { d.Log(l); }, w,
            d.analise.TOT_ANTERIOR[m][p][n], static_cast<uint32_t>(volume), ini_aceito,
            static_cast<uint32_t>(fim))) {
        d.Log("***FALHA_CONF_ABAST              JEX_BO_BI " + ww);
        // Acknowledged all the same, so that the module does not send it again.
        d.EnviaAckNak(m, jex::ACK);
        return false;
    }
    d.analise.TOT_ANTERIOR[m][p][n] = static_cast<uint32_t>(fim);
    ini = ini_aceito;

    const Mensagem valores[] = {
        {MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, "MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI    JEX_BO_BI ", ini},
        {MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN, "MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN    JEX_BO_BI ", fim},
        {MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST, "MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST  JEX_BO_BI ",
         preco},
        {MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST, "MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST JEX_BO_BI ",
         volume},
        {MM_EVENTO_BOMBA_HORA_ABASTECEU, "MM_EVENTO_BOMBA_HORA_ABASTECEU      JEX_BO_BI ", hora},
        {MM_EVENTO_BOMBA_DATA_ABASTECEU, "MM_EVENTO_BOMBA_DATA_ABASTECEU      JEX_BO_BI ", data},
        {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1, "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1  JEX_BO_BI ",
         tags[0]},
        {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2, "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2  JEX_BO_BI ",
         tags[1]},
        {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3, "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3  JEX_BO_BI ",
         tags[2]},
        {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1,
         "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1  JEX_BO_BI ", tags[3]},
        {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2,
         "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2  JEX_BO_BI ", tags[4]},
        {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3,
         "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3  JEX_BO_BI ", tags[5]},
    };
    for (const Mensagem& v : valores) {
        d.EnviaEvento(v.msg, w, static_cast<int32_t>(v.valor));
        d.Log(Linha(v.texto, w, v.valor));
    }
    const char flag_c = static_cast<char>(f[kFlagAbast]);
    d.EnviaEvento(MM_EVENTO_BOMBA_FLAG_ABAST, w, static_cast<int32_t>(flag));
    d.Log(std::string("FLAG_ABAST: ") + flag_c +
          (flag_c == '0' ? " - ABAST_ON_LINE" : " - ABAST_OFF_LINE"));
    d.EnviaEvento(JEX_INFO_NUM_ABAST_FLASH, w, static_cast<int32_t>(num));
    d.Log(Linha("JEX_INFO_NUM_ABAST_FLASH            JEX_BO_BI ", w, num));
    d.Log(std::string("TIPO_MSG_ABAST: ") + static_cast<char>(f[kTipoMsg]));
    d.Log(std::string("MODO_OP: ") + static_cast<char>(f[kModoOp]));
    d.Log(std::string("CONTA_JEX_ON: ") + static_cast<char>(f[kContaJexOn]));
    d.EnviaEvento(MM_EVENTO_BOMBA_ABASTECEU, w, 0);
    d.Log("MM_EVENTO_BOMBA_ABASTECEU           JEX_BO_BI " + ww);

    // The module keeps the record until it is acknowledged: the ACK waits for its answer 12.
    d.espera_ack.ArmaMantendoComando(m);
    d.EnviaAckNak(m, jex::ACK);
    return true;
}

}  // namespace analise

}  // namespace vormicsim
