// The nozzle cache in the configuration file.
#include "driver.h"

namespace vormic {

const char* NomeEventoStatusBomba(uint32_t msg) {
    (void)msg;
    return "MM_EVENTO_BOMBA_ERRO_INDEFINIDO";
}

void Driver::SalvaDadosBicoIni(int m, int p, int n, uint32_t total, uint32_t preco,
                               uint32_t status) {
    (void)m, (void)p, (void)n, (void)total, (void)preco, (void)status;
}

bool Driver::ObtemDadosBicoIni(int m, int p, int n, int tipo) {
    (void)m, (void)p, (void)n, (void)tipo;
    return false;
}

bool Driver::ConfereTotalBicoIni(int m, int p, int n, uint32_t total, uint32_t volume,
                                 uint32_t& cache) {
    (void)m, (void)p, (void)n, (void)total, (void)volume;
    cache = 0;
    return true;
}

uint32_t Driver::LeTotalBicoIni(int m, int p, int n) {
    (void)m, (void)p, (void)n;
    return 0;
}

}  // namespace vormic
