// The command exports on the core: range tests and their order, log lines, the frames handed
// to the polling thread, the cache short-cuts, the unlock marks, the table CRC, the ACK wait,
// the loop marks and the fuelling flag.
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver_fixture.h"

namespace {

using vormic::Driver;

// The text of a frame as a builder makes it.
template <class Monta>
std::string Quadro(Monta monta) {
    jex::Frame f = {};
    const size_t n = monta(f);
    return std::string(reinterpret_cast<const char*>(f), n);
}

// The fields of a frame: what lies between the code digits and the 0xF0.
std::string Campos(const std::string& frame) {
    const size_t fim = frame.find('\xF0');
    return fim == std::string::npos || fim < 5 ? std::string() : frame.substr(5, fim - 5);
}

const char16_t kTag[] = u"0123456789ABCDEF";

// A CRC that the tag check accepts for this tag (units past its end count as zero).
uint32_t CrcDe(std::u16string tag) {
    tag.resize(16, u'\0');
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        if (jex::blConfereCrcTag(tag, c)) return c;
    }
    ADD_FAILURE() << "no CRC for the tag";
    return 0;
}

// Lines the driver's own threads write while a test runs (the ACK wait, the price thread):
// not the export's.
bool LinhaDeThread(const std::string& l) {
    for (const char* p : {"ThreadTrocaPreco", "ThreadMain", "*** TENTATIVA_ESPERA_ACK",
                          "*** ERRO_MAX_TENTATIVA_ESPERA_ACK", "JEX_RESPONDEU_ACK",
                          "EnviaAckNakJex", "AnalisaRxJex"}) {
        if (l.rfind(p, 0) == 0) return true;
    }
    return false;
}

class CommandsTest : public VormicTest {
  protected:
    void Abre(int32_t modulos = 2) {
        D().WindowHandle(kHwnd);
        ASSERT_EQ(D().OpenDevice(modulos), 1);
    }
    // The export's lines written since `desde` lines were there.
    std::vector<std::string> NovasLinhas(size_t desde) {
        const auto l = Lines();
        std::vector<std::string> out;
        for (size_t i = desde; i < l.size(); ++i) {
            if (!LinhaDeThread(l[i])) out.push_back(l[i]);
        }
        return out;
    }
    bool EsperaComandos(size_t n) {
        return L().Espera([&] { return L().Comandos().size() >= n; }, 5000);
    }
    // The first poll written after the n-th write.
    std::optional<std::string> PollDepois(size_t n) {
        std::optional<std::string> poll;
        L().Espera(
            [&] {
                const auto e = L().Escritas();
                for (size_t i = n; i < e.size(); ++i) {
                    if (!e[i].comando && e[i].frame.size() > 4 && e[i].frame.substr(3, 2) == "01") {
                        poll = e[i].frame;
                        return true;
                    }
                }
                return false;
            },
            5000);
        return poll;
    }
    std::string Poll(int m, uint32_t crc, int flag) {
        return Quadro(
            [&](jex::Frame& f) { return jex::MontaFramePolling(f, m, fp.clock.Now(), crc, flag); });
    }
};

struct Caso {
    const char* nome;
    std::function<int32_t(Driver&)> chamada;
    int32_t codigo;
    std::vector<std::string> linhas;
    std::string frame;  // empty: nothing is handed over
};

