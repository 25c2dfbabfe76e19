// The tables of pump statuses and nozzle values.
#include "answer_tables.h"

#include "Vormic.h"

namespace vormic {

namespace {

// A row is Vormic's status plus VormicSim's differences: texto_sim replaces only the log line, and
// so_vormic makes VormicSim pass over the row, so that its code falls through to the undefined
// last entry.
struct LinhaStatus {
    StatusBomba vormic;
    const char* texto_sim;  // VormicSim's line where it differs; nullptr: the same
    bool so_vormic;         // VormicSim takes it as an undefined status
};

// Rows are matched by code, in order; the last row (code -1) is never matched, only returned when
// no row applies. Codes 10 and 11 carry event 0. Status 14 keeps MM_EVENTO_BOMBA_PRONTA as its
// cache message, not its own event.
constexpr LinhaStatus kStatus[] = {
    {{2, MM_EVENTO_BOMBA_NAO_RESPONDE, "MM_EVENTO_BOMBA_NAO_RESPONDE        JEX_BO_BI ", 0},
     nullptr,
     false},
    {{3, MM_EVENTO_BOMBA_PEDE_AUTORIZACAO, "MM_EVENTO_BOMBA_PEDE_AUTORIZACAO    JEX_BO_BI ",
      MM_EVENTO_BOMBA_PEDE_AUTORIZACAO},
     nullptr,
     false},
    {{4, MM_EVENTO_BOMBA_LIBERADA, "MM_EVENTO_BOMBA_LIBERADA            JEX_BO_BI ", 0},
     nullptr,
     false},
    {{5, MM_EVENTO_BOMBA_RESERVADA_PREPAGO, "MM_EVENTO_BOMBA_RESERVADA_PREPAGO   JEX_BO_BI ",
      MM_EVENTO_BOMBA_RESERVADA_PREPAGO},
     nullptr,
     false},
    {{6, MM_EVENTO_BOMBA_ABASTECENDO, "MM_EVENTO_BOMBA_ABASTECENDO         JEX_BO_BI ",
      MM_EVENTO_BOMBA_ABASTECENDO},
     nullptr,
     false},
    {{8, MM_EVENTO_BOMBA_BLOQUEADA, "MM_EVENTO_BOMBA_BLOQUEADA           JEX_BO_BI ",
      MM_EVENTO_BOMBA_BLOQUEADA},
     nullptr,
     false},
    {{9, MM_EVENTO_BOMBA_DESBLOQUEADA, "MM_EVENTO_BOMBA_DESBLOQUEADA           JEX_BO_BI ",
      MM_EVENTO_BOMBA_DESBLOQUEADA},
     "MM_EVENTO_BOMBA_DESBLOQUEADA        JEX_BO_BI ",
     false},
    {{10, 0, "BOMBA_AGUARDANDO_DADOS              JEX_BO_BI ", 0}, nullptr, true},
    {{11, 0, "BOMBA_TIME_OUT   \t\t\t\t\t JEX_BO_BI ", 0}, nullptr, true},
    {{12, MM_EVENTO_BOMBA_PRONTA, "MM_EVENTO_BOMBA_PRONTA              JEX_BO_BI ",
      MM_EVENTO_BOMBA_PRONTA},
     nullptr,
     false},
    {{13, MM_EVENTO_BOMBA_TROCOU_PRECO, "MM_EVENTO_BOMBA_TROCOU_PRECO         JEX_BO_BI ", 0},
     nullptr,
     false},
    {{14, MM_EVENTO_BOMBA_AGUARDANDO_CARTAO, "MM_EVENTO_BOMBA_AGUARDANDO_CARTAO   JEX_BO_BI ",
      MM_EVENTO_BOMBA_PRONTA},
     "MM_EVENTO_BOMBA_AGUARDANDO_CARTAO    JEX_BO_BI ",
     false},
    // Any other status: the last entry.
    {{-1, MM_EVENTO_BOMBA_ERRO_INDEFINIDO, "MM_EVENTO_BOMBA_ERRO_INDEFINIDO      JEX_BO_BI ", 0},
     "MM_EVENTO_BOMBA_ERRO_INDEFINIDO     JEX_BO_BI ",
     false},
};

// VormicSim's view of each row: its own line where it differs, no cache.
struct TabelaSim {
    // One entry per kStatus row, at the same index, so StatusDe can use the index it found in
    // kStatus.
    StatusBomba linhas[sizeof kStatus / sizeof kStatus[0]];
    constexpr TabelaSim() : linhas{} {
        for (size_t i = 0; i < sizeof kStatus / sizeof kStatus[0]; ++i) {
            const LinhaStatus& l = kStatus[i];
            // VormicSim's rows keep no cache message (0). Row 9, for example, takes texto_sim,
            // which has fewer blanks than Vormic's line.
            linhas[i] = {l.vormic.codigo, l.vormic.evento,
                         l.texto_sim != nullptr ? l.texto_sim : l.vormic.texto, 0};
        }
    }
};
// Built by the constexpr constructor, so the table is filled before any call reads it.
constexpr TabelaSim kStatusSim;

// Searched linearly by codigo. Answer 14 reuses the volume marker MARCA_VOL but reads its own
// field, kValor.
constexpr ValorBico kValores[] = {
    {jex::RESP_OBTEM_VOL, jex::MARCA_VOL, jex::resp::kVolume, MM_EVENTO_BOMBA_ENVIOU_VOLUME,
     "AnalisaRxJex - ERRO_MSG_OBTEM_VOL", "AnalisaRxJex - ERRO_MSG_OBTEM_VOL   - JEX_BO_BI ",
     "MM_EVENTO_BOMBA_ENVIOU_VOLUME       JEX_BO_BI "},
    {jex::RESP_OBTEM_TOT, jex::MARCA_TOT, jex::resp::kTotal, MM_EVENTO_BOMBA_ENVIOU_TOTAL,
     "AnalisaRxJex - ERRO_MSG_OBTEM_TOT", "AnalisaRxJex - ERRO_MSG_OBTEM_TOT    - JEX_BO_BI ",
     "MM_EVENTO_BOMBA_ENVIOU_TOTAL        JEX_BO_BI "},
    {jex::RESP_OBTEM_PPL, jex::MARCA_PPL, jex::resp::kPreco, MM_EVENTO_BOMBA_ENVIOU_PRECO,
     "AnalisaRxJex - ERRO_MSG_OBTEM_PPL", "AnalisaRxJex - ERRO_MSG_OBTEM_PPL    - JEX_BO_BI ",
     "MM_EVENTO_BOMBA_ENVIOU_PRECO        JEX_BO_BI "},
    {jex::RESP_INFO_VALOR_ABAST, jex::MARCA_VOL, jex::resp::kValor, MM_JEX_EVENTO_INFO_VALOR_ABAST,
     "AnalisaRxJex - ERRO_JEX_INFO_VAL_BO_ABAST",
     "AnalisaRxJex - ERRO_INFO_VALOR_ABAST   - JEX_BO_BI ",
     "MM_JEX_EVENTO_INFO_VALOR_ABAST      JEX_BO_BI "},
};

}  // namespace

const StatusBomba& StatusDe(Variante v, long codigo) {
    constexpr size_t kN = sizeof kStatus / sizeof kStatus[0];
    // The loop stops one short of the end, so even a codigo of -1 never matches the fallback row.
    for (size_t i = 0; i + 1 < kN; ++i) {
        if (kStatus[i].vormic.codigo != codigo) continue;
        if (v == Variante::Vormic) return kStatus[i].vormic;
        // A VormicSim-only-skipped row keeps the scan going. For example, code 10 under VormicSim
        // finds no other row and returns the sim fallback (ERRO_INDEFINIDO); under Vormic it
        // returns the row, whose event 0 is only logged.
        if (!kStatus[i].so_vormic) return kStatusSim.linhas[i];
    }
    return v == Variante::Vormic ? kStatus[kN - 1].vormic : kStatusSim.linhas[kN - 1];
}

// Any code not in kValores gives nullptr, so callers must check before they read the row.
const ValorBico* ValorDe(int codigo) {
    for (const auto& v : kValores) {
        if (v.codigo == codigo) return &v;
    }
    return nullptr;
}

}  // namespace vormic
