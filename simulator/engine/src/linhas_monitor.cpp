/*
 * Renders a line as printable text: each byte below 0x20 becomes its ASCII name in angle brackets,
 * 0x7F becomes <DEL>, the five listed high bytes become two hex digits, and all other bytes are
 * copied unchanged. For example, the bytes 'A', 0x0D, 0x8F give "A<CR><8F>".
 */
#include "simulator/linhas_monitor.h"

namespace sim {

namespace {

// The ASCII names of the control bytes 0-31.
constexpr const char* kNomesControle[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                            "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                            "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                            "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

}  // namespace

void LinhaVisivel(std::string_view linha, std::string& saida) {
    size_t copiado = 0;  // the bytes before it are in `saida`
    for (size_t k = 0; k < linha.size(); ++k) {
        const auto c = static_cast<unsigned char>(linha[k]);
        const bool sem_caractere = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
        if (c >= 0x20 && c != 0x7F && !sem_caractere) continue;
        // Copies the run of plain bytes since the last escaped one in a single append, rather than
        // byte by byte.
        saida.append(linha.substr(copiado, k - copiado));
        saida += '<';
        if (c < 0x20) {
            saida += kNomesControle[c];
        } else if (c == 0x7F) {
            saida += "DEL";
        } else {
            const char* hex = "0123456789ABCDEF";
            saida += hex[c >> 4];
            saida += hex[c & 0x0F];
        }
        saida += '>';
        copiado = k + 1;
    }
    // Copies the tail after the last escaped byte, or the whole line when nothing was escaped.
    saida.append(linha.substr(copiado));
}

}  // namespace sim