// Every export with the driver open: its code, its lines (exactly), and the frame that goes
// out, or nothing. Refused arguments that would bend a frame have their own lines.
TEST_F(CommandsTest, ExportsTable) {
    const std::u16string tag(kTag);
    const uint32_t crc = CrcDe(tag);
    const std::u16string curta = u"0123456789ABCDE";
    const std::u16string nao_hex = u"0123456789ABCDEG";
    const std::u16string longa = u"0123456789ABCDEF99";
    const std::u16string minusc = u"0123456789abcdef";
    const char16_t* t = tag.c_str();
    const std::string linha_tag = "0123456789ABCDEF";
    const std::string sem_arquivo =
        "NAO_FOI_POSSIVEL_SALVAR_CRC_EM: C:\\ProgramData\\Tarvo\\tarvo_dll.ini";
    const auto Bobi = [](int m, int p, int n, uint8_t codigo) {
        return [=](jex::Frame& f) -> size_t {
            switch (codigo) {
                case 5:
                    return jex::MontaFrameObtemUltimoVolume(f, m, p, n);
                case 6:
                    return jex::MontaFrameObtemTotalizador(f, m, p, n);
                case 7:
                    return jex::MontaFrameObtemPrecoPorLitro(f, m, p, n);
                case 11:
                    return jex::MontaFrameTravaBomba(f, m, p, n);
                default:
                    return jex::MontaFrameObtemStatusBomba(f, m, p);
            }
        };
    };
    const std::vector<Caso> casos = {
        // Tags: the module as one raw byte in the line.
        {"SalvaTag",
         [&](Driver& d) { return d.SalvaTag(1, t, 0x41, 12, crc); },
         1,
         {"CMD_SALVA_TAGS                      - JEX \x01 TAG " + linha_tag},
         Quadro([&](jex::Frame& f) { return jex::MontaFrameSalvaTag(f, 1, tag, 0x41, 12); })},
        {"SalvaTag flag 0x01 and number 0 fit",
         [&](Driver& d) { return d.SalvaTag(0x102, t, 0x301, 0, crc); },
         1,
         {"CMD_SALVA_TAGS                      - JEX \x02 TAG " + linha_tag},
         Quadro([&](jex::Frame& f) { return jex::MontaFrameSalvaTag(f, 2, tag, 1, 0); })},
        {"SalvaTag flag 0xEF and number 9999 fit",
         [&](Driver& d) { return d.SalvaTag(1, t, 0xEF, 9999, crc); },
         1,
         {"CMD_SALVA_TAGS                      - JEX \x01 TAG " + linha_tag},
         std::string("\x02"
                     "1\xF9"
                     "02") +
             linha_tag +
             "\xF5\xEF\xF1"
             "9999" +
             Quadro([&](jex::Frame& f) {
                 return jex::MontaFrameSalvaTag(f, 1, tag, 0xEF, 9999);
             }).substr(28)},
        {"SalvaTag CRC wrong",
         [&](Driver& d) { return d.SalvaTag(1, t, 0x41, 12, crc ^ 1); },
         -6,
         {},
         ""},
        {"SalvaTag NULL",
         [&](Driver& d) { return d.SalvaTag(1, nullptr, 0x41, 12, crc); },
         -6,
         {"*** SalvaTag - ARGUMENTO_INVALIDO TAG: NULL - RETORNO: -6"},
         ""},
        // A 15-unit tag would cut the frame inside its tag field.
        {"SalvaTag 15 units",
         [&](Driver& d) { return d.SalvaTag(1, curta.c_str(), 0x41, 12, CrcDe(curta)); },
         -6,
         {"*** SalvaTag - ARGUMENTO_INVALIDO TAG: 0123456789ABCDE - RETORNO: -6"},
         ""},
        {"SalvaTag not hexadecimal",
         [&](Driver& d) { return d.SalvaTag(1, nao_hex.c_str(), 0x41, 12, CrcDe(nao_hex)); },
         -6,
         {"*** SalvaTag - ARGUMENTO_INVALIDO TAG: 0123456789ABCDEG - RETORNO: -6"},
         ""},
        {"SalvaTag number 10000",
         [&](Driver& d) { return d.SalvaTag(1, t, 0x41, 10000, crc); },
         -5,
         {"*** SalvaTag - ARGUMENTO_INVALIDO NUMERO: 10000 - RETORNO: -5"},
         ""},
        {"SalvaTag number -1",
         [&](Driver& d) { return d.SalvaTag(1, t, 0x41, -1, crc); },
         -5,
         {"*** SalvaTag - ARGUMENTO_INVALIDO NUMERO: -1 - RETORNO: -5"},
         ""},
        {"SalvaTag flag 0x00",
         [&](Driver& d) { return d.SalvaTag(1, t, 0x100, 12, crc); },
         -5,
         {"*** SalvaTag - ARGUMENTO_INVALIDO FLAG: 0 - RETORNO: -5"},
         ""},
        {"SalvaTag flag 0x02",
         [&](Driver& d) { return d.SalvaTag(1, t, 2, 12, crc); },
         -5,
         {"*** SalvaTag - ARGUMENTO_INVALIDO FLAG: 2 - RETORNO: -5"},
         ""},
        {"SalvaTag flag 0x03",
         [&](Driver& d) { return d.SalvaTag(1, t, 3, 12, crc); },
         -5,
         {"*** SalvaTag - ARGUMENTO_INVALIDO FLAG: 3 - RETORNO: -5"},
         ""},
        {"SalvaTag flag 0xF0",
         [&](Driver& d) { return d.SalvaTag(1, t, 0xF0, 12, crc); },
         -5,
         {"*** SalvaTag - ARGUMENTO_INVALIDO FLAG: 240 - RETORNO: -5"},
         ""},
        {"SalvaTag flag 0xFF",
         [&](Driver& d) { return d.SalvaTag(1, t, -1, 12, crc); },
         -5,
         {"*** SalvaTag - ARGUMENTO_INVALIDO FLAG: 255 - RETORNO: -5"},
         ""},
        {"SalvaTag module 17 first",
         [&](Driver& d) { return d.SalvaTag(17, nullptr, 0, -1, 0); },
         -1,
         {},
         ""},
        {"SalvaTag CRC before the other tests",
         [&](Driver& d) { return d.SalvaTag(1, curta.c_str(), 0, 10000, CrcDe(curta) ^ 1); },
         -6,
         {},
         ""},

        {"TestaTag",
         [&](Driver& d) { return d.TestaTag(3, t, 9999); },
         1,
         {"CMD_TESTA_TAG                       - JEX \x03 TAG " + linha_tag},
         Quadro([&](jex::Frame& f) { return jex::MontaFrameTestaTag(f, 3, tag, 9999); })},
        {"TestaTag lower-case digits",
         [&](Driver& d) { return d.TestaTag(1, minusc.c_str(), 7); },
         1,
         {"CMD_TESTA_TAG                       - JEX \x01 TAG 0123456789abcdef"},
         Quadro([&](jex::Frame& f) { return jex::MontaFrameTestaTag(f, 1, minusc, 7); })},
        {"TestaTag NULL",
         [&](Driver& d) { return d.TestaTag(1, nullptr, 1); },
         -6,
         {"*** TestaTag - ARGUMENTO_INVALIDO TAG: NULL - RETORNO: -6"},
         ""},
        {"TestaTag 15 units",
         [&](Driver& d) { return d.TestaTag(1, curta.c_str(), 1); },
         -6,
         {"*** TestaTag - ARGUMENTO_INVALIDO TAG: 0123456789ABCDE - RETORNO: -6"},
         ""},
        {"TestaTag number 10000",
         [&](Driver& d) { return d.TestaTag(1, t, 10000); },
         -5,
         {"*** TestaTag - ARGUMENTO_INVALIDO NUMERO: 10000 - RETORNO: -5"},
         ""},
        {"TestaTag module 0", [&](Driver& d) { return d.TestaTag(0, nullptr, 10000); }, -1, {}, ""},

        {"ProcuraTag keeps the first 16 units",
         [&](Driver& d) { return d.ProcuraTag(16, longa.c_str()); },
         1,
         {"CMD_PROCURA_TAG                     - JEX \x10 TAG " + linha_tag},
         Quadro([&](jex::Frame& f) { return jex::MontaFrameProcuraTag(f, 16, tag); })},
        {"ProcuraTag not hexadecimal",
         [&](Driver& d) { return d.ProcuraTag(1, nao_hex.c_str()); },
         -6,
         {"*** ProcuraTag - ARGUMENTO_INVALIDO TAG: 0123456789ABCDEG - RETORNO: -6"},
         ""},
        {"ProcuraTag empty",
         [&](Driver& d) { return d.ProcuraTag(1, u""); },
         -6,
         {"*** ProcuraTag - ARGUMENTO_INVALIDO TAG:  - RETORNO: -6"},
         ""},
        {"ProcuraTag NULL",
         [&](Driver& d) { return d.ProcuraTag(1, nullptr); },
         -6,
         {"*** ProcuraTag - ARGUMENTO_INVALIDO TAG: NULL - RETORNO: -6"},
         ""},

        // One nozzle: the range tests in their order.
        {"ObtemUltimoVolume",
         [](Driver& d) { return d.ObtemUltimoVolume(1, 2, 3); },
         1,
         {"CMD_OBTEM_ULTIMO_VOLUME             - JEX_BO_BI 123"},
         Quadro(Bobi(1, 2, 3, 5))},
        {"ObtemTotalizador first after the open",
         [](Driver& d) { return d.ObtemTotalizador(2, 4, 4); },
         1,
         {"CMD_OBTEM_TOTALIZADOR               - JEX_BO_BI 244"},
         Quadro(Bobi(2, 4, 4, 6))},
        {"ObtemPrecoPorLitro",
         [](Driver& d) { return d.ObtemPrecoPorLitro(16, 1, 1); },
         1,
         {"CMD_OBTEM_PRECO_POR_LITRO           - JEX_BO_BI 1611"},
         Quadro(Bobi(16, 1, 1, 7))},
        {"TravaBomba low byte of the module",
         [](Driver& d) { return d.TravaBomba(0x101, 2, 3); },
         1,
         {"CMD_TRAVA_BOMBA                     - JEX_BO_BI 123"},
         Quadro(Bobi(1, 2, 3, 11))},
        {"TravaBomba module 17", [](Driver& d) { return d.TravaBomba(17, 1, 1); }, -1, {}, ""},
        {"TravaBomba module 0x1FF (-1)",
         [](Driver& d) { return d.TravaBomba(0x1FF, 1, 1); },
         -1,
         {},
         ""},
        {"TravaBomba pump 5", [](Driver& d) { return d.TravaBomba(1, 5, 1); }, -2, {}, ""},
        {"TravaBomba pump 0x80 (-128)",
         [](Driver& d) { return d.TravaBomba(1, 0x80, 1); },
         -2,
         {},
         ""},
        {"TravaBomba nozzle 0", [](Driver& d) { return d.TravaBomba(1, 1, 0); }, -3, {}, ""},
        {"TravaBomba module before pump before nozzle",
         [](Driver& d) { return d.TravaBomba(17, 5, 0); },
         -1,
         {},
         ""},
        {"ObtemTotalizador pump before nozzle",
         [](Driver& d) { return d.ObtemTotalizador(1, 0, 5); },
         -2,
         {},
         ""},
        {"ObtemUltimoVolume nozzle 5",
         [](Driver& d) { return d.ObtemUltimoVolume(1, 4, 5); },
         -3,
         {},
         ""},

        // The status query: pump 0 asks for the whole module.
        {"ObtemStatusBomba pump 0",
         [](Driver& d) { return d.ObtemStatusBomba(1, 0); },
         1,
         {"CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI 100"},
         Quadro(Bobi(1, 0, 1, 13))},
        // A pump's status may come from the file from the open on; there is no file here.
        {"ObtemStatusBomba pump 4",
         [](Driver& d) { return d.ObtemStatusBomba(2, 4); },
         1,
         {"CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI 240",
          "*** NAO_FOI_POSSIVEL_OBTER_TOTALIZADOR  JEX_BO_BI 241 EM: "
          "C:\\ProgramData\\Tarvo\\tarvo_dll.ini"},
         Quadro(Bobi(2, 4, 1, 13))},
        {"ObtemStatusBomba pump 5", [](Driver& d) { return d.ObtemStatusBomba(1, 5); }, -2, {}, ""},
        {"ObtemStatusBomba pump -1",
         [](Driver& d) { return d.ObtemStatusBomba(1, -1); },
         -2,
         {},
         ""},

        // Prepaid volume and price: the type's -4, then the value's six digits.
        {"SetaPrePago type 0",
         [](Driver& d) { return d.SetaPrePago(1, 1, 2, 500, 0); },
         1,
         {"CMD_PROGRAMA_PRE_PAGO               - JEX_BO_BI 112 VOL 500"},
         Quadro([](jex::Frame& f) { return jex::MontaFramePrePago(f, 1, 1, 2, 500, 0); })},
        {"SetaPrePago type 3, 999999",
         [](Driver& d) { return d.SetaPrePago(1, 1, 2, 999999, 0x103); },
         1,
         {"CMD_PROGRAMA_PRE_PAGO               - JEX_BO_BI 112 VOL 999999"},
         std::string("\x02"
                     "1\xF9"
                     "09\xF7"
                     "12\xFA"
                     "9999993") +
             Quadro([](jex::Frame& f) {
                 return jex::MontaFramePrePago(f, 1, 1, 2, 999999, 3);
             }).substr(16)},
        {"SetaPrePago type 4",
         [](Driver& d) { return d.SetaPrePago(1, 1, 1, 500, 4); },
         -4,
         {},
         ""},
        {"SetaPrePago type 4 decides before the volume",
         [](Driver& d) { return d.SetaPrePago(1, 1, 1, 1000000, 4); },
         -4,
         {},
         ""},
        {"SetaPrePago nozzle before type",
         [](Driver& d) { return d.SetaPrePago(1, 1, 0, 500, 4); },
         -3,
         {},
         ""},
        {"SetaPrePago type -1",
         [](Driver& d) { return d.SetaPrePago(1, 1, 1, 500, -1); },
         -4,
         {"*** SetaPrePago - ARGUMENTO_INVALIDO TIPO: -1 - RETORNO: -4"},
         ""},
        {"SetaPrePago volume 1000000",
         [](Driver& d) { return d.SetaPrePago(1, 1, 1, 1000000, 0); },
         -4,
         {"*** SetaPrePago - ARGUMENTO_INVALIDO VOLUME: 1000000 - RETORNO: -4"},
         ""},
        {"SetaPrePago volume -1",
         [](Driver& d) { return d.SetaPrePago(1, 1, 1, -1, 0); },
         -4,
         {"*** SetaPrePago - ARGUMENTO_INVALIDO VOLUME: -1 - RETORNO: -4"},
         ""},
        {"TrocaPrecoPorLitro price 1000000",
         [](Driver& d) { return d.TrocaPrecoPorLitro(1, 1, 1, 1000000, 0); },
         -4,
         {"*** TrocaPrecoPorLitro - ARGUMENTO_INVALIDO PRECO: 1000000 - RETORNO: -4"},
         ""},
        {"TrocaPrecoPorLitro price -5",
         [](Driver& d) { return d.TrocaPrecoPorLitro(1, 1, 1, -5, 1); },
         -4,
         {"*** TrocaPrecoPorLitro - ARGUMENTO_INVALIDO PRECO: -5 - RETORNO: -4"},
         ""},
        {"TrocaPrecoPorLitro type -2",
         [](Driver& d) { return d.TrocaPrecoPorLitro(1, 1, 1, 4999, 0xFE); },
         -4,
         {"*** TrocaPrecoPorLitro - ARGUMENTO_INVALIDO TIPO: -2 - RETORNO: -4"},
         ""},
        {"TrocaPrecoPorLitro type 4",
         [](Driver& d) { return d.TrocaPrecoPorLitro(1, 1, 1, 4999, 4); },
         -4,
         {},
         ""},
        // Queued: the price thread sends it (the first change goes out at once).
        {"TrocaPrecoPorLitro",
         [](Driver& d) { return d.TrocaPrecoPorLitro(1, 2, 1, 4999, 2); },
         1,
         {"CMD_TROCA_PRECO_POR_LITRO           - JEX_BO_BI 121 PRECO 4999",
          "IncluiTrocaPrecoFila - INCLUI_TROCA_PRECO_NA_FILA 121"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameTrocaPreco(f, 1, 2, 1, 4999, 2); })},

        // The unlock: a status query for the pump, nozzle '1'.
        {"AutorizaAbastecimento",
         [](Driver& d) { return d.AutorizaAbastecimento(1, 2, 3); },
         1,
         {"CMD_AUTORIZA_BOMBA                  - JEX_BO_BI 123",
          "CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI 120"},
         Quadro(Bobi(1, 2, 1, 13))},
        {"DestravaBomba",
         [](Driver& d) { return d.DestravaBomba(2, 3, 4); },
         1,
         {"CMD_DESTRAVA_BOMBA                  - JEX_BO_BI 234",
          "CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI 230"},
         Quadro(Bobi(2, 3, 1, 13))},
        {"DestravaBomba nozzle 5", [](Driver& d) { return d.DestravaBomba(1, 1, 5); }, -3, {}, ""},

        // A whole module.
        {"ObtemNumAbastOff",
         [](Driver& d) { return d.ObtemNumAbastOff(1); },
         1,
         {"CMD_OBTEM_NUMERO_ABAST_OFF          - JEX_BO_BI 100"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameObtemNumAbastOff(f, 1); })},
        {"LimpaAbastFlash",
         [](Driver& d) { return d.LimpaAbastFlash(16); },
         1,
         {"CMD_LIMPA_ABASTECIMENTOS_FLASH      - JEX_BO_BI 1600"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameLimpaAbastFlash(f, 16); })},
        {"ApagaTabFrentista",
         [](Driver& d) { return d.ApagaTabFrentista(3); },
         1,
         {"CMD_APAGA_TAB_FRENT                 - JEX_BO_BI 300"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameApagaTabFrentista(f, 3); })},
        {"ObtemConfiguracaoJex",
         [](Driver& d) { return d.ObtemConfiguracaoJex(1); },
         1,
         {"CMD_OBTEM_CONFIGURACAO_JEX          - JEX_BO_BI 100"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameObtemConfiguracaoJex(f, 1); })},
        {"ObtemAbastFlash",
         [](Driver& d) { return d.ObtemAbastFlash(1, 0x1ABC); },
         1,
         {"CMD_OBTEM_ABAST_FLASH                - JEX_BO_BI 100 NUM ABAST 6844"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameObtemAbastFlash(f, 1, 0xABC); })},
        {"ObtemNumAbastOff module 17",
         [](Driver& d) { return d.ObtemNumAbastOff(17); },
         -1,
         {},
         ""},
        {"LimpaAbastFlash module 0", [](Driver& d) { return d.LimpaAbastFlash(0); }, -1, {}, ""},
        {"ApagaTabFrentista module -1",
         [](Driver& d) { return d.ApagaTabFrentista(-1); },
         -1,
         {},
         ""},
        {"ObtemConfiguracaoJex module 17",
         [](Driver& d) { return d.ObtemConfiguracaoJex(17); },
         -1,
         {},
         ""},
        {"ObtemAbastFlash module 17",
         [](Driver& d) { return d.ObtemAbastFlash(17, 1); },
         -1,
         {},
         ""},
        // No file here: the line says so and the command still goes out.
        {"ArmazenaCrcTab",
         [](Driver& d) { return d.ArmazenaCrcTab(1, 0x1A); },
         1,
         {"CMD_ARMAZENA_CRC_TAB                - JEX_BO_BI 100 CRC: 26", sem_arquivo},
         Quadro([](jex::Frame& f) { return jex::MontaFrameArmazenaCrcTab(f, 1, 0x1A); })},
        {"ArmazenaCrcTab module 17", [](Driver& d) { return d.ArmazenaCrcTab(17, 1); }, -1, {}, ""},

        // Configuration: pumps -2, type and mode -5.
        {"ConfiguraJex",
         [](Driver& d) { return d.ConfiguraJex(1, 4, 12, 10); },
         1,
         {std::string("CMD_CONFIGURA_JEX                   JEX_BO_BI 100 - NUM_BO: 4 - TIPO_BO: ") +
          jex::NomeTipoBomba('C') + " - MODO_OP: A"},
         std::string("\x02"
                     "1\xF9"
                     "16\xFD"
                     "4AC") +
             Quadro([](jex::Frame& f) {
                 return jex::MontaFrameConfiguraJex(f, 1, 4, 10, 'C');
             }).substr(9)},
        {"ConfiguraJex type 1 mode 12",
         [](Driver& d) { return d.ConfiguraJex(2, 1, 1, 12); },
         1,
         {std::string("CMD_CONFIGURA_JEX                   JEX_BO_BI 200 - NUM_BO: 1 - TIPO_BO: ") +
          jex::NomeTipoBomba('1') + " - MODO_OP: C"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameConfiguraJex(f, 2, 1, 12, '1'); })},
        {"ConfiguraJex type 13",
         [](Driver& d) { return d.ConfiguraJex(1, 4, 13, 10); },
         -5,
         {},
         ""},
        {"ConfiguraJex type 0", [](Driver& d) { return d.ConfiguraJex(1, 4, 0, 10); }, -5, {}, ""},
        {"ConfiguraJex pumps 0", [](Driver& d) { return d.ConfiguraJex(1, 0, 5, 10); }, -2, {}, ""},
        {"ConfiguraJex pumps 5", [](Driver& d) { return d.ConfiguraJex(1, 5, 5, 10); }, -2, {}, ""},
        {"ConfiguraJex mode 9", [](Driver& d) { return d.ConfiguraJex(1, 4, 5, 9); }, -5, {}, ""},
        {"ConfiguraJex mode 13", [](Driver& d) { return d.ConfiguraJex(1, 4, 5, 13); }, -5, {}, ""},
        {"ConfiguraJex module before pumps",
         [](Driver& d) { return d.ConfiguraJex(17, 0, 13, 9); },
         -1,
         {},
         ""},
        {"ConfiguraJex pumps before type",
         [](Driver& d) { return d.ConfiguraJex(1, 0, 13, 9); },
         -2,
         {},
         ""},

        // The fuelling flag: no frame; every poll carries it.
        {"ObtemAbastecimento 1",
         [](Driver& d) { return d.ObtemAbastecimento(1); },
         1,
         {"CMD_OBTEM_ABASTECIMENTOS_JEX        - FLAG OBTEM_ABAST"},
         ""},
        {"ObtemAbastecimento 0x100 (low byte 0)",
         [](Driver& d) { return d.ObtemAbastecimento(0x100); },
         1,
         {"CMD_OBTEM_ABASTECIMENTOS_JEX        - FLAG NAO_OBTEM_ABAST"},
         ""},
        {"ObtemAbastecimento 9",
         [](Driver& d) { return d.ObtemAbastecimento(9); },
         1,
         {"CMD_OBTEM_ABASTECIMENTOS_JEX        - FLAG OBTEM_ABAST"},
         ""},
        {"ObtemAbastecimento 10",
         [](Driver& d) { return d.ObtemAbastecimento(10); },
         -1,
         {"*** ObtemAbastecimento - ARGUMENTO_INVALIDO FLAG: 10 - RETORNO: -1"},
         ""},
        {"ObtemAbastecimento -1",
         [](Driver& d) { return d.ObtemAbastecimento(-1); },
         -1,
         {"*** ObtemAbastecimento - ARGUMENTO_INVALIDO FLAG: 255 - RETORNO: -1"},
         ""},
        {"ObtemAbastecimento 0",
         [](Driver& d) { return d.ObtemAbastecimento(0); },
         1,
         {"CMD_OBTEM_ABASTECIMENTOS_JEX        - FLAG NAO_OBTEM_ABAST"},
         ""},

        {"VersaoDll", [](Driver& d) { return d.VersaoDll(); }, 1812, {}, ""},
        {"AlteraFlagTag",
         [](Driver& d) { return d.AlteraFlagTag(1, 2, 3); },
         -7,
         {"CMD_ALTERA_FLAG_TAG \t\t\t\t  - N\xC3O IMPLMENTADO"},
         ""},

        // The special commands.
        {"CmdEspecial 1",
         [](Driver& d) { return d.CmdEspecial(1, 7, 7, 1, 55, 7, 7); },
         1,
         {"CMD_ESPECIAL_OBTEM_LOOP             - JEX_BO_BI 100"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameEspecialObtemLoop(f, 1); })},
        {"CmdEspecial 2 value 10",
         [](Driver& d) { return d.CmdEspecial(2, 0, 0, 2, 10, 0, 0); },
         1,
         {"CMD_ESPECIAL_SETA_LOOP              - JEX_BO_BI 200"},
         std::string("\x02"
                     "2\xF9"
                     "22\xFF"
                     "10") +
             Quadro([](jex::Frame& f) {
                 return jex::MontaFrameEspecialSetaLoop(f, 2, 10);
             }).substr(8)},
        {"CmdEspecial 2 value 99",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 2, 99, 0, 0); },
         1,
         {"CMD_ESPECIAL_SETA_LOOP              - JEX_BO_BI 100"},
         Quadro([](jex::Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 1, 99); })},
        {"CmdEspecial 2 value 9",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 2, 9, 0, 0); },
         -5,
         {"*** CmdEspecial - ARGUMENTO_INVALIDO VALOR: 9 - RETORNO: -5"},
         ""},
        {"CmdEspecial 2 value 100",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 2, 100, 0, 0); },
         -5,
         {"*** CmdEspecial - ARGUMENTO_INVALIDO VALOR: 100 - RETORNO: -5"},
         ""},
        {"CmdEspecial 2 value -10",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 2, -10, 0, 0); },
         -5,
         {"*** CmdEspecial - ARGUMENTO_INVALIDO VALOR: -10 - RETORNO: -5"},
         ""},
        {"CmdEspecial 3 low byte of the value",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 3, 0x1EF, 0, 0); },
         1,
         {"CMD_ESPECIAL_INFO_HDW_LOOP_AUTO     - JEX_BO_BI 100"},
         std::string("\x02"
                     "1\xF9"
                     "26\xFD\xEF") +
             Quadro([](jex::Frame& f) {
                 return jex::MontaFrameEspecialInfoHdwLoop(f, 1, 0xEF);
             }).substr(7)},
        {"CmdEspecial 3 value 0x100",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 3, 0x100, 0, 0); },
         -5,
         {"*** CmdEspecial - ARGUMENTO_INVALIDO VALOR: 256 - RETORNO: -5"},
         ""},
        {"CmdEspecial 3 value 0xF0",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 3, 0xF0, 0, 0); },
         -5,
         {"*** CmdEspecial - ARGUMENTO_INVALIDO VALOR: 240 - RETORNO: -5"},
         ""},
        {"CmdEspecial 3 value 0xFF",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 3, 0xFF, 0, 0); },
         -5,
         {"*** CmdEspecial - ARGUMENTO_INVALIDO VALOR: 255 - RETORNO: -5"},
         ""},
        {"CmdEspecial code 4",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 4, 0, 0, 0); },
         -5,
         {"CODIGO_ESPECIAL_NAO_IDENTIFICADO    - JEX_BO_BI 100 Codigo: 4"},
         ""},
        // The code counts whole, not by its low byte.
        {"CmdEspecial code 0x101",
         [](Driver& d) { return d.CmdEspecial(3, 0, 0, 0x101, 0, 0, 0); },
         -5,
         {"CODIGO_ESPECIAL_NAO_IDENTIFICADO    - JEX_BO_BI 300 Codigo: 257"},
         ""},
        {"CmdEspecial code 0",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 0, 0, 0, 0); },
         -5,
         {"CODIGO_ESPECIAL_NAO_IDENTIFICADO    - JEX_BO_BI 100 Codigo: 0"},
         ""},
        {"CmdEspecial module 17",
         [](Driver& d) { return d.CmdEspecial(17, 0, 0, 4, 0, 0, 0); },
         -1,
         {},
         ""},
    };

    Abre();
    size_t enviados = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const size_t linhas = Lines().size();
        EXPECT_EQ(c.chamada(D()), c.codigo);
        EXPECT_EQ(NovasLinhas(linhas), c.linhas);
        if (c.frame.empty()) {
            EXPECT_EQ(D().comandos.EsperandoHost(), 0u);
            continue;
        }
        ++enviados;
        ASSERT_TRUE(EsperaComandos(enviados));
        const auto cmds = L().Comandos();
        EXPECT_EQ(cmds.back(), c.frame);
    }
    // Nothing else went out: no stray frame from a refused call.
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(L().Comandos().size(), enviados);
}

