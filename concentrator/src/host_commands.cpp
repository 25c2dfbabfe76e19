// The command exports: check, log, build the frame, hand it to the polling thread.
#include <string>

#include "common/qev_frames.h"
#include "driver.h"

namespace qev {

namespace {

// The accepted ranges are slave 1–4, pump 1–16 and nozzle 1–4.
bool Slave(int sl) {
    return sl >= 1 && sl <= 4;
}
bool Bomba(int bo) {
    return bo >= 1 && bo <= 16;
}
bool Bico(int bi) {
    return bi >= 1 && bi <= 4;
}
char Carac(int bo) {
    return NumParaCarac(bo);
}
char N(int bi) {
    // The nozzle as its digit character, '1' to '4' for valid input.
    return static_cast<char>('0' + bi);
}
int SlBoBi(int sl, int bo, int bi = 0) {
    // E.g. slave 3, pump 12 gives 3120; pump-only commands leave the nozzle at 0.
    return sl * 1000 + bo * 10 + bi;
}

// The range tests of slave, pump and nozzle in that order: 0, or the refusal code.
int Endereco(int sl, int bo) {
    // The first failing test decides the code: (0, 20, 9) gives −1, and (1, 20, 9) gives −2.
    if (!Slave(sl)) return -1;
    if (!Bomba(bo)) return -2;
    return 0;
}
int Endereco(int sl, int bo, int bi) {
    if (const int e = Endereco(sl, bo)) return e;
    return Bico(bi) ? 0 : -3;
}

// A value that its request field can carry as it stands: not negative, at most `digits`.
bool CabeNoCampo(long long v, int digits) {
    // The limit is 10^digits, so with 6 digits 999999 fits, while 1000000 and any negative value
    // do not.
    long long limite = 1;
    for (int i = 0; i < digits; ++i) limite *= 10;
    return v >= 0 && v < limite;
}

}  // namespace

// On refusal the value is logged with "Retorno: -5", and each caller then returns −5.
bool Driver::ValorCabe(long long valor, int digitos, const char* comando, int sl_bo_bi,
                       const char* rotulo) {
    if (CabeNoCampo(valor, digitos)) return true;
    Log(std::string(comando) + " - VALOR FORA DO CAMPO SL_BO_BI " + Num(sl_bo_bi) + rotulo +
        Num(valor) + " Retorno: -5");
    return false;
}

bool Driver::ThreadParada() {
    // Taken under handles_lock because thread creation sets HThread and CloseDevice moves it out.
    std::lock_guard<std::mutex> hold(handles_lock);
    return !HThread;
}

// The frames are built on the stack; EnviaComandoThread hands over only accepted ones.
#define QEV_FRAME(call)                 \
    uint8_t frame[kTamanhoBufCmd] = {}; \
    const size_t tamanho = call;

// The low byte packs the slave in its low nibble and the mode in its high nibble; e.g. 0xB2 gives
// slave 2 and mode 0xB0.
int32_t Driver::ConfiguraSlave(int32_t modo_sl, int32_t bo_arg) {
    const uint8_t byte = static_cast<uint8_t>(modo_sl & 0xFF);
    const int sl = byte & 0x0F;
    const int bo = LowByte(bo_arg);
    if (!Slave(sl)) {
        Log("ERRO CONFIGURA_QEV_SLAVE_PARAMETRO_NUM_SL_RETORNO: -1");
        return -1;
    }
    if (!Bomba(bo)) {
        Log("ERRO CONFIGURA_QEV_SLAVE_PARAMETRO_NUM_BO_RETORNO: -2");
        return -2;
    }
    uint8_t modo = byte & 0xF0;
    if (modo < 0xA0 || modo > 0xC0) {
        Log("CofiguraSlave - ERRO CONFIGURA_QEV_SLAVE_PARAMETRO_MODO_OPERACAO_SLAVE - "
            "Permanece Config Anterior");
        // A mode outside 0xA0–0xC0 is not refused: the frame then carries 0 | 1 = 0x01.
        modo = 0;
    }
    if (ThreadParada()) {
        Log("ConfiguraSlave - HTHREAD = INVALID_HANDLE_VALUE - Retorno -7");
        return -7;
    }
    Log("CMD CONFIGURA QEVSLAVE           SL_BO_BI " + Num(SlBoBi(sl, bo)));
    QEV_FRAME(MontaConfiguraSlave(frame, sizeof frame, bo, static_cast<uint8_t>(modo | 1), sl));
    const int32_t r = EnviaComandoThread(sl, frame, tamanho);
    // The fuelling message type goes back to '1' only when the command was handed over.
    if (r == 1) polling.DefineTipoMsgAbast('1');
    return r;
}

int32_t Driver::ConfigConcentradorQev(int32_t sl_arg, int32_t bo_arg, int32_t modo_arg,
                                      int32_t tipo_arg) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg), modo = LowByte(modo_arg);
    const int tipo = LowByte(tipo_arg);
    if (!Slave(sl)) {
        Log("CofigConcentradorQev - ERRO CONFIG CONCENTRADOR QEV - PARAMETRO NUMERO SL RETORNO: "
            "-1");
        return -1;
    }
    if (!Bomba(bo)) {
        Log("CofigConcentradorQev - ERRO CONFIG CONCENTRADOR QEV - PARAMETRO NUMERO BO RETORNO: "
            "-2");
        return -2;
    }
    // An out-of-range mode is only logged; it still goes into the frame.
    if (modo < 10 || modo > 12) {
        Log("CofigConcentradorQev - ERRO CONFIG_CONCENTRADOR_QEV PARAMETRO MODO_OPERACAO - "
            "Permanece Config Anterior");
    }
    if (tipo < 1 || tipo > 2) {
        Log("CofigConcentradorQev - ERRO CONFIG CONCENTRADOR QEV - PARAMETRO TIPO_MSG_ABAST "
            "RETORNO: -6");
        return -6;
    }
    // The type is set before the thread test, so it holds even when −7 is returned.
    polling.DefineTipoMsgAbast(static_cast<uint8_t>('0' + tipo));
    if (ThreadParada()) {
        Log("CofigConcentradorQev - HTHREAD = INVALID_HANDLE_VALUE - RETORNO: -7");
        return -7;
    }
    // The mode as one raw character: a mode 0 ends the line there.
    Log(AteZero("CMD CONFIG CONCENTRADOR QEV          SL_BO_BI " + Num(SlBoBi(sl, bo)) +
                " Modo Oprea\xE7\xE3o: " + std::string(1, static_cast<char>(modo)) +
                " Tipo Msg Abast: " + std::string(1, static_cast<char>(tipo))));
    // E.g. mode 11 gives 177 (0xB1), and mode 20 gives 321 & 0xFF (0x41).
    const uint8_t byte_modo = static_cast<uint8_t>((modo * 16 + 1) & 0xFF);
    QEV_FRAME(MontaConfiguraSlave(frame, sizeof frame, bo, byte_modo, sl));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::AutorizacaAbastecimento(int32_t sl_arg, int32_t bo_arg, int32_t bi_arg) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg), bi = LowByte(bi_arg);
    // Each command checks its address, then the thread, then logs, builds its frame and returns
    // what EnviaComandoThread returns.
    if (const int e = Endereco(sl, bo, bi)) return e;
    if (ThreadParada()) return -7;
    Log("CMD AUTORIZA ABASTECIMENTO       SL_BO_BI " + Num(SlBoBi(sl, bo, bi)));
    QEV_FRAME(MontaAutorizaAbastecimento(frame, sizeof frame, Carac(bo), N(bi)));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::ProgramaPrePago(int32_t sl_arg, int32_t bo_arg, int32_t bi_arg, int32_t volume,
                                int32_t tipo_arg) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg), bi = LowByte(bi_arg);
    const int tipo = LowByte(tipo_arg);
    if (const int e = Endereco(sl, bo, bi)) return e;
    // The type must be 1–3; it is checked after the address and before the volume.
    if (tipo < 1 || tipo > 3) return -4;
    // The volume must fit six digits, 0 to 999999, or −5 is returned.
    if (!ValorCabe(volume, 6, "ERRO PROGRAMA PRE PAGO", SlBoBi(sl, bo, bi), " VOL ")) return -5;
    if (ThreadParada()) return -7;
    Log("CMD PROGRAMA PRE PAGO            SL_BO_BI " + Num(SlBoBi(sl, bo, bi)) + " VOL " +
        Num(volume));
    QEV_FRAME(MontaProgramaPrePago(frame, sizeof frame, Carac(bo), N(bi), volume, tipo));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::TravaBomba(int32_t sl_arg, int32_t bo_arg) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg);
    if (const int e = Endereco(sl, bo)) return e;
    if (ThreadParada()) return -7;
    Log("CMD TRAVA BOMBA                  SL_BO_BI " + Num(SlBoBi(sl, bo)));
    // The last argument is false here for lock and true in DesTravaBomba for unlock.
    QEV_FRAME(MontaTravaBomba(frame, sizeof frame, Carac(bo), false));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::DesTravaBomba(int32_t sl_arg, int32_t bo_arg) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg);
    if (const int e = Endereco(sl, bo)) return e;
    if (ThreadParada()) return -7;
    Log("CMD DESTRAVA BOMBA               SL_BO_BI " + Num(SlBoBi(sl, bo)));
    QEV_FRAME(MontaTravaBomba(frame, sizeof frame, Carac(bo), true));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::SolicitaVersaoSlave(int32_t sl_arg) {
    const int sl = LowByte(sl_arg);
    if (!Slave(sl)) return -1;
    if (ThreadParada()) return -7;
    // Only the slave is logged, e.g. 3 gives 3000; the version frame carries no pump.
    Log("CMD VERSAO                       SL_BO_BI " + Num(sl * 1000));
    QEV_FRAME(MontaVersao(frame, sizeof frame));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::TrocaPreco(int32_t sl_arg, int32_t bo_arg, int32_t bi_arg, int32_t preco,
                           int32_t tipo_arg) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg), bi = LowByte(bi_arg);
    const int tipo = LowByte(tipo_arg);
    if (const int e = Endereco(sl, bo, bi)) return e;
    if (tipo < 1 || tipo > 3) return -4;
    if (!ValorCabe(preco, 6, "ERRO TROCA PRECO", SlBoBi(sl, bo, bi), " PRECO ")) return -5;
    if (ThreadParada()) return -7;
    Log("CMD TROCA PRECO                  SL_BO_BI " + Num(SlBoBi(sl, bo, bi)) + " PRECO " +
        Num(preco));
    QEV_FRAME(MontaTrocaPreco(frame, sizeof frame, Carac(bo), N(bi), preco, tipo));
    return EnviaComandoThread(sl, frame, tamanho);
}

