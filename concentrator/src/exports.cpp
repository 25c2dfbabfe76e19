// The library's exports: each forwards to the one driver instance.
#include "QevMaster.h"
#include "driver.h"

namespace qev {

Driver& TheDriver() {
    // Never destroyed: a host may end the process while the driver's threads still run.
    static Driver* driver = new Driver(plat::System());
    return *driver;
}

namespace {

// Nothing thrown may leave an export (the host is not C++): a failure inside is answered
// with `falha`, the export's own code for a step that could not be done.
template <class F>
int32_t Protegido(int32_t falha, F&& f) noexcept {
    try {
        return f(TheDriver());
    } catch (...) {
        return falha;
    }
}

// The codes of a step that could not be done: a master not opened, the polling thread not
// created, and for the commands the thread not running; the others always give 1.
constexpr int32_t kFalhaOpen = -1;
constexpr int32_t kFalhaThread = -11;
constexpr int32_t kFalhaComando = -7;
constexpr int32_t kSempre = 1;

}  // namespace
}  // namespace qev

using qev::Driver;

extern "C" {

int32_t QEV_API WindowHandle(uint32_t hwnd) {
    return qev::Protegido(qev::kSempre, [&](Driver& d) { return d.WindowHandle(hwnd); });
}
int32_t QEV_API PostRecebido(void) {
    return qev::Protegido(qev::kSempre, [&](Driver& d) { return d.PostRecebido(); });
}
int32_t QEV_API OpenDevice(int32_t master) {
    return qev::Protegido(qev::kFalhaOpen, [&](Driver& d) { return d.OpenDevice(master); });
}
int32_t QEV_API SetNumSlaves(int32_t slaves) {
    return qev::Protegido(qev::kFalhaThread, [&](Driver& d) { return d.SetNumSlaves(slaves); });
}
int32_t QEV_API CloseDevice(void) {
    return qev::Protegido(qev::kSempre, [&](Driver& d) { return d.CloseDevice(); });
}

int32_t QEV_API ConfiguraSlave(int32_t modo_sl, int32_t bo) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.ConfiguraSlave(modo_sl, bo); });
}
int32_t QEV_API ConfigConcentradorQev(int32_t sl, int32_t bo, int32_t modo, int32_t tipo) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.ConfigConcentradorQev(sl, bo, modo, tipo); });
}
int32_t QEV_API AutorizacaAbastecimento(int32_t sl, int32_t bo, int32_t bi) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.AutorizacaAbastecimento(sl, bo, bi); });
}
int32_t QEV_API ProgramaPrePago(int32_t sl, int32_t bo, int32_t bi, int32_t volume, int32_t tipo) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.ProgramaPrePago(sl, bo, bi, volume, tipo); });
}
int32_t QEV_API TravaBomba(int32_t sl, int32_t bo) {
    return qev::Protegido(qev::kFalhaComando, [&](Driver& d) { return d.TravaBomba(sl, bo); });
}
int32_t QEV_API DesTravaBomba(int32_t sl, int32_t bo) {
    return qev::Protegido(qev::kFalhaComando, [&](Driver& d) { return d.DesTravaBomba(sl, bo); });
}
int32_t QEV_API SolicitaVersaoSlave(int32_t sl) {
    return qev::Protegido(qev::kFalhaComando, [&](Driver& d) { return d.SolicitaVersaoSlave(sl); });
}
int32_t QEV_API TrocaPreco(int32_t sl, int32_t bo, int32_t bi, int32_t preco, int32_t tipo) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.TrocaPreco(sl, bo, bi, preco, tipo); });
}
int32_t QEV_API SolicitaUltimoAbastecimento(int32_t sl, int32_t bo, int32_t bi) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.SolicitaUltimoAbastecimento(sl, bo, bi); });
}
int32_t QEV_API SolicitaPrecoPorLitro(int32_t sl, int32_t bo, int32_t bi) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.SolicitaPrecoPorLitro(sl, bo, bi); });
}
int32_t QEV_API SolicitaTotalizador(int32_t sl, int32_t bo, int32_t bi) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.SolicitaTotalizador(sl, bo, bi); });
}
int32_t QEV_API ConfigTotalizador(int32_t sl, int32_t bo, int32_t bi, int32_t total) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.ConfigTotalizador(sl, bo, bi, total); });
}
int32_t QEV_API ObtemStatusBomba(int32_t sl, int32_t bo) {
    return qev::Protegido(qev::kFalhaComando,
                          [&](Driver& d) { return d.ObtemStatusBomba(sl, bo); });
}
int32_t QEV_API CmdEspecial(int32_t sl, int32_t bo, int32_t bi, int32_t codigo, int32_t valor,
                            int32_t valor2, int32_t valor3) {
    return qev::Protegido(qev::kFalhaComando, [&](Driver& d) {
        return d.CmdEspecial(sl, bo, bi, codigo, valor, valor2, valor3);
    });
}

int32_t QEV_API VersaoDaMaster(void) {
    return qev::kVersao;
}
int32_t QEV_API VersaoDaDLL(void) {
    return qev::kVersao;
}
int32_t QEV_API VersaoDoDevice(void) {
    return qev::kVersao;
}
int32_t QEV_API VersaoQevMaster(void) {
    return qev::kVersao;
}
int32_t QEV_API VersaoDLL(void) {
    return qev::kVersao;
}

}  // extern "C"