// Before OpenDevice and after CloseDevice: the range tests still answer first, then -8, and
// nothing is logged; the version and AlteraFlagTag answer in any state.
TEST_F(CommandsTest, ClosedDriver) {
    const std::u16string tag(kTag);
    const char16_t* t = tag.c_str();
    const uint32_t crc = CrcDe(tag);
    const std::vector<Caso> casos = {
        {"SalvaTag", [&](Driver& d) { return d.SalvaTag(1, t, 0x41, 12, crc); }, -8, {}, ""},
        {"SalvaTag bad CRC and NULL tag",
         [](Driver& d) { return d.SalvaTag(1, nullptr, 0, 0, 0); },
         -8,
         {},
         ""},
        {"TestaTag", [&](Driver& d) { return d.TestaTag(1, t, 1); }, -8, {}, ""},
        {"ProcuraTag", [&](Driver& d) { return d.ProcuraTag(1, nullptr); }, -8, {}, ""},
        {"ObtemUltimoVolume", [](Driver& d) { return d.ObtemUltimoVolume(1, 1, 1); }, -8, {}, ""},
        {"ObtemTotalizador", [](Driver& d) { return d.ObtemTotalizador(1, 1, 1); }, -8, {}, ""},
        {"ObtemPrecoPorLitro", [](Driver& d) { return d.ObtemPrecoPorLitro(1, 1, 1); }, -8, {}, ""},
        {"TrocaPrecoPorLitro",
         [](Driver& d) { return d.TrocaPrecoPorLitro(1, 1, 1, 10, 0); },
         -8,
         {},
         ""},
        {"SetaPrePago", [](Driver& d) { return d.SetaPrePago(1, 1, 1, 10, 3); }, -8, {}, ""},
        {"AutorizaAbastecimento",
         [](Driver& d) { return d.AutorizaAbastecimento(1, 1, 1); },
         -8,
         {},
         ""},
        {"TravaBomba", [](Driver& d) { return d.TravaBomba(0x101, 2, 3); }, -8, {}, ""},
        {"DestravaBomba", [](Driver& d) { return d.DestravaBomba(1, 1, 1); }, -8, {}, ""},
        {"ObtemStatusBomba", [](Driver& d) { return d.ObtemStatusBomba(1, 0); }, -8, {}, ""},
        {"ObtemNumAbastOff", [](Driver& d) { return d.ObtemNumAbastOff(1); }, -8, {}, ""},
        {"LimpaAbastFlash", [](Driver& d) { return d.LimpaAbastFlash(1); }, -8, {}, ""},
        {"ApagaTabFrentista", [](Driver& d) { return d.ApagaTabFrentista(1); }, -8, {}, ""},
        {"ObtemConfiguracaoJex", [](Driver& d) { return d.ObtemConfiguracaoJex(1); }, -8, {}, ""},
        {"ArmazenaCrcTab", [](Driver& d) { return d.ArmazenaCrcTab(1, 26); }, -8, {}, ""},
        {"ObtemAbastFlash", [](Driver& d) { return d.ObtemAbastFlash(1, 1); }, -8, {}, ""},
        {"ConfiguraJex", [](Driver& d) { return d.ConfiguraJex(1, 4, 12, 10); }, -8, {}, ""},
        {"ObtemAbastecimento", [](Driver& d) { return d.ObtemAbastecimento(1); }, -8, {}, ""},
        {"ObtemAbastecimento 10", [](Driver& d) { return d.ObtemAbastecimento(10); }, -8, {}, ""},
        {"CmdEspecial unknown code",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 4, 0, 0, 0); },
         -8,
         {},
         ""},
        {"CmdEspecial 2 value 5",
         [](Driver& d) { return d.CmdEspecial(1, 0, 0, 2, 5, 0, 0); },
         -8,
         {},
         ""},
        // Range tests come before -8.
        {"TravaBomba module 17", [](Driver& d) { return d.TravaBomba(17, 1, 1); }, -1, {}, ""},
        {"TravaBomba pump 5", [](Driver& d) { return d.TravaBomba(1, 5, 1); }, -2, {}, ""},
        {"ObtemStatusBomba pump 5", [](Driver& d) { return d.ObtemStatusBomba(1, 5); }, -2, {}, ""},
        {"SetaPrePago type 4",
         [](Driver& d) { return d.SetaPrePago(1, 1, 1, 500, 4); },
         -4,
         {},
         ""},
        {"ConfiguraJex type 13",
         [](Driver& d) { return d.ConfiguraJex(1, 4, 13, 10); },
         -5,
         {},
         ""},
        {"CmdEspecial module 17",
         [](Driver& d) { return d.CmdEspecial(17, 0, 0, 1, 0, 0, 0); },
         -1,
         {},
         ""},
        {"SalvaTag module 0",
         [](Driver& d) { return d.SalvaTag(0, nullptr, 0, 0, 0); },
         -1,
         {},
         ""},
        // The price and volume are tested with the type, before -8.
        {"SetaPrePago volume 1000000",
         [](Driver& d) { return d.SetaPrePago(1, 1, 1, 1000000, 0); },
         -4,
         {"*** SetaPrePago - ARGUMENTO_INVALIDO VOLUME: 1000000 - RETORNO: -4"},
         ""},
        {"VersaoDll", [](Driver& d) { return d.VersaoDll(); }, 1812, {}, ""},
        {"AlteraFlagTag",
         [](Driver& d) { return d.AlteraFlagTag(0, 0, 0); },
         -7,
         {"CMD_ALTERA_FLAG_TAG \t\t\t\t  - N\xC3O IMPLMENTADO"},
         ""},
    };
    const auto Percorre = [&](const char* estado) {
        SCOPED_TRACE(estado);
        for (const auto& c : casos) {
            SCOPED_TRACE(c.nome);
            const size_t linhas = Lines().size();
            EXPECT_EQ(c.chamada(D()), c.codigo);
            EXPECT_EQ(NovasLinhas(linhas), c.linhas);
            EXPECT_EQ(D().comandos.EsperandoHost(), 0u);
        }
    };
    Percorre("before OpenDevice");
    EXPECT_EQ(D().precos.Fila().size(), 0u);

    Abre();
    ASSERT_TRUE(WaitPolls(1));
    ASSERT_EQ(D().CloseDevice(), 1);
    Percorre("after CloseDevice");
    EXPECT_TRUE(L().Comandos().empty());
    EXPECT_EQ(D().precos.Fila().size(), 0u);
}

