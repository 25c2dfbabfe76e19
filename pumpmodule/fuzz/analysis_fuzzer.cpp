// Feeds arbitrary answers to the pump-module driver's answer analysis, in a driver that is not
// open, over a link that takes every frame, a window that drops every message and files kept
// in memory. The first byte sets the state the answers meet (an ACK awaited, a price change
// unconfirmed, unlocks pending, the nozzles' last totals); the rest is cut into frames at each
// 0xF0. Checks that every event names a module, pump and nozzle the tables hold.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "driver.h"
#include "fuzz_fakes.h"

namespace {

using fuzz::Confere;

class RelogioFixo : public plat::Clock {
  public:
    plat::LocalTime Now() override { return {2025, 2, 3, 14, 5, 9, 250, 1}; }
    uint64_t MonotonicMs() override { return ms += 7; }
    uint64_t ms = 1000;
};

// Every event's address must be one the tables hold.
class JanelaConfere : public plat::Window {
  public:
    int32_t Send(uint32_t, uint32_t msg, uint32_t wparam, int32_t) override {
        Confere(msg >= 0xC016 && msg <= 0xC059);
        if (wparam != 1000 && wparam != 1011) {
            Confere(wparam / 100 >= 1 && wparam / 100 <= 16);
            Confere(wparam % 100 / 10 <= 4 && wparam % 10 <= 4);
        }
        return 0;
    }
    bool Post(uint32_t, uint32_t, uint32_t, int32_t) override { return true; }
};

constexpr const char* kIni = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static RelogioFixo relogio;
    static JanelaConfere janela;
    fuzz::ArquivosEmMemoria arquivos;
    arquivos.arquivos["C:\\qevlogx\\keep"] = "";
    arquivos.arquivos[kIni] = "[Config_Ini]\r\nCRC=0x1A2B\r\n[JEX1]\r\nTot_Bo1_Bi1=1000\r\n";

    plat::Platform p = plat::System();
    p.clock = &relogio;
    p.window = &janela;
    p.files = &arquivos;
    vormic::Driver d(p, [](vormic::Driver&) { return std::make_unique<fuzz::LigacaoMuda>(); });
    d.config.DefineArquivoIni(kIni);
    d.analise.pausa = [](uint32_t) {};

    const uint8_t estado = data[0];
    if (estado & 1) d.espera_ack.Arma(1 + (estado >> 4), (estado & 2) != 0);
    if (estado & 4) {
        // A price change of nozzle 111 gone out, awaiting its status 13.
        vormic::FilaTrocaPreco::Troca t{1, 1, 1, 500, 0};
        d.precos.Inclui(t);
        std::atomic<bool> parar{false};
        (void)d.precos.Proxima(
            t, [] { return 0u; }, parar);
    }
    if (estado & 8) {
        for (int m = 1; m <= 16; ++m) {
            for (int b = 0; b <= 4; ++b) {
                for (int n = 0; n <= 4; ++n) {
                    d.bicos.DestravaPedida(m, b, n);
                    d.bicos.PrecoInformado(m, b, n);
                    d.analise.DefineTotAnterior(m, b, n, 1000u * static_cast<uint32_t>(m + b + n));
                }
            }
        }
    }

    size_t inicio = 1;
    while (inicio < size) {
        size_t fim = inicio;
        while (fim < size && data[fim] != jex::MARCA_FIM && fim - inicio < jex::kTamRx - 1) ++fim;
        const size_t n = fim < size ? fim - inicio + 1 : fim - inicio;
        (void)d.AnalisaRxJex(data + inicio, n);
        Confere(d.espera_ack.CONTA_TENTATIVA_ACK() <= 5);
        inicio += n;
    }
    return 0;
}
