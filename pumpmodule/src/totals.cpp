// The totals check of a fuelling record.
#include "totals.h"

#include <cstdlib>

#include "common/day_log.h"

namespace vormic {

namespace {

using qev::Num;

// The eight-digit totaliser advanced from a to b, over its wrap.
int64_t Avanco(uint32_t a, uint32_t b) {
    return b >= a ? int64_t{b} - a : int64_t{100000000} - a + b;
}

// A volume within 50 units of the totals' advance fits them.
bool Cabe(uint32_t volume, int64_t avanco) {
    return std::llabs(int64_t{volume} - avanco) < 50;
}

}  // namespace

const RegrasTotais kTotaisVormic{true, "*** ABAST_NAO_ENTROU_EM_VALID       JEX_BO_BI ", nullptr};
const RegrasTotais kTotaisVormicSim{false, "*** ABAST_NAO_ENTROU_EM_VALID   JEX_BO_BI ", nullptr};

bool ConfereTotaisAbast(const RegrasTotais& r, const std::function<void(std::string)>& log,
                        uint32_t w_num, uint32_t anterior, uint32_t volume, uint32_t& total_ini,
                        uint32_t total_fin) {
    const std::string w = Num(w_num);
    const auto linha = [&](const std::string& texto, uint32_t valor) {
        log(texto + w + " LPARAM " + Num(valor));
    };
    // The volume at the totals' scale, by its number of decimals. Vormic refuses a volume
    // without known decimals at once; the simulator build after the checks of the totals
    // alone, as one that does not fit.
    uint32_t vt = 0;
    bool vt_ok = true;
    switch (volume % 10) {
        case 2:
            vt = volume / 10;
            break;
        case 3:
            vt = volume / 100;
            break;
        default:
            if (r.linhas_de_trabalho) {
                linha("*** VOLUME_SEM_CASAS_DECIMAIS_VALIDAS JEX_BO_BI ", volume);
                return false;
            }
            vt_ok = false;
            break;
    }
    const uint32_t last = anterior / 10;
    const uint32_t s = total_ini / 10;
    const uint32_t e = total_fin / 10;

    if (r.linhas_de_trabalho) log("VOLUME_TESTADO: " + Num(vt));
    if (e == 0) {
        linha("*** TOTAL_FINAL_IGUAL_ZERO      JEX_BO_BI ", total_fin);
        return false;
    }
    if (e == last) {
        linha("*** TOTAL_FINAL_IGUAL_ANTERIOR  JEX_BO_BI ", total_fin);
        return false;
    }
    if (e == s && last == 0) {
        linha("*** TOTAL_FINAL_IGUAL_INICIAL   JEX_BO_BI ", total_fin);
        return false;
    }
    if (!vt_ok) {
        linha(r.nao_entrou, total_fin);
        return false;
    }
    const int64_t d = Avanco(s, e);
    if (r.linhas_de_trabalho) log("DIFERENCA_TOTAIS: " + Num(d));
    const auto inicio_diferente = [&](uint32_t inicio) {
        if (r.linhas_de_trabalho && inicio != last) {
            linha("*** TOTAL_INICIAL_DIFERENTE_ANTERIOR JEX_BO_BI ", total_fin);
        }
    };
    if (Cabe(vt, d)) {
        inicio_diferente(s);
        return true;
    }
    uint32_t arquivo = 0;
    if (r.cache && r.cache(e, vt, arquivo)) {
        total_ini = arquivo;
        inicio_diferente(arquivo / 10);
        return true;
    }
    if (Cabe(vt, Avanco(last, e))) {
        total_ini = anterior;
        linha("AJUSTOU_TOT_INI                 JEX_BO_BI ", total_ini);
        return true;
    }
    linha(r.nao_entrou, total_fin);
    return false;
}

}  // namespace vormic