// With the master closed under the driver (a reset) the hand-over refuses with -13: the line
// is written, nothing goes out, and nothing waits to go out after the reopening.
TEST_F(CommandsTest, HandOverRefusedWithTheMasterClosed) {
    Abre();
    ASSERT_TRUE(WaitPolls(1));
    L().Fecha();
    EXPECT_EQ(D().TravaBomba(1, 1, 1), -13);
    EXPECT_TRUE(Logged("CMD_TRAVA_BOMBA                     - JEX_BO_BI 111"));
    EXPECT_EQ(D().ObtemStatusBomba(1, 0), -13);
    EXPECT_EQ(D().CmdEspecial(1, 0, 0, 1, 0, 0, 0), -13);
    EXPECT_EQ(D().ConfiguraJex(1, 4, 12, 10), -13);
    // Queued without a hand-over: a closed master is not noticed here.
    EXPECT_EQ(D().TrocaPrecoPorLitro(1, 1, 1, 4999, 0), 1);
    EXPECT_EQ(D().comandos.EsperandoHost(), 0u);

    // The price thread's try is refused too; the change stays for its next turn. Its line
    // comes before the hand-over: the master reopens only once the refusal is counted.
    ASSERT_TRUE(WaitUntil([&] { return D().precos.Recusadas() == 1; }));
    EXPECT_TRUE(Logged("ThreadTrocaPreco     - TROCA_PRECO: 1 1 1 4999 0"));
    L().Reabre();
    fp.clock.AdvanceMs(5001);
    D().precos.Acorda();
    // The price change goes out at its turn; nothing of the refused commands follows it.
    ASSERT_TRUE(EsperaComandos(1));
    ASSERT_TRUE(WaitCycles(3));
    const auto cmds = L().Comandos();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0],
              Quadro([](jex::Frame& f) { return jex::MontaFrameTrocaPreco(f, 1, 1, 1, 4999, 0); }));
}

