// The readers of the codec: each build's number rule, the command reader paired with every
// builder, and the address ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "jex_codec.h"

namespace {

// Points at the string's own bytes, so the pointer is valid only while that string lives and
// unchanged; the readers below get the size separately, so embedded zero bytes are not lost.
const uint8_t* Bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// An answer 15 as received (STX through 0xF0) with `campos` from position 5.
std::string Resposta(const std::string& campos, const std::string& codigo = "15") {
    // The layout puts the two code characters at positions 3 and 4 and the fields from 5, with one
    // 0xF0 after them, so the frame is six bytes longer than `campos`; Resposta("12") has size 8
    // and its 0xF0 at 7.
    return "\x02"
           "1\xF6" +
           codigo + campos + "\xF0";
}

// ---- Number rules

// One field read by each build's rule: Vormic converts the text as strtol does, up to its first
// zero byte within 100 bytes; VormicSim takes only a field of digits (hexadecimal of either
// case) wholly inside the frame; the frame's own form takes upper-case hexadecimal only.
TEST(JexRegraNumero, EachBuildReadsAFieldByItsOwnRule) {
    // The last three members are the values expected from Vormic, VormicSim and the frame's own
    // form, with -1 where that rule refuses the field.
    struct Caso {
        const char* nome;
        std::string frame;
        jex::Campo campo;
        int base;
        long vormic, sim, digitos;
    };
    // The length argument keeps the embedded zero byte, which a plain literal would end at; the
    // field bytes are zero at 5 and '7' at 6 and 7, so Vormic sees a frame of five bytes and finds
    // nothing at 6.
    const std::string zero_antes =
        Resposta(std::string("\0"
                             "77",
                             3));
    // Here the zero byte sits at position 7, inside the field {5, 4}: Vormic stops there and reads
    // 12, while the whole-field rules see a non-digit and give -1.
    const std::string zero_dentro =
        Resposta(std::string("12\0"
                             "3",
                             4));
    const Caso casos[] = {
        {"digits", Resposta("0012345"), {5, 7}, 10, 12345, 12345, 12345},
        {"upper-case hex", Resposta("A3CB"), {5, 4}, 16, 0xA3CB, 0xA3CB, 0xA3CB},
        {"lower-case hex", Resposta("4aC"), {5, 3}, 16, 0x4AC, 0x4AC, -1},
        {"letter in a decimal field", Resposta("12A4"), {5, 4}, 10, 12, -1, -1},
        {"other character first", Resposta("x123"), {5, 4}, 10, 0, -1, -1},
        {"blank first", Resposta(" 123"), {5, 4}, 10, 123, -1, -1},
        {"sign", Resposta("-5"), {5, 2}, 10, -5, -1, -1},
        {"0x before hex digits", Resposta("0x1F"), {5, 4}, 16, 0x1F, -1, -1},
        {"empty field", Resposta("12"), {5, 0}, 10, 0, -1, -1},
        {"field past the frame's end", Resposta("12"), {6, 4}, 10, 2, -1, -1},
        {"field outside the frame", Resposta("12"), {20, 2}, 10, 0, -1, -1},
        {"zero byte before the field", zero_antes, {6, 2}, 10, 0, 77, 77},
        {"zero byte inside the field", zero_dentro, {5, 4}, 10, 12, -1, -1},
        {"field beyond 100 bytes", Resposta(std::string(100, '1')), {100, 3}, 10, 0, 111, 111},
        {"more than 20 characters", Resposta(std::string(20, '0') + "12"), {5, 22}, 10, 0, 12, 12},
        {"code not two digits", Resposta("", "1x"), {3, 2}, 10, 1, -1, -1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // The same bytes are read three ways; the reader built without a build argument applies
        // the frame's own form.
        const jex::LeitorResposta vormic(Bytes(c.frame), c.frame.size(), jex::kVormic);
        const jex::LeitorResposta sim(Bytes(c.frame), c.frame.size(), jex::kVormicSim);
        const jex::LeitorResposta digitos(Bytes(c.frame), c.frame.size());
        // Hexadecimal cases go through Hex and decimal ones through Numero, so one table covers
        // both readers.
        const auto le = [&](const jex::LeitorResposta& l) {
            return c.base == 16 ? l.Hex(c.campo) : l.Numero(c.campo);
        };
        EXPECT_EQ(le(vormic), c.vormic);
        EXPECT_EQ(le(sim), c.sim);
        EXPECT_EQ(le(digitos), c.digitos);
    }
    // The code field follows the same split: Vormic converts "1x" as far as the digit and gets 1,
    // VormicSim refuses it.
    const std::string r = Resposta("", "1x");
    EXPECT_EQ(jex::LeitorResposta(Bytes(r), r.size(), jex::kVormic).Codigo(), 1);
    EXPECT_EQ(jex::LeitorResposta(Bytes(r), r.size(), jex::kVormicSim).Codigo(), -1);
}

// Vormic sees the frame up to its first zero byte; VormicSim the whole size it is given.
TEST(JexRegraNumero, BytesAndTextsAsEachBuildSeesTheFrame) {
    // Positions 5 to 9 hold 0xF7, '1', a zero byte, '2' and 0xF0, so the frame is 10 bytes and its
    // first zero byte is at 7.
    const std::string f =
        Resposta(std::string("\xF7"
                             "1\0"
                             "2",
                             4));
    const jex::LeitorResposta vormic(Bytes(f), f.size(), jex::kVormic);
    const jex::LeitorResposta sim(Bytes(f), f.size(), jex::kVormicSim);
    // Vormic's length stops at the zero byte at 7; both readers give the same frame text, because
    // that text ends at the zero byte too.
    EXPECT_EQ(vormic.Tamanho(), 7u);
    EXPECT_EQ(vormic.TextoFrame(), sim.TextoFrame());
    EXPECT_EQ(sim.TextoFrame(), f.substr(0, 7));
    // Position 8 lies past Vormic's seven bytes, so it reads 0 there, while VormicSim still has
    // the '2'.
    EXPECT_EQ(vormic.Byte(8), 0);
    EXPECT_EQ(sim.Byte(8), '2');
    // TextoParcial keeps only the part of the field inside what the reader sees: two bytes for
    // Vormic, all four, zero byte included, for VormicSim.
    EXPECT_EQ(vormic.TextoParcial({5, 4}),
              "\xF7"
              "1");
    EXPECT_EQ(sim.TextoParcial({5, 4}), std::string("\xF7"
                                                    "1\0"
                                                    "2",
                                                    4));
    // Texto, unlike TextoParcial, gives nothing when the field does not fit wholly inside the
    // frame.
    EXPECT_EQ(vormic.Texto({5, 4}), "");
    // Only position 9 of {9, 3} is inside the 10 bytes; a field starting at 10 has no byte inside.
    EXPECT_EQ(sim.TextoParcial({9, 3}), "\xF0");
    EXPECT_EQ(sim.TextoParcial({10, 3}), "");
}

// ---- Commands: what every builder writes, the command reader gives back

struct Leitura {
    // A field and the exact bytes the command reader must return for it.
    jex::Campo campo;
    std::string texto;
};

// monta fills the frame and returns its length; modulo and codigo are what the reader must report
// for it.
struct CasoPar {
    const char* nome;
    size_t (*monta)(jex::Frame&);
    int modulo;
    int codigo;
    std::vector<Leitura> campos;
};

// Wraps a marker byte as a one-character string so it can be compared with Texto's result.
std::string Byte(uint8_t b) {
    return std::string(1, static_cast<char>(b));
}

TEST(JexComandos, EveryBuilderReadsBackThroughTheCommandReader) {
    namespace c = jex::cmd;
    // The builders take the tag as UTF-16 text, and the reader must give it back as these narrow
    // characters.
    const std::string tag = "0123456789ABCDEF";
    // The fields shared by every command that addresses pump 2, nozzle 3.
    const std::vector<Leitura> bo_bi_23 = {{c::bo_bi::kMarcaBoBi, Byte(jex::MARCA_BO_BI)},
                                           {c::bo_bi::kBomba, "2"},
                                           {c::bo_bi::kBico, "3"}};
    // Returns a copy of `a` with `b` appended, so bo_bi_23 itself is left unchanged for later
    // cases.
    const auto com = [](std::vector<Leitura> a, const std::vector<Leitura>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const CasoPar casos[] = {
        {"01",
         [](jex::Frame& f) {
             // The expected fields show the time written as two-digit hour, minute, second, day,
             // month and year's last two digits, and the CRC 0x12A3CB written as its low 16 bits,
             // "A3CB".
             return jex::MontaFramePolling(f, 16, plat::LocalTime{2026, 12, 14, 7, 30, 5}, 0x12A3CB,
                                           1);
         },
         16,
         1,
         {{c::polling::kDataHora, "073005141226"},
          {c::polling::kHora, "07"},
          {c::polling::kMinuto, "30"},
          {c::polling::kSegundo, "05"},
          {c::polling::kDia, "14"},
          {c::polling::kMes, "12"},
          {c::polling::kAno, "26"},
          {c::polling::kMarcaFlag, Byte(jex::MARCA_FLAG_ABAST)},
          {c::polling::kFlag, "1"},
          {c::polling::kMarcaCrc, Byte(jex::MARCA_CRC)},
          {c::polling::kCrc, "A3CB"}}},
        {"02",
         [](jex::Frame& f) { return jex::MontaFrameSalvaTag(f, 1, u"0123456789ABCDEF", 0x7F, 12); },
         1,
         2,
         {{c::kTag, tag},
          {c::salva_tag::kMarcaFlag, Byte(jex::MARCA_FLAG_TAG)},
          {c::salva_tag::kFlag, "\x7F"},
          {c::salva_tag::kMarcaNum, Byte(jex::MARCA_NUM_TAG)},
          {c::salva_tag::kNumero, "0012"}}},
        {"03",
         [](jex::Frame& f) { return jex::MontaFrameTestaTag(f, 2, u"0123456789ABCDEF", 9999); },
         2,
         3,
         {{c::kTag, tag},
          {c::testa_tag::kMarcaNum, Byte(jex::MARCA_NUM_TAG)},
          {c::testa_tag::kNumero, "9999"}}},
        {"04",
         [](jex::Frame& f) { return jex::MontaFrameProcuraTag(f, 3, u"0123456789ABCDEF"); },
         3,
         4,
         {{c::kTag, tag}}},
        {"05", [](jex::Frame& f) { return jex::MontaFrameObtemUltimoVolume(f, 4, 2, 3); }, 4, 5,
         bo_bi_23},
        {"06", [](jex::Frame& f) { return jex::MontaFrameObtemTotalizador(f, 5, 2, 3); }, 5, 6,
         bo_bi_23},
        {"07", [](jex::Frame& f) { return jex::MontaFrameObtemPrecoPorLitro(f, 6, 2, 3); }, 6, 7,
         bo_bi_23},
        {"08", [](jex::Frame& f) { return jex::MontaFrameTrocaPreco(f, 7, 2, 3, 4990, 1); }, 7, 8,
         com(bo_bi_23, {{c::valor::kMarcaValor, Byte(jex::MARCA_PPL)},
                        {c::valor::kValor, "004990"},
                        {c::valor::kTipo, "1"}})},
        {"09", [](jex::Frame& f) { return jex::MontaFramePrePago(f, 8, 2, 3, 150000, 2); }, 8, 9,
         com(bo_bi_23, {{c::valor::kMarcaValor, Byte(jex::MARCA_VOL)},
                        {c::valor::kValor, "150000"},
                        {c::valor::kTipo, "2"}})},
        {"10", [](jex::Frame& f) { return jex::MontaFrameAutoriza(f, 9, 2, 3); }, 9, 10, bo_bi_23},
        {"11", [](jex::Frame& f) { return jex::MontaFrameTravaBomba(f, 10, 2, 3); }, 10, 11,
         bo_bi_23},
        {"12", [](jex::Frame& f) { return jex::MontaFrameDestravaBomba(f, 11, 2, 3); }, 11, 12,
         bo_bi_23},
        {"13",
         [](jex::Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 12, 4); },
         12,
         13,
         {{c::bo_bi::kBomba, "4"}, {c::bo_bi::kBico, "1"}}},
        {"16",
         [](jex::Frame& f) { return jex::MontaFrameConfiguraJex(f, 13, 3, 11, 'B'); },
         13,
         16,
         {{c::configura::kMarcaConfig, Byte(jex::MARCA_CONFIG)},
          {c::configura::kNumBo, "3"},
          {c::configura::kModoOp, "B"},
          {c::configura::kTipoBo, "B"}}},
        {"16 raw",
         [](jex::Frame& f) {
             // Under VormicSim the same builder writes 3 and 11 as raw bytes rather than
             // characters, where the default build writes 11 as 'B'.
             return jex::MontaFrameConfiguraJex(f, 13, 3, 11, '7', jex::kVormicSim);
         },
         13,
         16,
         {{c::configura::kNumBo, "\x03"},
          {c::configura::kModoOp, "\x0B"},
          {c::configura::kTipoBo, "7"}}},
        {"17",
         [](jex::Frame& f) { return jex::MontaFrameObtemConfiguracaoJex(f, 14); },
         14,
         17,
         {}},
        {"18", [](jex::Frame& f) { return jex::MontaFrameObtemNumAbastOff(f, 15); }, 15, 18, {}},
        {"19", [](jex::Frame& f) { return jex::MontaFrameLimpaAbastFlash(f, 16); }, 16, 19, {}},
        {"20",
         [](jex::Frame& f) { return jex::MontaFrameArmazenaCrcTab(f, 1, 0xBEEF); },
         1,
         20,
         {{c::crc_tab::kMarcaCrc, Byte(jex::MARCA_CRC)}, {c::crc_tab::kCrc, "BEEF"}}},
        {"21", [](jex::Frame& f) { return jex::MontaFrameEspecialObtemLoop(f, 2); }, 2, 21, {}},
        {"22",
         [](jex::Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 3, 45); },
         3,
         22,
         {{c::seta_loop::kMarcaEspecial, Byte(jex::MARCA_ESPECIAL)}, {c::seta_loop::kValor, "45"}}},
        {"23",
         [](jex::Frame& f) { return jex::MontaFrameAckNak(f, 4, jex::ACK); },
         4,
         23,
         {{c::ack_nak::kAckNak, Byte(jex::ACK)}}},
        {"24",
         [](jex::Frame& f) { return jex::MontaFrameObtemAbastFlash(f, 5, 0x1A3); },
         5,
         24,
         {{c::abast_flash::kMarcaNum, Byte(jex::MARCA_NUM)}, {c::abast_flash::kRegistro, "1A3"}}},
        {"25", [](jex::Frame& f) { return jex::MontaFrameApagaTabFrentista(f, 6); }, 6, 25, {}},
        {"26",
         [](jex::Frame& f) { return jex::MontaFrameEspecialInfoHdwLoop(f, 7, 0x33); },
         7,
         26,
         {{c::info_hdw_loop::kMarcaConfig, Byte(jex::MARCA_CONFIG)},
          {c::info_hdw_loop::kValor, "3"}}},
    };
    for (const CasoPar& k : casos) {
        SCOPED_TRACE(k.nome);
        jex::Frame f;
        const size_t n = k.monta(f);
        // Every builder's length is four more than the end position FimComando gives for its code.
        ASSERT_EQ(n, c::FimComando(k.codigo) + 4);
        const jex::LeitorComando l(f, n);
        EXPECT_TRUE(l.EhComando());
        EXPECT_TRUE(l.Inteiro());
        EXPECT_EQ(l.Codigo(), k.codigo);
        EXPECT_EQ(l.Modulo(), k.modulo);
        for (const Leitura& x : k.campos) {
            // The field position is printed so a failure names which field of the case went wrong.
            EXPECT_EQ(l.Texto(x.campo), x.texto) << "at " << x.campo.pos;
        }
    }
}

// Other readers checked on a polling frame: Hex for the CRC, Digito for a one-digit flag, and
// Numero for the minute of a default time, which reads 0.
TEST(JexComandos, NumbersAndDigitsOfACommand) {
    jex::Frame f;
    plat::LocalTime t;
    const size_t n = jex::MontaFramePolling(f, 2, t, 0xA3CB, 7);
    const jex::LeitorComando l(f, n);
    EXPECT_EQ(l.Hex(jex::cmd::polling::kCrc), 0xA3CB);
    EXPECT_EQ(l.Digito(jex::cmd::polling::kFlag), 7);
    EXPECT_EQ(l.Numero(jex::cmd::polling::kMinuto), 0);
    // Read as far as it came: a frame cut at a raw zero byte.
    const size_t cortado = jex::MontaFrameEspecialInfoHdwLoop(f, 1, 0);
    // The code is still readable before the zero byte, but the frame is not whole and the value
    // field gives -1.
    const jex::LeitorComando c(f, cortado);
    EXPECT_EQ(c.Codigo(), 26);
    EXPECT_FALSE(c.Inteiro());
    EXPECT_EQ(c.Digito(jex::cmd::info_hdw_loop::kValor), -1);
    // Codes no builder writes.
    EXPECT_EQ(jex::cmd::FimComando(14), 0u);
    EXPECT_EQ(jex::cmd::FimComando(27), 0u);
    // An answer frame fed to the command reader is neither a command nor whole.
    const std::string resposta = jex::EscreveResposta(1, 1, "");
    const jex::LeitorComando r(Bytes(resposta), resposta.size());
    EXPECT_FALSE(r.EhComando());
    EXPECT_FALSE(r.Inteiro());
}

// ---- Address ranges

TEST(JexEnderecos, RangesAndFrameCharacters) {
    // The loop runs one value past each end of every range: modules are 1 to 16, pumps and nozzles
    // 1 to 4.
    for (int v = -1; v <= 18; ++v) {
        EXPECT_EQ(jex::ModuloValido(v), v >= 1 && v <= 16) << v;
        EXPECT_EQ(jex::BombaValida(v), v >= 1 && v <= 4) << v;
        EXPECT_EQ(jex::BicoValido(v), v >= 1 && v <= 4) << v;
    }
    EXPECT_TRUE(jex::EnderecoValido(16, 4, 4));
    EXPECT_FALSE(jex::EnderecoValido(0, 1, 1));
    EXPECT_FALSE(jex::EnderecoValido(1, 5, 1));
    EXPECT_FALSE(jex::EnderecoValido(1, 1, 0));
    // All 256 byte values are tried: module characters are '1' to '9' and 'A' to 'G', 16 in all,
    // while a pump or nozzle digit also accepts '0', which BombaValida and BicoValido refuse as a
    // number.
    for (int c = 0; c < 256; ++c) {
        const uint8_t b = static_cast<uint8_t>(c);
        EXPECT_EQ(jex::CaracModuloValido(b), (b >= '1' && b <= '9') || (b >= 'A' && b <= 'G')) << c;
        EXPECT_EQ(jex::DigitoBoBiValido(b), b >= '0' && b <= '4') << c;
        // Every module character is the address character of a module in range.
        if (jex::CaracModuloValido(b)) {
            EXPECT_TRUE(jex::ModuloValido(jex::CaracParaNum(b)));
        }
    }
}

}  // namespace
