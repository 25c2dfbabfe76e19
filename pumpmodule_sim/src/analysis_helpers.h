#pragma once
// What the answer analysis and the fuelling records share beyond the codec's readers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vormicsim {
struct Driver;
namespace analise {

// Answers 09 and 13 of module m (records.cpp): true when accepted.
bool AnalisaAbastecimento(Driver& d, const uint8_t* frame, size_t size, int m);

// The line of an answer refused for an address outside the tables; `rx` is its frame text.
inline std::string EnderecoInvalido(std::string_view rx) {
    return "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA - RX " + std::string(rx);
}

}  // namespace analise
}  // namespace vormicsim