// The requests that take slave, pump and nozzle and nothing else.
#define QEV_PEDIDO_BICO(Export, Texto, Monta)                                       \
    int32_t Driver::Export(int32_t sl_arg, int32_t bo_arg, int32_t bi_arg) {        \
        const int sl = LowByte(sl_arg), bo = LowByte(bo_arg), bi = LowByte(bi_arg); \
        if (const int e = Endereco(sl, bo, bi)) return e;                           \
        if (ThreadParada()) return -7;                                              \
        Log(Texto + Num(SlBoBi(sl, bo, bi)));                                       \
        QEV_FRAME(Monta(frame, sizeof frame, Carac(bo), N(bi)));                    \
        return EnviaComandoThread(sl, frame, tamanho);                              \
    }
// Each expands to a three-argument export returning −1, −2 or −3 for the address and −7 for a
// stopped thread.
QEV_PEDIDO_BICO(SolicitaUltimoAbastecimento, "CMD ULTIMO VOLUME         SL_BO_BI ",
                MontaUltimoVolume)
QEV_PEDIDO_BICO(SolicitaPrecoPorLitro, "CMD OBTEM PRECO                  SL_BO_BI ",
                MontaObtemPreco)
QEV_PEDIDO_BICO(SolicitaTotalizador, "CMD SOLICITA TOTALIZADOR         SL_BO_BI ",
                MontaSolicitaTotalizador)
