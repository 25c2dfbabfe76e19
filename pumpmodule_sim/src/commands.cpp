// Placeholder until the command exports land: every command is refused.
#include "driver.h"

namespace vormicsim {

// Returns -7 whatever the arguments, with no log line, no range test and no frame handed to
// ThreadMain; the tag pointer is never read, so a null one gets the same answer.
int32_t Driver::SalvaTag(int32_t, const VormicTagChar*, int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::TestaTag(int32_t, const VormicTagChar*, int32_t) {
    return -7;
}
int32_t Driver::ProcuraTag(int32_t, const VormicTagChar*) {
    return -7;
}
int32_t Driver::ObtemUltimoVolume(int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::ObtemTotalizador(int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::ObtemPrecoPorLitro(int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::TrocaPrecoPorLitro(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::SetaPrePago(int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -7;
}
// Like every export in this file, it answers -7 whether or not OpenDevice has run, since nothing
// here looks at the thread or the link.
int32_t Driver::AutorizaAbastecimento(int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::TravaBomba(int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::DestravaBomba(int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::ObtemStatusBomba(int32_t, int32_t) {
    return -7;
}
int32_t Driver::ObtemNumAbastOff(int32_t) {
    return -7;
}
int32_t Driver::LimpaAbastFlash(int32_t) {
    return -7;
}
int32_t Driver::ArmazenaCrcTab(int32_t, int32_t) {
    return -7;
}
int32_t Driver::ObtemAbastFlash(int32_t, int32_t) {
    return -7;
}
int32_t Driver::ApagaTabFrentista(int32_t) {
    return -7;
}
// No acknowledgement wait is armed: EsperaAck keeps whatever state it had.
int32_t Driver::ConfiguraJex(int32_t, int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::ObtemConfiguracaoJex(int32_t) {
    return -7;
}
// FLAG_OBTEM_ABAST is left as it was for any flag passed.
int32_t Driver::ObtemAbastecimento(int32_t) {
    return -7;
}
// All seven arguments are ignored, as are those of AlteraFlagTag below.
int32_t Driver::CmdEspecial(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -7;
}
int32_t Driver::AlteraFlagTag(int32_t, int32_t, int32_t) {
    return -7;
}

}  // namespace vormicsim
