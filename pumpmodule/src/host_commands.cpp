// The command exports: range tests in a fixed order (the first failing one decides), one log
// line, one frame handed to ThreadMain, or an answer from the nozzle cache. A refused export
// sends nothing. The simulator build offers no tags, tag tables, flash records or special
// commands, and its lines are its own.
#include <string>

#include "driver.h"
#include "export_rules.h"

namespace vormic {

using qev::Num;

namespace {

// Tag numbers fill four digits.
constexpr int32_t kMaxNumeroTag = 9999;
constexpr size_t kTamTag = 16;

// A byte that the module would read as the end of the frame, a control byte or a marker.
bool ByteReservado(uint8_t b) {
    return b == 0 || b == jex::STX || b == jex::ETX || b >= jex::MARCA_FIM;
}

// The module character of the tag lines: the argument's low byte as it is.
std::string Caractere(int32_t m) {
    return std::string(1, static_cast<char>(m & 0xFF));
}

// The tag as the frame carries it: at most 16 units, each as its low byte; the text up to the
// first zero goes into the log line.
struct Tag {
    char16_t unidades[kTamTag] = {};
    size_t tamanho = 0;  // units before the first zero, at most 16
    bool Hexadecimal() const {
        if (tamanho != kTamTag) return false;
        for (char16_t c : unidades) {
            const bool digito =
                (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
            if (!digito) return false;
        }
        return true;
    }
    std::u16string_view Vista() const { return {unidades, kTamTag}; }
    std::string Texto() const {
        std::string s;
        for (size_t i = 0; i < tamanho; ++i) {
            const auto b = static_cast<char>(unidades[i] & 0xFF);
            if (b == 0) break;
            s += b;
        }
        return s;
    }
};

// Reads no unit past the 16th or past the first zero.
Tag LeTag(const VormicTagChar* tag) {
    Tag t;
    while (t.tamanho < kTamTag && tag[t.tamanho] != 0) {
        t.unidades[t.tamanho] = tag[t.tamanho];
        ++t.tamanho;
    }
    return t;
}

}  // namespace

bool Driver::ThreadAtiva() {
    std::lock_guard<std::mutex> hold(handles_lock);
    return hThread != nullptr;
}

bool Driver::Oferece(const char* exportacao) {
    if (perfil.usb) return true;
    Log(std::string(exportacao) + " - FUN\xC7\xC3O N\xC3O SUPORTADA PELA DLL DO SIMULADOR");
    return false;
}

namespace {

// A refusal of an argument that does not fit its frame field.
int32_t Recusa(Driver& d, const char* exportacao, const char* argumento, long long valor,
               Retorno retorno) {
    const int32_t codigo = Codigo(retorno);
    // The simulator build refuses without a line.
    if (!d.perfil.usb) return codigo;
    d.Log(std::string("*** ") + exportacao + " - ARGUMENTO_INVALIDO " + argumento + ": " +
          Num(valor) + " - RETORNO: " + Num(codigo));
    return codigo;
}

using BuilderModulo = size_t (*)(jex::Frame&, int);

// The exports of a whole module that only send their command.
int32_t ComandoModulo(Driver& d, int32_t m32, const char* linha, BuilderModulo monta) {
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!d.ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    d.Log(linha + Num(m * 100));
    jex::Frame f = {};
    const size_t tam = monta(f, m);
    return d.EnviaComandoThread(f, tam);
}

// A tag after the export's own tests: NULL, or not 16 hexadecimal digits, would send a cut
// or a marker-bearing frame.
int32_t RecusaTag(Driver& d, const char* exportacao, const std::string& texto) {
    d.Log(std::string("*** ") + exportacao + " - ARGUMENTO_INVALIDO TAG: " + texto +
          " - RETORNO: -6");
    return Codigo(Retorno::TagInvalida);
}
bool TagValida(Driver& d, const char* exportacao, const VormicTagChar* tag, Tag& out) {
    if (!tag) {
        RecusaTag(d, exportacao, "NULL");
        return false;
    }
    out = LeTag(tag);
    if (!out.Hexadecimal()) {
        RecusaTag(d, exportacao, out.Texto());
        return false;
    }
    return true;
}

}  // namespace

int32_t Driver::SalvaTag(int32_t m32, const VormicTagChar* tag, int32_t flag32, int32_t numero,
                         int32_t crc) {
    if (!Oferece("SalvaTag")) return Codigo(Retorno::NaoSuportada);
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    if (!tag) return RecusaTag(*this, "SalvaTag", "NULL");
    const Tag t = LeTag(tag);
    if (!jex::blConfereCrcTag(t.Vista(), static_cast<uint32_t>(crc)))
        return Codigo(Retorno::TagInvalida);
    if (!t.Hexadecimal()) return RecusaTag(*this, "SalvaTag", t.Texto());
    if (numero < 0 || numero > kMaxNumeroTag)
        return Recusa(*this, "SalvaTag", "NUMERO", numero, Retorno::ArgumentoInvalido);
    const auto flag = static_cast<uint8_t>(flag32 & 0xFF);
    if (ByteReservado(flag))
        return Recusa(*this, "SalvaTag", "FLAG", flag, Retorno::ArgumentoInvalido);
    Log("CMD_SALVA_TAGS                      - JEX " + Caractere(m32) + " TAG " + t.Texto());
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameSalvaTag(f, m, t.Vista(), flag, numero);
    return EnviaComandoThread(f, tam, true);
}

int32_t Driver::TestaTag(int32_t m32, const VormicTagChar* tag, int32_t numero) {
    if (!Oferece("TestaTag")) return Codigo(Retorno::NaoSuportada);
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Tag t;
    if (!TagValida(*this, "TestaTag", tag, t)) return Codigo(Retorno::TagInvalida);
    if (numero < 0 || numero > kMaxNumeroTag)
        return Recusa(*this, "TestaTag", "NUMERO", numero, Retorno::ArgumentoInvalido);
    Log("CMD_TESTA_TAG                       - JEX " + Caractere(m32) + " TAG " + t.Texto());
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameTestaTag(f, m, t.Vista(), numero);
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ProcuraTag(int32_t m32, const VormicTagChar* tag) {
    if (!Oferece("ProcuraTag")) return Codigo(Retorno::NaoSuportada);
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Tag t;
    if (!TagValida(*this, "ProcuraTag", tag, t)) return Codigo(Retorno::TagInvalida);
    Log("CMD_PROCURA_TAG                     - JEX " + Caractere(m32) + " TAG " + t.Texto());
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameProcuraTag(f, m, t.Vista());
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ObtemUltimoVolume(int32_t m, int32_t p, int32_t n) {
    return ComandoBoBi(*this, m, p, n,
                       perfil.Texto("CMD_OBTEM_ULTIMO_VOLUME             - JEX_BO_BI ",
                                    "CMD OBTEM ULTIMO VOLUME             - JEX_BO_BI "),
                       jex::MontaFrameObtemUltimoVolume);
}

int32_t Driver::ObtemTotalizador(int32_t m32, int32_t p32, int32_t n32) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log(perfil.Texto("CMD_OBTEM_TOTALIZADOR               - JEX_BO_BI ",
                     "CMD OBTEM TOTALIZADOR               - JEX_BO_BI ") +
        Num(JexBoBi(m, p, n)));
    // The first request after the open goes to the module; later ones may come from the cache
    // once a request went out (ComandoSai).
    if (perfil.usb && bicos.Bico(m, p, n).TOT_EM_CACHE != 0 && ObtemDadosBicoIni(m, p, n, 1))
        return Codigo(Retorno::Ok);
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameObtemTotalizador(f, m, p, n);
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ObtemPrecoPorLitro(int32_t m32, int32_t p32, int32_t n32) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log(perfil.Texto("CMD_OBTEM_PRECO_POR_LITRO           - JEX_BO_BI ",
                     "CMD OBTEM PRECO POR LITRO           - JEX_BO_BI ") +
        Num(JexBoBi(m, p, n)));
    if (perfil.usb) {
        bicos.PrecoPedido(m, p, n);
        if (bicos.Bico(m, p, n).PPL_EM_CACHE != 0 && ObtemDadosBicoIni(m, p, n, 0))
            return Codigo(Retorno::Ok);
    }
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameObtemPrecoPorLitro(f, m, p, n);
    return EnviaComandoThread(f, tam);
}

namespace {
// The type of a price or a prepaid volume (0-3; above is the module's -4, negative would not
// be a digit) and the value's six digits: 0 when both fit.
int32_t ConfereValorTipo(Driver& d, const char* exportacao, const char* nome, int32_t valor,
                         int tipo) {
    if (tipo > 3) return Codigo(Retorno::TipoOuValorInvalido);
    if (tipo < 0) return Recusa(d, exportacao, "TIPO", tipo, Retorno::TipoOuValorInvalido);
    if (valor < 0 || valor > kMaxValor)
        return Recusa(d, exportacao, nome, valor, Retorno::TipoOuValorInvalido);
    return 0;
}
}  // namespace

int32_t Driver::TrocaPrecoPorLitro(int32_t m32, int32_t p32, int32_t n32, int32_t preco,
                                   int32_t tipo32) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32), tipo = Baixo(tipo32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    if (const int32_t r = ConfereValorTipo(*this, "TrocaPrecoPorLitro", "PRECO", preco, tipo))
        return r;
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log(perfil.Texto("CMD_TROCA_PRECO_POR_LITRO           - JEX_BO_BI ",
                     "CMD TROCA PRECO POR LITRO           - JEX_BO_BI ") +
        Num(JexBoBi(m, p, n)) + " PRECO " + Num(preco));
    if (perfil.usb) {
        IncluiTrocaPrecoFila(m, p, n, preco, tipo);
        bicos.TrocaPedida(m, p, n, preco, tipo);
        return Codigo(Retorno::Ok);
    }
    // No price queue: the change goes out at once.
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameTrocaPreco(f, m, p, n, preco, tipo);
    return EnviaComandoThread(f, tam);
}

int32_t Driver::SetaPrePago(int32_t m32, int32_t p32, int32_t n32, int32_t volume, int32_t tipo32) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32), tipo = Baixo(tipo32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    if (const int32_t r = ConfereValorTipo(*this, "SetaPrePago", "VOLUME", volume, tipo)) return r;
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log(perfil.Texto("CMD_PROGRAMA_PRE_PAGO               - JEX_BO_BI ",
                     "CMD PROGRAMA PRE PAGO               - JEX_BO_BI ") +
        Num(JexBoBi(m, p, n)) + " VOL " + Num(volume));
    jex::Frame f = {};
    const size_t tam = jex::MontaFramePrePago(f, m, p, n, volume, tipo);
    return EnviaComandoThread(f, tam);
}

namespace {
// AutorizaAbastecimento and DestravaBomba: a status query for the pump, marked so that the
// analysis sends the unlock when the pump reports status 8.
int32_t PedeDestrava(Driver& d, int32_t m32, int32_t p32, int32_t n32, const char* linha) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    if (!d.ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    d.Log(linha + Num(JexBoBi(m, p, n)));
    if (d.bicos.DestravaPedida(m, p, n)) return Codigo(Retorno::Ok);
    d.Log("CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI " + Num(m * 100 + p * 10));
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameObtemStatusBomba(f, m, p);
    const int32_t r = d.EnviaComandoThread(f, tam);
    // A query that never went out leaves no mark to undo a later lock.
    if (r != 1) d.bicos.DestravaNaoSaiu(m, p, n);
    return r;
}
}  // namespace

// The simulator build sends the command itself: it has no nozzle table to keep the mark.
int32_t Driver::AutorizaAbastecimento(int32_t m, int32_t p, int32_t n) {
    if (!perfil.usb) {
        return ComandoBoBi(*this, m, p, n, "CMD AUTORIZA BOMBA                  - JEX_BO_BI ",
                           jex::MontaFrameAutoriza);
    }
    return PedeDestrava(*this, m, p, n, "CMD_AUTORIZA_BOMBA                  - JEX_BO_BI ");
}

int32_t Driver::DestravaBomba(int32_t m, int32_t p, int32_t n) {
    if (!perfil.usb) {
        return ComandoBoBi(*this, m, p, n, "CMD DESTRAVA BOMBA                  - JEX_BO_BI ",
                           jex::MontaFrameDestravaBomba);
    }
    return PedeDestrava(*this, m, p, n, "CMD_DESTRAVA_BOMBA                  - JEX_BO_BI ");
}

int32_t Driver::TravaBomba(int32_t m32, int32_t p32, int32_t n32) {
    const int m = Baixo(m32), p = Baixo(p32), n = Baixo(n32);
    if (const Retorno r = ConfereBoBi(m, p, n); r != Retorno::Ok) return Codigo(r);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log(perfil.Texto("CMD_TRAVA_BOMBA                     - JEX_BO_BI ",
                     "CMD TRAVA BOMBA                     - JEX_BO_BI ") +
        Num(JexBoBi(m, p, n)));
    // An unlock still pending for the pump would undo the lock at its next status 8.
    if (perfil.usb) bicos.BombaTravada(m, p);
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameTravaBomba(f, m, p, n);
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ObtemStatusBomba(int32_t m32, int32_t p32) {
    const int m = Baixo(m32), p = Baixo(p32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    // Pump 0 asks for the whole module.
    if (p < 0 || p > jex::kMaxBomba) return Codigo(Retorno::BombaInvalida);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log(perfil.Texto("CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI ",
                     "CMD OBTEM STATUS BOMBA              - JEX_BO_BI ") +
        Num(m * 100 + p * 10));
    if (perfil.usb && p != 0 && bicos.Bico(m, p, 1).STATUS_EM_CACHE != 0 &&
        ObtemDadosBicoIni(m, p, 1, 2))
        return Codigo(Retorno::Ok);
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameObtemStatusBomba(f, m, p);
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ObtemNumAbastOff(int32_t m) {
    if (!Oferece("ObtemNumAbastOff")) return Codigo(Retorno::NaoSuportada);
    return ComandoModulo(*this, m, "CMD_OBTEM_NUMERO_ABAST_OFF          - JEX_BO_BI ",
                         jex::MontaFrameObtemNumAbastOff);
}

int32_t Driver::LimpaAbastFlash(int32_t m) {
    if (!Oferece("LimpaAbastFlash")) return Codigo(Retorno::NaoSuportada);
    return ComandoModulo(*this, m, "CMD_LIMPA_ABASTECIMENTOS_FLASH      - JEX_BO_BI ",
                         jex::MontaFrameLimpaAbastFlash);
}

int32_t Driver::ApagaTabFrentista(int32_t m) {
    if (!Oferece("ApagaTabFrentista")) return Codigo(Retorno::NaoSuportada);
    return ComandoModulo(*this, m, "CMD_APAGA_TAB_FRENT                 - JEX_BO_BI ",
                         jex::MontaFrameApagaTabFrentista);
}

int32_t Driver::ObtemConfiguracaoJex(int32_t m32) {
    if (perfil.usb) {
        return ComandoModulo(*this, m32, "CMD_OBTEM_CONFIGURACAO_JEX          - JEX_BO_BI ",
                             jex::MontaFrameObtemConfiguracaoJex);
    }
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    // The simulator build writes the module into the line as its raw byte.
    Log("CMD OBTEM CONFIGURACAO JEX          - JEX " + Caractere(m32));
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameObtemConfiguracaoJex(f, m);
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ArmazenaCrcTab(int32_t m32, int32_t crc) {
    if (!Oferece("ArmazenaCrcTab")) return Codigo(Retorno::NaoSuportada);
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log("CMD_ARMAZENA_CRC_TAB                - JEX_BO_BI " + Num(m * 100) + " CRC: " + Num(crc));
    // Every later poll carries the new CRC, whether or not the file kept it.
    if (!config.ArmazenaCrc(static_cast<uint32_t>(crc))) {
        Log("NAO_FOI_POSSIVEL_SALVAR_CRC_EM: " + config.ARQUIVO_INI());
    }
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameArmazenaCrcTab(f, m, static_cast<uint32_t>(crc));
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ObtemAbastFlash(int32_t m32, int32_t registro) {
    if (!Oferece("ObtemAbastFlash")) return Codigo(Retorno::NaoSuportada);
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    Log("CMD_OBTEM_ABAST_FLASH                - JEX_BO_BI " + Num(m * 100) + " NUM ABAST " +
        Num(registro));
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameObtemAbastFlash(f, m, registro);
    return EnviaComandoThread(f, tam);
}

int32_t Driver::ConfiguraJex(int32_t m32, int32_t bombas32, int32_t tipo32, int32_t modo32) {
    const int m = Baixo(m32), bombas = Baixo(bombas32), tipo = Baixo(tipo32), modo = Baixo(modo32);
    const jex::Variante& v = perfil.jex;
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    // A frame that carries the count as its raw byte takes 1-4 or '1'-'4'. Anything else (0
    // among them, which would cut the frame) is refused.
    const bool caractere =
        !v.configura_em_caracteres && bombas >= '1' && bombas <= '0' + jex::kMaxBomba;
    if (!jex::BombaValida(bombas) && !caractere) return Codigo(Retorno::BombaInvalida);
    // The character is taken from the type only once it is in range, since the character of
    // a large byte wraps round into '1'-'C'.
    if (tipo < 1 || tipo > v.tipos_bomba) return Codigo(Retorno::ArgumentoInvalido);
    if (modo < 10 || modo > 12) return Codigo(Retorno::ArgumentoInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    const uint8_t carac_tipo = jex::NumParaCarac(tipo);
    const uint8_t carac_modo = jex::NumParaCarac(modo);
    Log(perfil.Texto("CMD_CONFIGURA_JEX                   JEX_BO_BI ",
                     "CMD CONFIGURA JEX                   JEX_BO_BI ") +
        Num(m * 100) + " - NUM_BO: " + Num(bombas) + " - TIPO_BO: " + v.NomeTipoBomba(carac_tipo) +
        " - MODO_OP: " + std::string(1, static_cast<char>(carac_modo)));
    jex::Frame f = {};
    const size_t tam = jex::MontaFrameConfiguraJex(f, m, bombas, modo, carac_tipo, v);
    // The module may take its time to answer while it sets itself up: the loop mark forgives
    // that, on the time it already had.
    link->MarcaAjusteLoop(m, false);
    return EnviaComandoThread(f, tam, true);
}

int32_t Driver::ObtemAbastecimento(int32_t flag32) {
    if (!perfil.usb) {
        // The simulator build tests the flag first, as a signed byte, and writes it raw.
        const int flag = Baixo(flag32);
        if (flag < 0 || flag > 9) return Codigo(Retorno::FlagInvalida);
        if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
        Log("CMD OBTEM ABASTECIMENTOS JEX       - FLAG " + Caractere(flag32));
        config.DefineFlagAbastHost(static_cast<uint8_t>(flag));
        return Codigo(Retorno::Ok);
    }
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    const auto flag = static_cast<uint8_t>(flag32 & 0xFF);
    // Every poll carries '0' + the flag: only 0-9 keep it a digit.
    if (flag > 9) return Recusa(*this, "ObtemAbastecimento", "FLAG", flag, Retorno::FlagInvalida);
    Log(flag != 0 ? "CMD_OBTEM_ABASTECIMENTOS_JEX        - FLAG OBTEM_ABAST"
                  : "CMD_OBTEM_ABASTECIMENTOS_JEX        - FLAG NAO_OBTEM_ABAST");
    config.DefineFlagAbastHost(flag);
    return Codigo(Retorno::Ok);
}

int32_t Driver::CmdEspecial(int32_t m32, int32_t, int32_t, int32_t codigo, int32_t valor, int32_t,
                            int32_t) {
    if (!perfil.usb) {
        Log("CMD ESPECIAL\t\t\t\t\t\t  - N\xC3O IMPLMENTADO");
        return Codigo(Retorno::NaoSuportada);
    }
    const int m = Baixo(m32);
    if (!jex::ModuloValido(m)) return Codigo(Retorno::ModuloInvalido);
    if (!ThreadAtiva()) return Codigo(Retorno::DriverFechado);
    jex::Frame f = {};
    size_t tam = 0;
    switch (codigo) {
        case 1:
            Log("CMD_ESPECIAL_OBTEM_LOOP             - JEX_BO_BI " + Num(m * 100));
            tam = jex::MontaFrameEspecialObtemLoop(f, m);
            break;
        case 2:
            // Two digits: a shorter or longer text would cut or bend the frame.
            if (valor < 10 || valor > 99)
                return Recusa(*this, "CmdEspecial", "VALOR", valor, Retorno::ArgumentoInvalido);
            Log("CMD_ESPECIAL_SETA_LOOP              - JEX_BO_BI " + Num(m * 100));
            tam = jex::MontaFrameEspecialSetaLoop(f, m, valor);
            link->MarcaAjusteLoop(m, true);
            break;
        case 3: {
            const auto byte = static_cast<uint8_t>(valor & 0xFF);
            if (byte == 0 || byte >= jex::MARCA_FIM) {
                return Recusa(*this, "CmdEspecial", "VALOR", valor, Retorno::ArgumentoInvalido);
            }
            Log("CMD_ESPECIAL_INFO_HDW_LOOP_AUTO     - JEX_BO_BI " + Num(m * 100));
            tam = jex::MontaFrameEspecialInfoHdwLoop(f, m, byte);
            break;
        }
        default:
            Log("CODIGO_ESPECIAL_NAO_IDENTIFICADO    - JEX_BO_BI " + Num(m * 100) +
                " Codigo: " + Num(codigo));
            return Codigo(Retorno::ArgumentoInvalido);
    }
    return EnviaComandoThread(f, tam);
}

int32_t Driver::AlteraFlagTag(int32_t, int32_t, int32_t) {
    Log(perfil.Texto("CMD_ALTERA_FLAG_TAG \t\t\t\t  - N\xC3O IMPLMENTADO",
                     "CMD ALTERA FLAG TAG - N\xC3O IMPLMENTADO"));
    return Codigo(Retorno::NaoSuportada);
}

}  // namespace vormic
