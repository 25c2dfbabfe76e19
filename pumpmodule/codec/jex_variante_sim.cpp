// The simulator build's differences in the codec: its own pump-type and event names, and
// command 16 with the pump count and the mode as raw bytes.
#include <cstring>

#include "jex_codec.h"

namespace jex {

namespace {

const char* const kNomesTipoSim[] = {
    "BO_WAYNE_3G",      "BO_WAYNE_DUPLEX",   "BO_WAYNE_MINNOW",   "BO_WAYNE_RIFRAN",
    "BO_GILBARCO",      "BO_STRATEMA_LOOP",  "BO_STRATEMA_RS485", "BO_STRATEMA_RS485_4800",
    "BO_ASPRO_DEVELCO", "BO_ASPRO_METROVAL", "BO_TOKHEIM",
};

const char* NomeTipoBombaSim(uint8_t tipo) {
    int i = -1;
    if (tipo >= '1' && tipo <= '9') i = tipo - '1';
    if (tipo >= 'A' && tipo <= 'B') i = 9 + tipo - 'A';
    return i < 0 ? "TIPO_BOMBA_INDEFINIDO !!!" : kNomesTipoSim[i];
}

// Codes 1-25 as the module build names them, five of them ending in _SL; nothing above 25.
const char* NomeEventoJexSim(uint8_t codigo) {
    switch (codigo) {
        case 8:
            return "EVENTO_ERRO_LRC1_SL";
        case 9:
            return "EVENTO_ERRO_LRC2_SL";
        case 10:
            return "EVENTO_ERRO_ETX_SL";
        case 14:
            return "ERRO_RECEBEU_NAK_SL";
        case 22:
            return "ERRO_FUNC_RESP_CMD_SL";
        default:
            break;
    }
    return codigo >= 1 && codigo <= 25 ? NomeEventoJex(codigo) : "***NAO_ENCONTRADO";
}

}  // namespace

const Variante kVormicSim{NomeTipoBombaSim,
                          NomeEventoJexSim,
                          false,
                          RegraNumero::DigitosHexQualquerCaixa,
                          Recepcao::PorDatagrama,
                          11};

}  // namespace jex
