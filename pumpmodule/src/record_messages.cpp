// The fifteen window messages of an accepted fuelling record.
#include "record_messages.h"

#include "Vormic.h"
#include "common/day_log.h"

namespace vormic {

namespace {

using qev::Num;

// Pairs a window message with the start of its log line.
struct Mensagem {
    uint32_t msg;
    const char* texto;  // + JEX_BO_BI + " LPARAM " + the value
};

// Slots 0-2 are the attendant's tags and 3-5 the customer's, the same order as ValoresAbast::tags
// and the grupo * 3 loop below.
constexpr Mensagem kTags[6] = {
    {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1, "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_1  JEX_BO_BI "},
    {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2, "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_2  JEX_BO_BI "},
    {MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3, "MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT_3  JEX_BO_BI "},
    {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1,
     "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_1  JEX_BO_BI "},
    {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2,
     "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_2  JEX_BO_BI "},
    {MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3,
     "MM_JEX_EVENTO_BOMBA_ENVIOU_TAG_CLIENT_3  JEX_BO_BI "},
};

// Vormic's line of each group of three tags, + JEX_BO_BI + " LPARAM " + its 16 characters.
constexpr const char* kLinhaGrupoTags[2] = {"MM_EVENTO_BOMBA_ENVIOU_TAG_FRENT    JEX_BO_BI ",
                                            "MM_EVENTO_BOMBA_ENVIOU_TAG_CLIENT   JEX_BO_BI "};

}  // namespace

void EnviaMensagensAbast(const ValoresAbast& v, const SaidaAbast& s) {
    const std::string lparam = " LPARAM ";
    // pausa may be left empty, and then nothing waits between the messages.
    const auto pausa = [&] {
        if (s.pausa) s.pausa();
    };
    // Sends the event first, then logs the text, JEX_BO_BI, " LPARAM " and the same value that was
    // sent.
    const auto envia = [&](uint32_t msg, const char* texto, uint32_t valor) {
        s.evento(msg, valor);
        s.log(texto + Num(v.w) + lparam + Num(valor));
    };

    pausa();
    envia(MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, "MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI    JEX_BO_BI ",
          v.total_ini);
    pausa();
    envia(MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN, "MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN    JEX_BO_BI ",
          v.total_fin);
    pausa();
    envia(MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST, "MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST  JEX_BO_BI ",
          v.preco);
    pausa();
    envia(MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST, "MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST JEX_BO_BI ",
          v.volume);
    // Copies of the time and date, because v is const and the adjusters may rewrite them.
    uint32_t hora = v.hora, data = v.data;
    pausa();
    // The adjuster runs after the pause and just before the send, so the logged and sent time are
    // the adjusted one. Without an adjuster the value goes out as received.
    if (s.ajusta_hora) s.ajusta_hora(hora);
    envia(MM_EVENTO_BOMBA_HORA_ABASTECEU, "MM_EVENTO_BOMBA_HORA_ABASTECEU      JEX_BO_BI ", hora);
    pausa();
    if (s.ajusta_data) s.ajusta_data(data);
    envia(MM_EVENTO_BOMBA_DATA_ABASTECEU, "MM_EVENTO_BOMBA_DATA_ABASTECEU      JEX_BO_BI ", data);

    pausa();
    // In the Vormic style each tag's event is followed by a pause and no line of its own, and each
    // group of three ends with one line carrying its 16 characters. In the other style every tag
    // gets its own envia line.
    for (int grupo = 0; grupo < 2; ++grupo) {
        for (int i = grupo * 3; i < grupo * 3 + 3; ++i) {
            if (s.linhas_vormic) {
                s.evento(kTags[i].msg, v.tags[i]);
                pausa();
            } else {
                envia(kTags[i].msg, kTags[i].texto, v.tags[i]);
            }
        }
        if (s.linhas_vormic) {
            s.log(kLinhaGrupoTags[grupo] + Num(v.w) + lparam + v.texto_tags[grupo]);
        }
    }

    // Only the character '0' is logged as on-line; any other character counts as off-line.
    const char flag = static_cast<char>(v.carac_flag_abast);
    s.evento(MM_EVENTO_BOMBA_FLAG_ABAST, v.flag_abast);
    if (!s.linhas_vormic) {
        s.log(std::string("FLAG_ABAST: ") + flag +
              (flag == '0' ? " - ABAST_ON_LINE" : " - ABAST_OFF_LINE"));
    }
    pausa();
    s.evento(JEX_INFO_NUM_ABAST_FLASH, static_cast<uint32_t>(v.num_abast));
    s.log("JEX_INFO_NUM_ABAST_FLASH            JEX_BO_BI " + Num(v.w) + lparam + Num(v.num_abast));
    pausa();

    const std::pair<const char*, uint8_t> campos[] = {{"TIPO_MSG_ABAST: ", v.tipo_msg},
                                                      {"MODO_OP: ", v.modo_op},
                                                      {"CONTA_JEX_ON: ", v.conta_jex_on}};
    // For example, flag '0', tipo_msg '1', modo_op 0 and conta_jex_on '3' for a live record give
    // "FLAG_ABAST: ABAST_ON_LINE - TIPO_MSG_ABAST: 1 - CONTA_JEX_ON: 3". For a record that is not
    // live, the empty "MODO_OP: " label stays in.
    if (s.linhas_vormic) {
        std::string linha =
            flag == '0' ? "FLAG_ABAST: ABAST_ON_LINE" : "FLAG_ABAST: ABAST_OFF_LINE";
        for (const auto& [rotulo, b] : campos) {
            if (s.online && b == 0) continue;
            linha += std::string(" - ") + rotulo;
            if (b != 0) linha += static_cast<char>(b);
        }
        s.log(linha);
    } else {
        // Each label is followed by its byte, written as a single character.
        for (const auto& [rotulo, b] : campos) s.log(rotulo + std::string(1, static_cast<char>(b)));
    }

    // The fifteenth message carries the value 0. Its line names ABASTECEU only when ultima is that
    // message; any other message is logged as a return from the flash memory.
    s.evento(v.ultima, 0);
    s.log((v.ultima == MM_EVENTO_BOMBA_ABASTECEU
               ? "MM_EVENTO_BOMBA_ABASTECEU           JEX_BO_BI "
               : "MM_JEX_EVENTO_RETORNO_ABAST_FLASH   JEX_BO_BI ") +
          Num(v.w) + " - RX " + v.rx);
}

}  // namespace vormic