#undef QEV_PEDIDO_BICO

int32_t Driver::ConfigTotalizador(int32_t sl_arg, int32_t bo_arg, int32_t bi_arg, int32_t total) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg), bi = LowByte(bi_arg);
    if (const int e = Endereco(sl, bo, bi)) return e;
    // The total must fit eight digits, 0 to 99999999.
    if (!ValorCabe(total, 8, "ERRO CONFIGURA TOTALIZADOR MEC", SlBoBi(sl, bo, bi), " VOL ")) {
        return -5;
    }
    if (ThreadParada()) return -7;
    Log("CMD CONFIGURA TOTALIZADOR MEC    SL_BO_BI " + Num(SlBoBi(sl, bo, bi)) + " VOL " +
        Num(total));
    QEV_FRAME(MontaConfigTotalizador(frame, sizeof frame, Carac(bo), N(bi), total));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::ObtemStatusBomba(int32_t sl_arg, int32_t bo_arg) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg);
    if (!Slave(sl)) return -1;
    // Pump 0 passes this test, unlike in Endereco, and reaches Carac(0).
    if (bo < 0 || bo > 16) return -2;
    if (ThreadParada()) return -7;
    Log("CMD OBTEM STATUS BO         SL_BO_BI " + Num(SlBoBi(sl, bo)));
    QEV_FRAME(MontaObtemStatusBomba(frame, sizeof frame, Carac(bo)));
    return EnviaComandoThread(sl, frame, tamanho);
}

int32_t Driver::CmdEspecial(int32_t sl_arg, int32_t bo_arg, int32_t bi_arg, int32_t codigo,
                            int32_t valor, int32_t valor2, int32_t valor3) {
    const int sl = LowByte(sl_arg), bo = LowByte(bo_arg), bi = LowByte(bi_arg);
    if (const int e = Endereco(sl, bo, bi)) return e;
    // Here a stopped thread gives −6, and `valor` outside 0–3 gives −7.
    if (ThreadParada()) return -6;
    if (valor < 0 || valor > 3) return -7;
    const std::string valores =
        " LPARAM: " + Num(valor) + " LPARAM2: " + Num(valor2) + " LPARAM3: " + Num(valor3);
    // Codes other than 1 and 2 are logged and answered with −8 before any frame is built.
    if (codigo != 1 && codigo != 2) {
        Log("CMD ESPECIAL         SL_BO_BI " + Num(SlBoBi(sl, bo, bi)) +
            " NAO_IMPLEMENTADO COD:" + Num(codigo) + valores + " Retorno: -8");
        return -8;
    }
    Log("CMD ESPECIAL         SL_BO_BI " + Num(SlBoBi(sl, bo, bi)) + " COD:" + Num(codigo) +
        valores);
    // Code 1's frame carries the pump and `valor`, and code 2's carries neither; valor2 and valor3
    // are only logged.
    QEV_FRAME(codigo == 1 ? MontaEspecial1(frame, sizeof frame, Carac(bo), valor)
                          : MontaEspecial2(frame, sizeof frame));
    return EnviaComandoThread(sl, frame, tamanho);
}

#undef QEV_FRAME

}  // namespace qev