// The unlock mark: a second request while marked sends nothing; a query that was not handed
// over leaves no mark; a lock clears the pump's marks so a stale one cannot undo it.
TEST_F(CommandsTest, UnlockMarks) {
    Abre();
    const std::string status2 =
        Quadro([](jex::Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 1, 2); });
    ASSERT_EQ(D().AutorizaAbastecimento(1, 2, 3), 1);
    ASSERT_TRUE(EsperaComandos(1));
    EXPECT_EQ(D().bicos.Bico(1, 2, 3).DESTRAVA_PENDENTE, 1);

    // Marked: 1, the export's own line only, nothing sent; DestravaBomba shares the mark.
    size_t linhas = Lines().size();
    EXPECT_EQ(D().AutorizaAbastecimento(1, 2, 3), 1);
    EXPECT_EQ(D().DestravaBomba(1, 2, 3), 1);
    EXPECT_EQ(NovasLinhas(linhas),
              (std::vector<std::string>{"CMD_AUTORIZA_BOMBA                  - JEX_BO_BI 123",
                                        "CMD_DESTRAVA_BOMBA                  - JEX_BO_BI 123"}));
    EXPECT_EQ(D().comandos.EsperandoHost(), 0u);
    // Another nozzle of the pump has a mark of its own.
    ASSERT_EQ(D().DestravaBomba(1, 2, 4), 1);
    ASSERT_TRUE(EsperaComandos(2));
    EXPECT_EQ(D().bicos.Bico(1, 2, 4).DESTRAVA_PENDENTE, 1);

    // The lock of any nozzle of the pump clears both marks.
    ASSERT_EQ(D().TravaBomba(1, 2, 1), 1);
    ASSERT_TRUE(EsperaComandos(3));
    EXPECT_EQ(D().bicos.Bico(1, 2, 3).DESTRAVA_PENDENTE, 0);
    EXPECT_EQ(D().bicos.Bico(1, 2, 4).DESTRAVA_PENDENTE, 0);
    ASSERT_EQ(D().AutorizaAbastecimento(1, 2, 3), 1);
    ASSERT_TRUE(EsperaComandos(4));

    // A lock of another pump leaves this mark alone.
    ASSERT_EQ(D().TravaBomba(1, 1, 3), 1);
    ASSERT_TRUE(EsperaComandos(5));
    EXPECT_EQ(D().bicos.Bico(1, 2, 3).DESTRAVA_PENDENTE, 1);

    // Refused hand-over: no mark, so the next request goes out.
    L().Fecha();
    EXPECT_EQ(D().AutorizaAbastecimento(1, 3, 1), -13);
    EXPECT_EQ(D().bicos.Bico(1, 3, 1).DESTRAVA_PENDENTE, 0);
    EXPECT_EQ(D().DestravaBomba(1, 3, 1), -13);
    L().Reabre();
    EXPECT_EQ(D().DestravaBomba(1, 3, 1), 1);
    ASSERT_TRUE(EsperaComandos(6));
    EXPECT_EQ(D().bicos.Bico(1, 3, 1).DESTRAVA_PENDENTE, 1);

    const auto cmds = L().Comandos();
    const std::vector<std::string> esperados = {
        status2,
        status2,
        Quadro([](jex::Frame& f) { return jex::MontaFrameTravaBomba(f, 1, 2, 1); }),
        status2,
        Quadro([](jex::Frame& f) { return jex::MontaFrameTravaBomba(f, 1, 1, 3); }),
        Quadro([](jex::Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 1, 3); }),
    };
    EXPECT_EQ(cmds, esperados);
    // Neither export sends the authorisation or the unlock itself.
    for (const auto& c : cmds) {
        EXPECT_NE(c.substr(3, 2), "10");
        EXPECT_NE(c.substr(3, 2), "12");
    }
}

