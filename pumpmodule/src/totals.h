#pragma once
// Where the totals of a fuelling record are checked, for both builds of the driver.
#include <cstdint>
#include <functional>
#include <string>

namespace vormic {

// What the builds do differently in the check.
struct RegrasTotais {
    // Vormic writes its working lines (VOLUME_TESTADO, DIFERENCA_TOTAIS,
    // TOTAL_INICIAL_DIFERENTE_ANTERIOR) and refuses a volume without known decimals at once
    // with a line of its own; VormicSim writes none of them and refuses that volume, after the
    // checks of the totals alone, as one that does not fit.
    bool linhas_de_trabalho;
    // The refusal of a record that fits neither its own totals nor the last end total.
    const char* nao_entrou;
    // Vormic's configuration cache, consulted before the last end total: true with the
    // start total it keeps (`arquivo`) when the scaled volume fits the totals there.
    // VormicSim has none.
    std::function<bool(uint32_t fim, uint32_t volume, uint32_t& arquivo)> cache;
};

extern const RegrasTotais kTotaisVormic;  // without its cache: the driver adds it
extern const RegrasTotais kTotaisVormicSim;

// blConfereTotaisAbast: the record's volume (its last digit the number of decimals) against
// its start and end totals and the nozzle's last end total `anterior`. True when accepted;
// `total_ini` may be replaced. Each line goes to `log`; `w` is JEX_BO_BI.
bool ConfereTotaisAbast(const RegrasTotais& regras, const std::function<void(std::string)>& log,
                        uint32_t w, uint32_t anterior, uint32_t volume, uint32_t& total_ini,
                        uint32_t total_fin);

}  // namespace vormic
