// The library's exports: each forwards to the one driver instance.
#include "Vormic.h"
#include "driver.h"
#include "link_udp.h"

namespace vormicsim {

namespace {
Driver& D() {
    // Never destroyed: a host may end the process while the driver's thread still runs.
    static Driver* driver = new Driver(plat::System(), [](Driver& d) {
        LinkUdpSim::Ganchos g;
        g.pausa = [&d](uint32_t ms) { d.Pausa(ms); };
        g.terminar = [&d] { return d.Terminar(); };
        g.ack_de_comando = [&d](const uint8_t* f, size_t n) { d.AckLidoNaEspera(f, n); };
        g.agora_ms = [&d] { return d.P.clock->MonotonicMs(); };
        return std::make_unique<LinkUdpSim>(*d.P.udp, d.log, d.espera_ack, std::move(g));
    });
    return *driver;
}
}  // namespace

}  // namespace vormicsim

using vormicsim::D;

extern "C" {

int32_t VORMIC_API WindowHandle(uint32_t hwnd) {
    return D().WindowHandle(hwnd);
}
int32_t VORMIC_API PostRecebido(void) {
    return D().PostRecebido();
}
int32_t VORMIC_API OpenDevice(int32_t modulos) {
    return D().OpenDevice(modulos);
}
int32_t VORMIC_API CloseDevice(void) {
    return D().CloseDevice();
}
int32_t VORMIC_API SalvaTag(int32_t m, const VormicTagChar* tag, int32_t flag, int32_t numero,
                            int32_t crc) {
    return D().SalvaTag(m, tag, flag, numero, crc);
}
int32_t VORMIC_API TestaTag(int32_t m, const VormicTagChar* tag, int32_t numero) {
    return D().TestaTag(m, tag, numero);
}
int32_t VORMIC_API ProcuraTag(int32_t m, const VormicTagChar* tag) {
    return D().ProcuraTag(m, tag);
}
int32_t VORMIC_API ObtemUltimoVolume(int32_t m, int32_t p, int32_t n) {
    return D().ObtemUltimoVolume(m, p, n);
}
int32_t VORMIC_API ObtemTotalizador(int32_t m, int32_t p, int32_t n) {
    return D().ObtemTotalizador(m, p, n);
}
int32_t VORMIC_API ObtemPrecoPorLitro(int32_t m, int32_t p, int32_t n) {
    return D().ObtemPrecoPorLitro(m, p, n);
}
int32_t VORMIC_API TrocaPrecoPorLitro(int32_t m, int32_t p, int32_t n, int32_t preco,
                                      int32_t tipo) {
    return D().TrocaPrecoPorLitro(m, p, n, preco, tipo);
}
int32_t VORMIC_API SetaPrePago(int32_t m, int32_t p, int32_t n, int32_t volume, int32_t tipo) {
    return D().SetaPrePago(m, p, n, volume, tipo);
}
int32_t VORMIC_API AutorizaAbastecimento(int32_t m, int32_t p, int32_t n) {
    return D().AutorizaAbastecimento(m, p, n);
}
int32_t VORMIC_API TravaBomba(int32_t m, int32_t p, int32_t n) {
    return D().TravaBomba(m, p, n);
}
int32_t VORMIC_API DestravaBomba(int32_t m, int32_t p, int32_t n) {
    return D().DestravaBomba(m, p, n);
}
int32_t VORMIC_API ObtemStatusBomba(int32_t m, int32_t p) {
    return D().ObtemStatusBomba(m, p);
}
int32_t VORMIC_API ObtemNumAbastOff(int32_t m) {
    return D().ObtemNumAbastOff(m);
}
int32_t VORMIC_API LimpaAbastFlash(int32_t m) {
    return D().LimpaAbastFlash(m);
}
int32_t VORMIC_API ArmazenaCrcTab(int32_t m, int32_t crc) {
    return D().ArmazenaCrcTab(m, crc);
}
int32_t VORMIC_API ObtemAbastFlash(int32_t m, int32_t registro) {
    return D().ObtemAbastFlash(m, registro);
}
int32_t VORMIC_API ApagaTabFrentista(int32_t m) {
    return D().ApagaTabFrentista(m);
}
int32_t VORMIC_API ConfiguraJex(int32_t m, int32_t bombas, int32_t tipo, int32_t modo) {
    return D().ConfiguraJex(m, bombas, tipo, modo);
}
int32_t VORMIC_API ObtemConfiguracaoJex(int32_t m) {
    return D().ObtemConfiguracaoJex(m);
}
int32_t VORMIC_API ObtemAbastecimento(int32_t flag) {
    return D().ObtemAbastecimento(flag);
}
int32_t VORMIC_API CmdEspecial(int32_t m, int32_t p, int32_t n, int32_t codigo, int32_t valor,
                               int32_t valor2, int32_t valor3) {
    return D().CmdEspecial(m, p, n, codigo, valor, valor2, valor3);
}
int32_t VORMIC_API VersaoDll(void) {
    return D().VersaoDll();
}
int32_t VORMIC_API AlteraFlagTag(int32_t a, int32_t b, int32_t c) {
    return D().AlteraFlagTag(a, b, c);
}

}  // extern "C"