// The first request after an open goes to the module; later ones are answered from the file
// cache, with the event sent on the caller's thread inside the call and no lock held (the
// window procedure may call any export).
TEST_F(CommandsTest, CacheShortCuts) {
    fp.drive.Write(kIni, "[JEX1]\r\nTot_Bo1_Bi2=123456789\r\n");
    Abre();
    std::thread::id quem;
    int32_t dentro = 0;
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL || m.msg == MM_EVENTO_BOMBA_ENVIOU_PRECO ||
            m.msg == MM_EVENTO_BOMBA_PRONTA) {
            quem = std::this_thread::get_id();
        }
        // An export called from the window procedure: it would hang on a lock held here.
        if (m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL) dentro = D().TravaBomba(1, 4, 4);
        return 0;
    };
    const auto total =
        Quadro([](jex::Frame& f) { return jex::MontaFrameObtemTotalizador(f, 1, 1, 2); });
    ASSERT_EQ(D().ObtemTotalizador(1, 1, 2), 1);
    ASSERT_TRUE(EsperaComandos(1));
    EXPECT_EQ(L().Comandos().back(), total);
    EXPECT_EQ(Messages(MM_EVENTO_BOMBA_ENVIOU_TOTAL), 0u);

    size_t linhas = Lines().size();
    ASSERT_EQ(D().ObtemTotalizador(1, 1, 2), 1);
    EXPECT_EQ(quem, std::this_thread::get_id());
    EXPECT_EQ(dentro, 1);
    EXPECT_EQ(NovasLinhas(linhas),
              (std::vector<std::string>{
                  "CMD_OBTEM_TOTALIZADOR               - JEX_BO_BI 112",
                  "CMD_TRAVA_BOMBA                     - JEX_BO_BI 144",
                  "MM_EVENTO_BOMBA_ENVIOU_TOTAL        JEX_BO_BI 112 LPARAM 123456789"}));
    auto msgs = fp.window.Messages();
    ASSERT_FALSE(msgs.empty());
    EXPECT_EQ(msgs.back().msg, MM_EVENTO_BOMBA_ENVIOU_TOTAL);
    EXPECT_EQ(msgs.back().wparam, 112u);
    EXPECT_EQ(msgs.back().lparam, 123456789);
    EXPECT_FALSE(msgs.back().posted);
    // Only the lock from the window procedure went out.
    ASSERT_TRUE(EsperaComandos(2));
    EXPECT_EQ(L().Comandos().back(),
              Quadro([](jex::Frame& f) { return jex::MontaFrameTravaBomba(f, 1, 4, 4); }));

    // A nozzle the cache holds no total for still goes to the module.
    ASSERT_EQ(D().ObtemTotalizador(1, 1, 3), 1);
    ASSERT_TRUE(EsperaComandos(3));
    ASSERT_EQ(D().ObtemTotalizador(1, 1, 3), 1);
    ASSERT_TRUE(EsperaComandos(4));
    EXPECT_EQ(L().Comandos()[3], L().Comandos()[2]);

    // Price and status are cached from the module's answers (here written as the analysis
    // writes them); until then they go to the module.
    const auto preco =
        Quadro([](jex::Frame& f) { return jex::MontaFrameObtemPrecoPorLitro(f, 1, 2, 1); });
    const auto status =
        Quadro([](jex::Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 1, 2); });
    ASSERT_EQ(D().ObtemPrecoPorLitro(1, 2, 1), 1);
    ASSERT_TRUE(EsperaComandos(5));
    ASSERT_EQ(D().ObtemStatusBomba(1, 2), 1);
    ASSERT_TRUE(EsperaComandos(6));
    EXPECT_EQ(L().Comandos()[4], preco);
    EXPECT_EQ(L().Comandos()[5], status);
    D().SalvaDadosBicoIni(1, 2, 1, 0, 4999, MM_EVENTO_BOMBA_PRONTA);
    linhas = Lines().size();
    ASSERT_EQ(D().ObtemPrecoPorLitro(1, 2, 1), 1);
    ASSERT_EQ(D().ObtemStatusBomba(1, 2), 1);
    EXPECT_EQ(quem, std::this_thread::get_id());
    EXPECT_EQ(NovasLinhas(linhas),
              (std::vector<std::string>{
                  "CMD_OBTEM_PRECO_POR_LITRO           - JEX_BO_BI 121",
                  "MM_EVENTO_BOMBA_ENVIOU_PRECO        JEX_BO_BI 121 LPARAM 4999",
                  "CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI 120",
                  "MM_JEX_EVENTO_BOMBA_PRONTA              JEX_BO_BI 121 LPARAM 49212"}));
    msgs = fp.window.Messages();
    ASSERT_GE(msgs.size(), 2u);
    EXPECT_EQ(msgs[msgs.size() - 2].msg, MM_EVENTO_BOMBA_ENVIOU_PRECO);
    EXPECT_EQ(msgs[msgs.size() - 2].lparam, 4999);
    EXPECT_EQ(msgs.back().msg, MM_EVENTO_BOMBA_PRONTA);
    EXPECT_EQ(msgs.back().wparam, 121u);
    EXPECT_EQ(D().bicos.Bico(1, 2, 1).PPL_INFORMADO, 1);
    // Pump 0 always asks the module.
    ASSERT_EQ(D().ObtemStatusBomba(1, 0), 1);
    ASSERT_TRUE(EsperaComandos(7));
    EXPECT_EQ(L().Comandos().back(),
              Quadro([](jex::Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 1, 0); }));
    // A price change makes the next request ask the module again.
    ASSERT_EQ(D().TrocaPrecoPorLitro(1, 2, 1, 5100, 0), 1);
    ASSERT_TRUE(EsperaComandos(8));
    ASSERT_EQ(D().ObtemPrecoPorLitro(1, 2, 1), 1);
    ASSERT_TRUE(EsperaComandos(9));
    EXPECT_EQ(L().Comandos().back(), preco);
    EXPECT_EQ(Messages(MM_EVENTO_BOMBA_ENVIOU_PRECO), 1u);

    // After a new open the first total goes to the module again; the pump's status may come
    // from the file at once.
    ASSERT_EQ(D().CloseDevice(), 1);
    Abre();
    const size_t antes = L().Comandos().size();
    ASSERT_EQ(D().ObtemTotalizador(1, 1, 2), 1);
    ASSERT_TRUE(EsperaComandos(antes + 1));
    EXPECT_EQ(L().Comandos().back(), total);
    EXPECT_EQ(Messages(MM_EVENTO_BOMBA_ENVIOU_TOTAL), 1u);
    ASSERT_EQ(D().ObtemStatusBomba(1, 2), 1);
    EXPECT_EQ(Messages(MM_EVENTO_BOMBA_PRONTA), 2u);
    EXPECT_EQ(D().comandos.EsperandoHost(), 0u);
}

// The window procedure may close the driver from the cached answer's event.
TEST_F(CommandsTest, CloseDeviceFromTheCachedAnswer) {
    fp.drive.Write(kIni, "[JEX1]\r\nTot_Bo1_Bi1=500\r\n");
    Abre();
    ASSERT_EQ(D().ObtemTotalizador(1, 1, 1), 1);
    // The cache answers once the first request went out.
    ASSERT_TRUE(EsperaComandos(1));
    int32_t fechou = 0;
    fp.window.on_send = [&](const testsupport::CaptureWindow::Message& m) {
        if (m.msg == MM_EVENTO_BOMBA_ENVIOU_TOTAL) fechou = D().CloseDevice();
        return 0;
    };
    EXPECT_EQ(D().ObtemTotalizador(1, 1, 1), 1);
    EXPECT_EQ(fechou, 1);
    EXPECT_EQ(D().TravaBomba(1, 1, 1), -8);
}

