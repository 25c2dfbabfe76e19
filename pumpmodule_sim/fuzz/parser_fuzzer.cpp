// The simulator build's frame parser over a sequence of datagrams: each input byte n starts a
// datagram of the next n bytes. Every datagram is parsed alone; a frame it accepts is whole.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "link_udp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const size_t lido = data[at++];
        const size_t n = std::min(lido, size - at);
        // What the receive keeps: at most the area's bytes, read up to the first zero.
        uint8_t area[vormicsim::kTamSocket + 1] = {};
        std::memcpy(area, data + at, std::min(n, vormicsim::kTamSocket));
        at += n;
        const size_t texto = jex::TamanhoFrame(area, vormicsim::kTamSocket);
        uint8_t rx[jex::kTamRx];
        size_t linhas = 0;
        const auto r =
            vormicsim::blObtemRespJexTexto(area, texto, rx, [&](const std::string&) { ++linhas; });
        if (r.ok) {
            if (r.tamanho < 2 || r.tamanho > jex::kTamRx) std::abort();
            if (rx[0] != jex::STX || rx[r.tamanho - 1] != jex::MARCA_FIM) std::abort();
        } else if (linhas == 0) {
            std::abort();  // every refusal says why
        }
    }
    return 0;
}
