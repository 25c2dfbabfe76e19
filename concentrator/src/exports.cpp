// The library's exports: each forwards to the one driver instance.
#include "QevMaster.h"
#include "driver.h"

namespace qev {

Driver& TheDriver() {
    // Never destroyed: a host may end the process while the driver's threads still run.
    static Driver* driver = new Driver(plat::System());
    return *driver;
}

}  // namespace qev

extern "C" {

int32_t QEV_API WindowHandle(uint32_t hwnd) {
    return qev::TheDriver().WindowHandle(hwnd);
}
int32_t QEV_API PostRecebido(void) {
    return qev::TheDriver().PostRecebido();
}
int32_t QEV_API OpenDevice(int32_t master) {
    return qev::TheDriver().OpenDevice(master);
}
int32_t QEV_API SetNumSlaves(int32_t slaves) {
    return qev::TheDriver().SetNumSlaves(slaves);
}
int32_t QEV_API CloseDevice(void) {
    return qev::TheDriver().CloseDevice();
}

int32_t QEV_API ConfiguraSlave(int32_t modo_sl, int32_t bo) {
    return qev::TheDriver().ConfiguraSlave(modo_sl, bo);
}
int32_t QEV_API ConfigConcentradorQev(int32_t sl, int32_t bo, int32_t modo, int32_t tipo) {
    return qev::TheDriver().ConfigConcentradorQev(sl, bo, modo, tipo);
}
int32_t QEV_API AutorizacaAbastecimento(int32_t sl, int32_t bo, int32_t bi) {
    return qev::TheDriver().AutorizacaAbastecimento(sl, bo, bi);
}
int32_t QEV_API ProgramaPrePago(int32_t sl, int32_t bo, int32_t bi, int32_t volume, int32_t tipo) {
    return qev::TheDriver().ProgramaPrePago(sl, bo, bi, volume, tipo);
}
int32_t QEV_API TravaBomba(int32_t sl, int32_t bo) {
    return qev::TheDriver().TravaBomba(sl, bo);
}
int32_t QEV_API DesTravaBomba(int32_t sl, int32_t bo) {
    return qev::TheDriver().DesTravaBomba(sl, bo);
}
int32_t QEV_API SolicitaVersaoSlave(int32_t sl) {
    return qev::TheDriver().SolicitaVersaoSlave(sl);
}
int32_t QEV_API TrocaPreco(int32_t sl, int32_t bo, int32_t bi, int32_t preco, int32_t tipo) {
    return qev::TheDriver().TrocaPreco(sl, bo, bi, preco, tipo);
}
int32_t QEV_API SolicitaUltimoAbastecimento(int32_t sl, int32_t bo, int32_t bi) {
    return qev::TheDriver().SolicitaUltimoAbastecimento(sl, bo, bi);
}
int32_t QEV_API SolicitaPrecoPorLitro(int32_t sl, int32_t bo, int32_t bi) {
    return qev::TheDriver().SolicitaPrecoPorLitro(sl, bo, bi);
}
int32_t QEV_API SolicitaTotalizador(int32_t sl, int32_t bo, int32_t bi) {
    return qev::TheDriver().SolicitaTotalizador(sl, bo, bi);
}
int32_t QEV_API ConfigTotalizador(int32_t sl, int32_t bo, int32_t bi, int32_t total) {
    return qev::TheDriver().ConfigTotalizador(sl, bo, bi, total);
}
int32_t QEV_API ObtemStatusBomba(int32_t sl, int32_t bo) {
    return qev::TheDriver().ObtemStatusBomba(sl, bo);
}
int32_t QEV_API CmdEspecial(int32_t sl, int32_t bo, int32_t bi, int32_t codigo, int32_t valor,
                            int32_t valor2, int32_t valor3) {
    return qev::TheDriver().CmdEspecial(sl, bo, bi, codigo, valor, valor2, valor3);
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
