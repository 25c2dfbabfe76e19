#pragma once
// Where an answer's module, pump and nozzle are taken, for both builds of the driver.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jex_codec.h"

namespace vormic {

// The address of one answer: its module (position 1) and, after 0xF7 at position 5, its pump
// and nozzle (positions 6 and 7). Positions past `size` read 0.
struct EnderecoResposta {
    EnderecoResposta(const uint8_t* frame, size_t size) {
        const auto byte = [&](const jex::Campo& c) -> uint8_t {
            return frame != nullptr && c.pos < size ? frame[c.pos] : 0;
        };
        carac_modulo = byte(jex::resp::kModulo);
        modulo_ok = jex::CaracModuloValido(carac_modulo);
        m = modulo_ok ? jex::CaracParaNum(carac_modulo) : 0;
        com_bo_bi = byte(jex::resp::kMarcaBoBi) == jex::MARCA_BO_BI;
        const uint8_t cb = byte(jex::resp::kBomba), cn = byte(jex::resp::kBico);
        bo_bi_ok = com_bo_bi && jex::DigitoBoBiValido(cb) && jex::DigitoBoBiValido(cn);
        p = com_bo_bi ? cb - '0' : 0;
        n = com_bo_bi ? cn - '0' : 0;
    }

    // JEX_BO_BI: m × 100 + p × 10 + n after 0xF7, else 0. Vormic takes it so whenever the
    // marker is there; VormicSim only when pump and nozzle are ones the tables hold
    // (`JexBoBiNaTabela`).
    uint32_t JexBoBi() const { return com_bo_bi ? static_cast<uint32_t>(m * 100 + p * 10 + n) : 0; }
    uint32_t JexBoBiNaTabela() const { return bo_bi_ok ? JexBoBi() : 0; }
    // The module alone, as the module-wide messages carry it.
    uint32_t JexModulo() const { return static_cast<uint32_t>(m * 100); }
    // A marker with a pump or nozzle outside the tables.
    bool BoBiForaDaTabela() const { return com_bo_bi && !bo_bi_ok; }

    uint8_t carac_modulo = 0;
    bool modulo_ok = false;  // the character names a module 1-16
    int m = 0;
    bool com_bo_bi = false;  // 0xF7 at position 5
    bool bo_bi_ok = false;   // ... with a pump and nozzle the tables hold
    int p = 0, n = 0;
};

// Answers that name a pump and nozzle after 0xF7 at position 5.
inline bool RespostaComBoBi(int codigo) {
    switch (codigo) {
        case jex::RESP_STATUS_BO:
        case jex::RESP_OBTEM_VOL:
        case jex::RESP_OBTEM_TOT:
        case jex::RESP_OBTEM_PPL:
        case jex::RESP_INFO_EVENTO:
        case jex::RESP_INFO_VALOR_ABAST:
            return true;
        default:
            return false;
    }
}

// The module of a frame for the failure count (ucObtemEndJex): 1-16, else 0 after
// `linha_zero` went to `log` (the builds write it differently). The address character stands
// in the same place in commands and answers. `acima_de_9`: a character above '9' counts as its
// value minus 55, ':' to '@' too, where the codec takes those as 10 to 16.
template <class Log>
int ModuloDoFrame(const uint8_t* frame, size_t size, const char* linha_zero, Log&& log,
                  bool acima_de_9 = false) {
    int m = jex::LeitorResposta(frame, size).Modulo();
    if (acima_de_9 && frame != nullptr && jex::resp::kModulo.pos < size) {
        const uint8_t c = frame[jex::resp::kModulo.pos];
        m = c <= '9' ? c - 48 : c - 55;
    }
    if (jex::ModuloValido(m)) return m;
    log(std::string(linha_zero));
    return 0;
}

}  // namespace vormic
