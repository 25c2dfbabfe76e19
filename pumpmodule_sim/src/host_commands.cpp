// The command exports of the simulator build: range tests, one log line, one frame handed to
// ThreadMain. The tag, table, flash and special functions are not offered here.
#include <string>

#include "driver_sim.h"
#include "export_rules.h"

namespace vormicsim {

using vormic::Baixo;
using vormic::Codigo;
using vormic::ComandoBoBi;
using vormic::ConfereBoBi;
using vormic::JexBoBi;
using vormic::kMaxValor;
using vormic::Retorno;

namespace {

// Every refused export writes its own name followed by one fixed text, so only the name tells
// their log lines apart.
std::string NaoSuportada(const char* nome) {
    return std::string(nome) + " - FUN\xC7\xC3O N\xC3O SUPORTADA PELA DLL DO SIMULADOR";
}

}  // namespace

// The refusal comes before any range or thread test: the code is the same whether the driver is
// open or closed, and no argument is read, a null tag included.
int32_t Driver::SalvaTag(int32_t, const VormicTagChar*, int32_t, int32_t, int32_t) {
    Log(NaoSuportada("SalvaTag"));
    return Codigo(Retorno::NaoSuportada);
}

int32_t Driver::TestaTag(int32_t, const VormicTagChar*, int32_t) {
    Log(NaoSuportada("TestaTag"));
    return Codigo(Retorno::NaoSuportada);
}

int32_t Driver::ProcuraTag(int32_t, const VormicTagChar*) {
    Log(NaoSuportada("ProcuraTag"));
    return Codigo(Retorno::NaoSuportada);
}

int32_t Driver::ObtemNumAbastOff(int32_t) {
    Log(NaoSuportada("ObtemNumAbastOff"));
    return Codigo(Retorno::NaoSuportada);
}

int32_t Driver::LimpaAbastFlash(int32_t) {
    Log(NaoSuportada("LimpaAbastFlash"));
    return Codigo(Retorno::NaoSuportada);
}

int32_t Driver::ArmazenaCrcTab(int32_t, int32_t) {
    Log(NaoSuportada("ArmazenaCrcTab"));
    return Codigo(Retorno::NaoSuportada);
}

int32_t Driver::ObtemAbastFlash(int32_t, int32_t) {
    Log(NaoSuportada("ObtemAbastFlash"));
    return Codigo(Retorno::NaoSuportada);
}

int32_t Driver::ApagaTabFrentista(int32_t) {
    Log(NaoSuportada("ApagaTabFrentista"));
    return Codigo(Retorno::NaoSuportada);
}

// This one writes its own fixed line rather than going through NaoSuportada, yet returns the same
// code as the exports above.
int32_t Driver::AlteraFlagTag(int32_t, int32_t, int32_t) {
    Log("CMD ALTERA FLAG TAG - N\xC3O IMPLMENTADO");
    return Codigo(Retorno::NaoSuportada);
}

// Like AlteraFlagTag, it writes a fixed line rather than the NaoSuportada one.
int32_t Driver::CmdEspecial(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    Log("CMD ESPECIAL\t\t\t\t\t\t  - N\xC3O IMPLMENTADO");
    return Codigo(Retorno::NaoSuportada);
}

// This export and the five below share their steps through ComandoBoBi; each passes only its log
// label and its frame builder, so a change to their checks belongs there.
int32_t Driver::ObtemUltimoVolume(int32_t m, int32_t p, int32_t n) {
    return ComandoBoBi(*this, m, p, n, "CMD OBTEM ULTIMO VOLUME             - JEX_BO_BI ",
                       jex::MontaFrameObtemUltimoVolume);
}

int32_t Driver::ObtemTotalizador(int32_t m, int32_t p, int32_t n) {
    return ComandoBoBi(*this, m, p, n, "CMD OBTEM TOTALIZADOR               - JEX_BO_BI ",
                       jex::MontaFrameObtemTotalizador);
}

int32_t Driver::ObtemPrecoPorLitro(int32_t m, int32_t p, int32_t n) {
    return ComandoBoBi(*this, m, p, n, "CMD OBTEM PRECO POR LITRO           - JEX_BO_BI ",
                       jex::MontaFrameObtemPrecoPorLitro);
}

int32_t Driver::AutorizaAbastecimento(int32_t m, int32_t p, int32_t n) {
    return ComandoBoBi(*this, m, p, n, "CMD AUTORIZA BOMBA                  - JEX_BO_BI ",
                       jex::MontaFrameAutoriza);
}

int32_t Driver::TravaBomba(int32_t m, int32_t p, int32_t n) {
    return ComandoBoBi(*this, m, p, n, "CMD TRAVA BOMBA                     - JEX_BO_BI ",
                       jex::MontaFrameTravaBomba);
}

int32_t Driver::DestravaBomba(int32_t m, int32_t p, int32_t n) {
    return ComandoBoBi(*this, m, p, n, "CMD DESTRAVA BOMBA                  - JEX_BO_BI ",
                       jex::MontaFrameDestravaBomba);
}

int32_t Driver::TrocaPrecoPorLitro(int32_t m32, int32_t p32, int32_t n32, int32_t preco,
                                   int32_t tipo32) {
    // The price is not passed through Baixo, so the range test below sees the whole int32 value;
    // only the address and the type are reduced.
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32), tipo = Baixo(tipo32);
    // The address is tested first, so a bad address is reported ahead of a bad type or price.
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    // A negative type or a price beyond the field would go out as a corrupt frame.
    if (tipo > 3 || tipo < 0 || preco < 0 || preco > kMaxValor)
        return Codigo(Retorno::TipoOuValorInvalido);
    // The thread test comes after every argument test: bad arguments get their own code even while
    // the driver is closed, and -8 only when they are sound.
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log("CMD TROCA PRECO POR LITRO           - JEX_BO_BI " + qev::Num(JexBoBi(m, p, n)) +
        " PRECO " + qev::Num(preco));
    jex::Frame f = {};
    // The builder fills the zeroed frame and returns its length; the export then returns
    // EnviaComandoThread's code, Ok or one of its two failures.
    const size_t size = jex::MontaFrameTrocaPreco(f, m, p, n, preco, tipo);
    return EnviaComandoThread(f, size);
}

