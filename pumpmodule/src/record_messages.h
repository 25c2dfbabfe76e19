#pragma once
// Where a fuelling record becomes the fifteen window messages, for both builds of the driver.
#include <cstdint>
#include <functional>
#include <string>

#include "jex_codec.h"

namespace vormic {

// An accepted record's values as the host receives them (each build works them out first:
// Vormic puts the decimals into the last place, VormicSim sends them as received).
struct ValoresAbast {
    uint32_t w = 0;  // JEX_BO_BI
    uint32_t total_ini = 0, total_fin = 0, preco = 0, volume = 0;
    uint32_t hora = 0, data = 0;
    uint32_t tags[6] = {};         // attendant 1-3, customer 1-3
    std::string texto_tags[2];     // the attendant's and the customer's 16 characters
    uint32_t flag_abast = 0;       // FLAG_ABAST's value
    uint8_t carac_flag_abast = 0;  // ... and the characters of the record's last four fields
    uint8_t tipo_msg = 0, modo_op = 0, conta_jex_on = 0;
    long num_abast = 0;
    uint32_t ultima = 0;  // the last message: a live record's or one from the flash memory
    std::string rx;       // the frame, for the last line
};

// What the builds do differently around the same messages.
struct SaidaAbast {
    std::function<void(uint32_t msg, uint32_t valor)> evento;
    std::function<void(const std::string&)> log;
    // Vormic pauses 100 ms before most messages; VormicSim sends them without a pause.
    std::function<void()> pausa;
    // Vormic's records from the line take the PC's time or date where their own cannot be used
    // (with a line of their own); nothing otherwise.
    std::function<void(uint32_t& hora)> ajusta_hora;
    std::function<void(uint32_t& data)> ajusta_data;
    // Vormic writes one line per tag, with its 16 characters, and one FLAG_ABAST line with the
    // last three fields after JEX_INFO_NUM_ABAST_FLASH; VormicSim writes one line per value,
    // its FLAG_ABAST line after that message and a line per field.
    bool linhas_vormic = true;
    bool online = true;  // Vormic: a live record (answer 09) leaves out empty fields' labels
};

// Tag i (0-5) of a record: the attendant's and the customer's 16 characters, each cut into
// 20, 20 and 24 bits, most significant first.
inline jex::Campo CampoTag(int i) {
    const jex::Campo* partes =
        i < 3 ? jex::resp::abast::kTagFrentPartes : jex::resp::abast::kTagClientPartes;
    return partes[i % 3];
}

// The fifteen messages of one record, with their lines, in their order.
void EnviaMensagensAbast(const ValoresAbast& v, const SaidaAbast& saida);

}  // namespace vormic
