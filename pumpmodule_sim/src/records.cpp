// Fuelling records (answers 09 and 13): checked, sent to the host as received, acknowledged.
#include <string>

#include "analysis_helpers.h"
#include "answer_address.h"
#include "driver_sim.h"
#include "record_messages.h"
#include "totals.h"

namespace vormicsim {

using namespace analise;

namespace {

namespace campo = jex::resp::abast;

}  // namespace

namespace analise {

bool AnalisaAbastecimento(Driver& d, const uint8_t* f, size_t size, int m) {
    const jex::LeitorResposta r(f, size, jex::kVormicSim);
    const std::string rx = " - RX " + std::string(r.TextoFrame());
    const long num = r.Numero(campo::kNumAbast);
    if (r.Byte(campo::kMarcaNum.pos) != jex::MARCA_NUM || num < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - NUM_ABAST - 0" + rx);
        return false;
    }
    if (r.Byte(campo::kMarcaBoBi.pos) != jex::MARCA_BO_BI) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO END_BO_BI - JEX_BO_BI 0" + rx);
        return false;
    }
    // Pump and nozzle index the table of last totals.
    if (!jex::DigitoBoBiValido(r.Byte(campo::kBomba.pos)) ||
        !jex::DigitoBoBiValido(r.Byte(campo::kBico.pos))) {
        d.Log(EnderecoInvalido(r.TextoFrame()));
        return false;
    }
    const int p = r.Byte(campo::kBomba.pos) - '0', n = r.Byte(campo::kBico.pos) - '0';
    const uint32_t w = static_cast<uint32_t>(m * 100 + p * 10 + n);
    const std::string ww = qev::Num(w) + rx;
    const long volume = r.Numero(campo::kVolume);
    if (r.Byte(campo::kMarcaVol.pos) != jex::MARCA_VOL || volume < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - VOL - JEX_BO_BI " + ww);
        return false;
    }
    long ini = r.Numero(campo::kTotIni);
    if (r.Byte(campo::kMarcaTotIni.pos) != jex::MARCA_TOT || ini < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_INI_VOL - JEX_BO_BI " + ww);
        return false;
    }
    const long fim = r.Numero(campo::kTotFin);
    if (r.Byte(campo::kMarcaTotFin.pos) != jex::MARCA_TOT || fim < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_VOL - JEX_BO_BI " + ww);
        return false;
    }
    const long preco = r.Numero(campo::kPreco);
    if (r.Byte(campo::kMarcaPpl.pos) != jex::MARCA_PPL || preco < 0) {
        d.Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - PPL - JEX_BO_BI " + ww);
        return false;
    }
    // The rest of the record is read before anything goes to the host: a short or garbled
    // tail refuses the record instead of sending values that were never received.
    const long hora = r.Numero(campo::kHora);
    const long data = r.Numero(campo::kData);
    long tags[6];
    bool ok = hora >= 0 && data >= 0 && size > campo::kContaJexOn.pos;
    for (size_t i = 0; i < 6; ++i) {
        tags[i] = r.Hex(vormic::CampoTag(static_cast<int>(i)));
        ok = ok && tags[i] >= 0;
    }
    const long flag = r.Numero(campo::kFlagAbast);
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

    // Sent as received.
    vormic::ValoresAbast v;
    v.w = w;
    v.total_ini = static_cast<uint32_t>(ini);
    v.total_fin = static_cast<uint32_t>(fim);
    v.preco = static_cast<uint32_t>(preco);
    v.volume = static_cast<uint32_t>(volume);
    v.hora = static_cast<uint32_t>(hora);
    v.data = static_cast<uint32_t>(data);
    for (size_t i = 0; i < 6; ++i) v.tags[i] = static_cast<uint32_t>(tags[i]);
    v.flag_abast = static_cast<uint32_t>(flag);
    v.carac_flag_abast = r.Byte(campo::kFlagAbast.pos);
    v.tipo_msg = r.Byte(campo::kTipoMsg.pos);
    v.modo_op = r.Byte(campo::kModoOp.pos);
    v.conta_jex_on = r.Byte(campo::kContaJexOn.pos);
    v.num_abast = num;
    v.ultima = MM_EVENTO_BOMBA_ABASTECEU;  // a record 13 too: this build has no flash records
    v.rx = std::string(r.TextoFrame());
    vormic::SaidaAbast saida;
    saida.evento = [&](uint32_t msg, uint32_t valor) {
        d.EnviaEvento(msg, w, static_cast<int32_t>(valor));
    };
    saida.log = [&d](const std::string& l) { d.Log(l); };
    saida.linhas_vormic = false;
    vormic::EnviaMensagensAbast(v, saida);

    // The module keeps the record until it is acknowledged: the ACK waits for its answer 12.
    d.espera_ack.ArmaMantendoComando(m);
    d.EnviaAckNak(m, jex::ACK);
    return true;
}

}  // namespace analise

}  // namespace vormicsim