int32_t Driver::SetaPrePago(int32_t m32, int32_t p32, int32_t n32, int32_t volume, int32_t tipo32) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32), tipo = Baixo(tipo32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    // The same rules as TrocaPrecoPorLitro, with the volume in the price's place: type 0-3, and a
    // value from 0 to kMaxValor.
    if (tipo > 3 || tipo < 0 || volume < 0 || volume > kMaxValor)
        return Codigo(Retorno::TipoOuValorInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log("CMD PROGRAMA PRE PAGO               - JEX_BO_BI " + qev::Num(JexBoBi(m, p, n)) + " VOL " +
        qev::Num(volume));
    jex::Frame f = {};
    const size_t size = jex::MontaFramePrePago(f, m, p, n, volume, tipo);
    return EnviaComandoThread(f, size);
}

int32_t Driver::ObtemStatusBomba(int32_t m32, int32_t p32) {
    const int m = Baixo(m32), p = Baixo(p32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    // Pump 0 asks for the whole module; a negative pump would not be a digit in the frame.
    if (p > jex::kMaxBomba || p < 0) return Codigo(Retorno::BombaInvalida);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    // The logged address has 0 as its nozzle digit: module 2 and pump 3 log 230, and pump 0 logs
    // 200.
    Log("CMD OBTEM STATUS BOMBA              - JEX_BO_BI " + qev::Num(m * 100 + p * 10));
    jex::Frame f = {};
    const size_t size = jex::MontaFrameObtemStatusBomba(f, m, p);
    return EnviaComandoThread(f, size);
}

int32_t Driver::ConfiguraJex(int32_t m32, int32_t bombas32, int32_t tipo32, int32_t modo32) {
    const int m = Baixo(m32), bombas = Baixo(bombas32), tipo = Baixo(tipo32), modo = Baixo(modo32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    // The count goes out as the byte passed: 1-4 or '1'-'4'. Anything else (0 among them,
    // which would cut the datagram) is refused.
    const bool numero = jex::BombaValida(bombas);
    // Two forms of the count pass: 3 and '3' (51) are both accepted and go out unchanged, while 0,
    // 5 and '5' are refused.
    const bool caractere = bombas >= '1' && bombas <= '0' + jex::kMaxBomba;
    if (!numero && !caractere) return Codigo(Retorno::BombaInvalida);
    // Types 1-11; the character is taken from the type only once it is in range, since the
    // character of a large byte wraps round into '1'-'B'.
    if (tipo < 1 || tipo > 11) return Codigo(Retorno::ArgumentoInvalido);
    const uint8_t carac_tipo = jex::NumParaCarac(tipo);
    // The mode is tested only after the type's character is taken, and it goes out and into the
    // log as the character of 10, 11 or 12.
    if (modo < 10 || modo > 12) return Codigo(Retorno::ArgumentoInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log("CMD CONFIGURA JEX                   JEX_BO_BI " + qev::Num(m * 100) + " - NUM_BO: " +
        qev::Num(bombas) + " - TIPO_BO: " + jex::kVormicSim.NomeTipoBomba(carac_tipo) +
        " - MODO_OP: " + std::string(1, static_cast<char>(jex::NumParaCarac(modo))));
    jex::Frame f = {};
    const size_t size =
        jex::MontaFrameConfiguraJex(f, m, bombas, modo, carac_tipo, jex::kVormicSim);
    // True makes EnviaComandoThread give the frame destination 1 in BUF_CMD and arm AGUARDA_ACK
    // and AGUARDA_ACK_CMD for the frame's module.
    return EnviaComandoThread(f, size, true);
}

int32_t Driver::ObtemConfiguracaoJex(int32_t m32) {
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    // The module goes into the line as its raw byte.
    Log("CMD OBTEM CONFIGURACAO JEX          - JEX " +
        std::string(1, static_cast<char>(m32 & 0xFF)));
    jex::Frame f = {};
    // The frame is built from the reduced module m, even though the log shows the raw byte of m32.
    const size_t size = jex::MontaFrameObtemConfiguracaoJex(f, m);
    return EnviaComandoThread(f, size);
}

int32_t Driver::ObtemAbastecimento(int32_t flag32) {
    const int flag = Baixo(flag32);
    // The flag goes into every poll as '0' + flag: only 0-9 keep it a digit.
    if (flag < 0 || flag > 9) return Codigo(Retorno::FlagInvalida);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log("CMD OBTEM ABASTECIMENTOS JEX       - FLAG " +
        std::string(1, static_cast<char>(flag32 & 0xFF)));
    // No frame is sent: the flag is stored only after both tests pass, so a refused call, or one
    // made while the driver is closed, leaves the previous flag in the polls that follow.
    FLAG_OBTEM_ABAST.store(static_cast<uint8_t>(flag));
    return Codigo(Retorno::Ok);
}

}  // namespace vormicsim