// The table CRC: the file's key as "0x" and at least four upper-case digits, the frame's four
// digits, CRC_TAB in every later poll; a missing file is logged, never created.
TEST_F(CommandsTest, ArmazenaCrcTab) {
    fp.drive.Write(kIni, "[Config_Ini]\r\nCRC=0x0000\r\nMaxJex=1\r\n");
    Abre(1);
    struct Crc {
        int32_t crc;
        const char* texto;
        const char* digitos;
    };
    const Crc casos[] = {
        {0x1A, "0x001A", "001A"},
        {0x12345, "0x12345", "2345"},
        {0xBEEF, "0xBEEF", "BEEF"},
        {-1, "0xFFFFFFFF", "FFFF"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        const size_t linhas = Lines().size();
        const size_t k = L().Comandos().size();
        ASSERT_EQ(D().ArmazenaCrcTab(1, c.crc), 1);
        EXPECT_EQ(
            NovasLinhas(linhas),
            std::vector<std::string>{"CMD_ARMAZENA_CRC_TAB                - JEX_BO_BI 100 CRC: " +
                                     std::to_string(c.crc)});
        EXPECT_EQ(fp.drive.Read(kIni),
                  std::string("[Config_Ini]\r\nCRC=") + c.texto + "\r\nMaxJex=1\r\n");
        ASSERT_TRUE(EsperaComandos(k + 1));
        const auto cmd = L().Comandos().back();
        EXPECT_EQ(Campos(cmd), std::string("\xF2") + c.digitos);
        EXPECT_EQ(cmd, Quadro([&](jex::Frame& f) {
                      return jex::MontaFrameArmazenaCrcTab(f, 1, static_cast<uint32_t>(c.crc));
                  }));
        EXPECT_EQ(D().config.CRC_TAB(), static_cast<uint32_t>(c.crc));
        const auto poll = PollDepois(L().Escritas().size());
        ASSERT_TRUE(poll);
        EXPECT_EQ(*poll, Poll(1, static_cast<uint32_t>(c.crc), 0));
    }

    // Refused hand-over: the file and CRC_TAB change anyway.
    L().Fecha();
    EXPECT_EQ(D().ArmazenaCrcTab(1, 0x77), -13);
    EXPECT_EQ(fp.drive.Read(kIni), "[Config_Ini]\r\nCRC=0x0077\r\nMaxJex=1\r\n");
    EXPECT_EQ(D().config.CRC_TAB(), 0x77u);
    L().Reabre();

    // No file: logged and not created; the command and CRC_TAB still change.
    std::filesystem::remove(fp.drive.Host(kIni));
    const size_t linhas = Lines().size();
    const size_t n = L().Comandos().size();
    ASSERT_EQ(D().ArmazenaCrcTab(1, 0x1234), 1);
    EXPECT_EQ(NovasLinhas(linhas),
              (std::vector<std::string>{
                  "CMD_ARMAZENA_CRC_TAB                - JEX_BO_BI 100 CRC: 4660",
                  "NAO_FOI_POSSIVEL_SALVAR_CRC_EM: C:\\ProgramData\\Tarvo\\tarvo_dll.ini"}));
    EXPECT_FALSE(std::filesystem::exists(fp.drive.Host(kIni)));
    ASSERT_TRUE(EsperaComandos(n + 1));
    EXPECT_EQ(Campos(L().Comandos().back()),
              "\xF2"
              "1234");
    EXPECT_EQ(D().config.CRC_TAB(), 0x1234u);
    const auto poll = PollDepois(L().Escritas().size());
    ASSERT_TRUE(poll);
    EXPECT_EQ(*poll, Poll(1, 0x1234, 0));
}

// The configuration file as a host may find it: its writes of the table CRC refused.
class ArquivoSemEscrita : public plat::FileSystem {
  public:
    explicit ArquivoSemEscrita(std::unique_ptr<plat::FileSystem> fs) : fs_(std::move(fs)) {}
    bool Exists(const std::string& p) override { return fs_->Exists(p); }
    bool Append(const std::string& p, const void* d, size_t n) override {
        return fs_->Append(p, d, n);
    }
    ReadResult ReadHeadForUpdate(const std::string& p, size_t n, std::string& out) override {
        return fs_->ReadHeadForUpdate(p, n, out);
    }
    bool LastWriteTime(const std::string& p, plat::LocalTime& out) override {
        return fs_->LastWriteTime(p, out);
    }
    bool Delete(const std::string& p) override { return fs_->Delete(p); }
    bool ListFiles(const std::string& f, std::vector<std::string>& out) override {
        return fs_->ListFiles(f, out);
    }
    bool ReadAll(const std::string& p, std::string& out) override { return fs_->ReadAll(p, out); }
    bool ReplaceExisting(const std::string&, const std::string&) override { return false; }
    std::string HostPath(const std::string& p) override { return fs_->HostPath(p); }

  private:
    std::unique_ptr<plat::FileSystem> fs_;
};

// A table CRC that the host set stays in force for the run, whatever a later read of the file
// finds (the second read at the first status answer, the read at a table-CRC error answer):
// neither a missing file nor one that kept its older CRC takes it back. The next open reads the
// file again.
TEST_F(CommandsTest, TheHostsTableCrcStaysInForceForTheRun) {
    struct Arquivo {
        const char* nome;
        const char* texto;  // nullptr: no file
        uint32_t crc;       // what the file gives
    };
    const Arquivo casos[] = {{"no file", nullptr, 0xFFFF},
                             {"a file that keeps its CRC", "[Config_Ini]\r\nCRC=0x00FF\r\n", 0xFF}};
    fp.files = std::make_unique<ArquivoSemEscrita>(std::move(fp.files));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.texto) {
            fp.drive.Write(kIni, c.texto);
        } else {
            std::filesystem::remove(fp.drive.Host(kIni));
        }
        Abre(1);
        EXPECT_EQ(D().config.CRC_TAB(), c.crc);
        ASSERT_EQ(D().ArmazenaCrcTab(1, 0x1234), 1);
        EXPECT_TRUE(
            Logged("NAO_FOI_POSSIVEL_SALVAR_CRC_EM: C:\\ProgramData\\Tarvo\\tarvo_dll.ini"));
        D().config.MarcaReleitura();
        D().LeArquivoIni();
        EXPECT_EQ(D().config.CRC_TAB(), 0x1234u);
        D().config.RelerCrc();
        EXPECT_EQ(D().config.CRC_TAB(), 0x1234u);
        const auto poll = PollDepois(L().Escritas().size());
        ASSERT_TRUE(poll);
        EXPECT_EQ(*poll, Poll(1, 0x1234, 0));
        ASSERT_EQ(D().CloseDevice(), 1);
        Abre(1);
        EXPECT_EQ(D().config.CRC_TAB(), c.crc);
        ASSERT_EQ(D().CloseDevice(), 1);
    }
}

