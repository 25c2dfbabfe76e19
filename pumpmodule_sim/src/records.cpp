// Fuelling records (answers 09 and 13): checked, sent to the host as received, acknowledged.
#include <cstdlib>
#include <string>

#include "analysis_helpers.h"
#include "driver_sim.h"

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

// Totals count eight digits once their last digit is dropped; they wrap round past them.
constexpr int64_t kVoltaTotal = 100000000;

int64_t Distancia(int64_t a, int64_t b) {
    return b < a ? b - a + kVoltaTotal : b - a;
}

std::string Linha(const char* texto, uint32_t w, long valor) {
    return texto + qev::Num(w) + " LPARAM " + qev::Num(valor);
}

// The record's volume against its totals and the nozzle's last end total. May replace the
// start total by that last end total.
bool blConfereTotaisAbast(Driver& d, int m, int p, int n, long volume, long& ini, long fim) {
    const uint32_t w = static_cast<uint32_t>(m * 100 + p * 10 + n);
    // The volume's last digit gives its scale; without one of the two known scales the
    // record cannot be checked.
    int64_t vol = 0;
    const long escala = volume % 10;
    if (escala != 2 && escala != 3) {
        d.Log(Linha("*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI ", w, fim));
        return false;
    }
    vol = escala == 2 ? volume / 10 : volume / 100;
    const uint32_t anterior = d.analise.TOT_ANTERIOR[m][p][n];
    const int64_t L = anterior / 10, I = ini / 10, F = fim / 10;
    if (F == 0) {
        d.Log(Linha("*** TOTAL_FINAL_IGUAL_ZERO      JEX_BO_BI ", w, fim));
        return false;
    }
    if (F == L) {
        d.Log(Linha("*** TOTAL_FINAL_IGUAL_ANTERIOR  JEX_BO_BI ", w, fim));
        return false;
    }
    if (I == F && L == 0) {
        d.Log(Linha("*** TOTAL_FINAL_IGUAL_INICIAL   JEX_BO_BI ", w, fim));
        return false;
    }
    if (std::llabs(vol - Distancia(I, F)) < 50) return true;
    if (std::llabs(vol - Distancia(L, F)) < 50) {
        ini = static_cast<long>(anterior);
        d.Log(Linha("AJUSTOU_TOT_INI                 JEX_BO_BI ", w, ini));
        return true;
    }
    d.Log(Linha("*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI ", w, fim));
    return false;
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
    if (!DigitoBoBiValido(Byte(f, size, kBomba)) || !DigitoBoBiValido(Byte(f, size, kBico))) {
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

    if (!blConfereTotaisAbast(d, m, p, n, volume, ini, fim)) {
        d.Log("***FALHA_CONF_ABAST              JEX_BO_BI " + ww);
        // Acknowledged all the same, so that the module does not send it again.
        d.EnviaAckNak(m, jex::ACK);
        return false;
    }
    d.analise.TOT_ANTERIOR[m][p][n] = static_cast<uint32_t>(fim);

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
