#pragma once
// The pump statuses (answer 02) and the nozzle values (answers 03, 04, 05 and 14) as the host
// receives them, for both builds of the driver.
#include <cstdint>

#include "jex_codec.h"

namespace vormic {

enum class Variante { Vormic, VormicSim };

struct StatusBomba {
    int codigo;         // -1: any status the table does not name
    uint32_t evento;    // 0: only logged
    const char* texto;  // the log line, + JEX_BO_BI
    uint32_t cache;     // the status message Vormic's configuration cache keeps; 0: none
};

// A status's message and line. The builds differ: VormicSim sends statuses 10 and 11 as
// undefined ones (Vormic only logs them), and three lines differ in their blanks.
const StatusBomba& StatusDe(Variante v, long codigo);

struct ValorBico {
    int codigo;
    uint8_t marca;
    jex::Campo campo;
    uint32_t evento;
    const char* sem_endereco;  // no 0xF7
    const char* sem_marca;     // no marker, + JEX_BO_BI
    const char* texto;         // the message's line, + JEX_BO_BI
};

// Answers 03, 04, 05 and 14; nullptr for any other code.
const ValorBico* ValorDe(int codigo);

}  // namespace vormic