// SalvaTag and ConfiguraJex wait for the module's answer 12: the flags are armed when the
// frame is written (a poll before it goes out as usual), and without the answer the host
// hears 0xC058 lParam 7 after the tries. The other commands await nothing.
TEST_F(CommandsTest, AckAwaitedBySalvaTagAndConfiguraJex) {
    const std::u16string tag(kTag);
    const uint32_t crc = CrcDe(tag);
    struct Espera {
        const char* nome;
        std::function<int32_t(Driver&)> chamada;
        bool aguarda;
        uint32_t wparam;
    };
    const Espera casos[] = {
        {"SalvaTag", [&](Driver& d) { return d.SalvaTag(2, tag.c_str(), 0x41, 1, crc); }, true,
         200},
        {"ConfiguraJex", [](Driver& d) { return d.ConfiguraJex(2, 4, 5, 11); }, true, 200},
        {"TestaTag", [&](Driver& d) { return d.TestaTag(2, tag.c_str(), 1); }, false, 0},
        {"CmdEspecial 2", [](Driver& d) { return d.CmdEspecial(2, 0, 0, 2, 20, 0, 0); }, false, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TearDown();
        fp.window.on_send = nullptr;
        const size_t respostas = Messages(MM_RESPONDEU_ACK);
        const size_t tentativas = CountOf("*** TENTATIVA_ESPERA_ACK - JEX: 2 NUM_TENT: 1");
        std::atomic<int> armado_ao_escrever{-1};
        L().ao_escrever = [&](const FakeLink::Escrita& e) {
            if (e.comando) armado_ao_escrever = driver->espera_ack.AGUARDA_ACK() ? 1 : 0;
        };
        Abre(2);
        ASSERT_TRUE(WaitPolls(1));
        ASSERT_EQ(c.chamada(D()), 1);
        ASSERT_TRUE(EsperaComandos(1));
        // The hook runs just after the frame is recorded.
        ASSERT_TRUE(WaitUntil([&] { return armado_ao_escrever.load() != -1; }));
        EXPECT_EQ(armado_ao_escrever.load(), 0);
        if (c.aguarda) {
            ASSERT_TRUE(WaitUntil([&] { return Messages(MM_RESPONDEU_ACK) > respostas; }, 10000));
            const auto msgs = fp.window.Messages();
            const auto it = std::find_if(msgs.rbegin(), msgs.rend(),
                                         [](const auto& m) { return m.msg == MM_RESPONDEU_ACK; });
            EXPECT_EQ(it->wparam, c.wparam);
            EXPECT_EQ(it->lparam, 7);
            EXPECT_GT(CountOf("*** TENTATIVA_ESPERA_ACK - JEX: 2 NUM_TENT: 1"), tentativas);
        } else {
            ASSERT_TRUE(WaitCycles(4));
            EXPECT_EQ(Messages(MM_RESPONDEU_ACK), respostas);
            EXPECT_EQ(CountOf("*** TENTATIVA_ESPERA_ACK - JEX: 2 NUM_TENT: 1"), tentativas);
        }
        TearDown();
    }
}

// The loop adjustment: ConfiguraJex marks the module without a new time, CmdEspecial code 2
// marks and stamps it; also when the hand-over is refused, never for a refused call.
TEST_F(CommandsTest, LoopMarks) {
    Abre();
    ASSERT_EQ(D().ConfiguraJex(3, 2, 4, 12), 1);
    ASSERT_EQ(D().CmdEspecial(5, 0, 0, 2, 30, 0, 0), 1);
    ASSERT_EQ(D().CmdEspecial(5, 0, 0, 1, 30, 0, 0), 1);
    ASSERT_EQ(D().CmdEspecial(5, 0, 0, 3, 30, 0, 0), 1);
    ASSERT_EQ(D().CmdEspecial(5, 0, 0, 2, 5, 0, 0), -5);
    ASSERT_EQ(D().ConfiguraJex(3, 2, 4, 9), -5);
    L().Fecha();
    ASSERT_EQ(D().CmdEspecial(6, 0, 0, 2, 30, 0, 0), -13);
    ASSERT_EQ(D().ConfiguraJex(7, 2, 4, 10), -13);
    EXPECT_EQ(L().AjustesLoop(),
              (std::vector<std::pair<int, bool>>{{3, false}, {5, true}, {6, true}, {7, false}}));
}

// ObtemAbastecimento: the host's flag rides in every later poll, and the file's is no longer
// taken at the first status answer.
TEST_F(CommandsTest, FuellingFlagInThePolls) {
    Abre(1);
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_FALSE(D().config.FLAG_ABAST_HOST());
    for (int flag : {5, 0, 9}) {
        SCOPED_TRACE(flag);
        ASSERT_EQ(D().ObtemAbastecimento(0x300 + flag), 1);
        EXPECT_TRUE(D().config.FLAG_ABAST_HOST());
        EXPECT_EQ(D().config.FLAG_OBTEM_ABAST(), flag);
        const auto poll = PollDepois(L().Escritas().size());
        ASSERT_TRUE(poll);
        EXPECT_EQ(*poll, Poll(1, D().config.CRC_TAB(), flag));
    }
    // A refused flag leaves the last one in place.
    EXPECT_EQ(D().ObtemAbastecimento(0x0A), -1);
    EXPECT_EQ(D().config.FLAG_OBTEM_ABAST(), 9);
    EXPECT_TRUE(L().Comandos().empty());
}

// A price change clears what the driver knew of the nozzle's price and, for a typed price,
// records the price and type the analysis compares the module's answers with.
TEST_F(CommandsTest, PriceChangeMarksTheNozzle) {
    Abre();
    struct Troca {
        int32_t preco, tipo, ppl_tipo;
    };
    const Troca casos[] = {{4999, 1, 49991}, {999999, 2, 9999992}, {0, 3, 3}, {5000, 0, 3}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tipo);
        D().bicos.PrecoGravado(1, 3, 2, true);
        D().bicos.PrecoInformado(1, 3, 2);
        ASSERT_EQ(D().TrocaPrecoPorLitro(1, 3, 2, c.preco, c.tipo), 1);
        const auto b = D().bicos.Bico(1, 3, 2);
        EXPECT_EQ(b.PPL_EM_CACHE, 0);
        EXPECT_EQ(b.PPL_INFORMADO, 0);
        EXPECT_EQ(b.PPL_TIPO, c.ppl_tipo);
    }
    // Another nozzle is left alone.
    EXPECT_EQ(D().bicos.Bico(1, 3, 1).PPL_TIPO, 0);
    // One change per nozzle waits, with the last price ordered.
    const auto fila = D().precos.Fila();
    ASSERT_EQ(fila.size(), 1u);
    EXPECT_EQ(fila[0].preco, 5000);
    EXPECT_EQ(fila[0].tipo, 0);
}

// The host's commands wait in their order: a newer command replaces none that the polling
// thread has not taken yet, and a refused one changes nothing that waits.
TEST_F(CommandsTest, CommandsWaitInTheirOrder) {
    std::mutex mu;
    std::condition_variable cv;
    bool segura = false, parado = false;
    L().ao_escrever = [&](const FakeLink::Escrita& e) {
        if (e.comando) return;
        std::unique_lock<std::mutex> hold(mu);
        if (!segura) return;
        parado = true;
        cv.wait(hold, [&] { return !segura; });
    };
    Abre(1);
    // Held from the next poll on: the open's own pause must not wait for a held thread.
    {
        std::lock_guard<std::mutex> hold(mu);
        segura = true;
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(mu);
        return parado;
    }));
    // The polling thread is held inside a poll: the commands wait.
    EXPECT_EQ(D().TravaBomba(1, 1, 1), 1);
    EXPECT_EQ(D().ObtemNumAbastOff(1), 1);
    L().Fecha();
    EXPECT_EQ(D().LimpaAbastFlash(1), -13);
    L().Reabre();
    {
        std::lock_guard<std::mutex> hold(mu);
        segura = false;
    }
    cv.notify_all();
    ASSERT_TRUE(EsperaComandos(2));
    ASSERT_TRUE(WaitCycles(3));
    EXPECT_EQ(L().Comandos(),
              (std::vector<std::string>{
                  Quadro([](jex::Frame& f) { return jex::MontaFrameTravaBomba(f, 1, 1, 1); }),
                  Quadro([](jex::Frame& f) { return jex::MontaFrameObtemNumAbastOff(f, 1); })}));
    D().CloseDevice();
}

// Several host threads at once: every frame that goes out is whole, one of those the calls
// build; a call finds room in the queue or is refused as a full queue is.
TEST_F(CommandsTest, ExportsFromSeveralThreads) {
    fp.drive.Write(kIni, "[Config_Ini]\r\nCRC=0x0001\r\n[JEX1]\r\nTot_Bo1_Bi1=777\r\n");
    Abre(2);
    const std::u16string tag(kTag);
    const uint32_t crc = CrcDe(tag);
    std::vector<std::string> validos;
    const auto Junta = [&](auto monta) { validos.push_back(Quadro(monta)); };
    for (int m = 1; m <= 4; ++m) {
        Junta([&](jex::Frame& f) { return jex::MontaFrameTravaBomba(f, m, 2, 3); });
        Junta([&](jex::Frame& f) { return jex::MontaFrameObtemStatusBomba(f, m, 2); });
        Junta([&](jex::Frame& f) { return jex::MontaFrameObtemTotalizador(f, m, 1, 1); });
        Junta([&](jex::Frame& f) { return jex::MontaFrameSalvaTag(f, m, tag, 0x41, m); });
        Junta([&](jex::Frame& f) { return jex::MontaFrameArmazenaCrcTab(f, m, 0x1000 + m); });
        Junta([&](jex::Frame& f) { return jex::MontaFrameConfiguraJex(f, m, 4, 11, '5'); });
        Junta([&](jex::Frame& f) { return jex::MontaFrameTrocaPreco(f, m, 1, 1, 1000 + m, 1); });
    }
    std::atomic<bool> falhou{false};
    std::vector<std::thread> threads;
    for (int m = 1; m <= 4; ++m) {
        threads.emplace_back([&, m] {
            for (int i = 0; i < 100; ++i) {
                const int32_t r[] = {
                    D().TravaBomba(m, 2, 3),
                    D().AutorizaAbastecimento(m, 2, 3),
                    D().ObtemTotalizador(m, 1, 1),
                    D().SalvaTag(m, tag.c_str(), 0x41, m, crc),
                    D().ArmazenaCrcTab(m, 0x1000 + m),
                    D().ConfiguraJex(m, 4, 5, 11),
                    D().TrocaPrecoPorLitro(m, 1, 1, 1000 + m, 1),
                    D().ObtemAbastecimento(i % 10),
                };
                for (int32_t v : r) {
                    if (v != 1 && v != VORMIC_RETORNO_FILA_CHEIA) falhou = true;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(falhou.load());
    ASSERT_TRUE(WaitCycles(2));
    ASSERT_EQ(D().CloseDevice(), 1);
    const auto cmds = L().Comandos();
    EXPECT_FALSE(cmds.empty());
    for (const auto& c : cmds) {
        EXPECT_NE(std::find(validos.begin(), validos.end(), c), validos.end());
    }
    EXPECT_EQ(D().precos.Fila().size(), 0u);
}

}  // namespace
