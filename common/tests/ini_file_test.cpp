/*
 * Tests the INI text helpers and ArquivoIni on a temporary drive. Busca reads the first key of the
 * first section of a name, matching names in any case and trimming blanks. LeNumero reads decimal
 * or hex with a sign and wraps to 32 bits. Altera changes or adds one line and keeps every other
 * byte. ArquivoIni finds its file whatever the case of its path and reads defaults when the file
 * is missing. It writes only to a file that exists, and one lock keeps writers on several threads
 * from losing each other's keys.
 */
#include "common/ini_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "testsupport/fakes.h"

namespace {

using namespace std::string_literals;  // "...\0..."s keeps its NUL bytes
using qev::ini::Altera;
using qev::ini::Busca;
using qev::ini::LeNumero;

TEST(IniBusca, FindsTheFirstKeyOfTheFirstSectionOfThatName) {
    struct Case {
        const char* name;
        std::string texto;
        const char* secao;
        const char* chave;
        // achou is Busca's return value; valor is compared only when the key is found.
        bool achou;
        std::string valor;
    } const cases[] = {
        {"plain", "[Config_Ini]\r\nCRC=0x001A\r\n", "Config_Ini", "CRC", true, "0x001A"},
        {"names in any case", "[Config_Ini]\r\nCRC=1\r\n", "CONFIG_INI", "crc", true, "1"},
        {"blanks around names and value", "  [ Config_Ini ]  \r\n\t MaxJex\t=  3 \t\r\n",
         " config_ini ", "maxjex ", true, "3"},
        {"first section wins", "[a]\nk=1\n[b]\n[A]\nk=2\nj=3\n", "a", "k", true, "1"},
        {"a later section of that name is not read", "[a]\nk=1\n[A]\nj=3\n", "a", "j", false, ""},
        {"first key wins", "[a]\nk=1\nK=2\n", "a", "k", true, "1"},
        {"key of another section", "[a]\nk=1\n[b]\nx=2\n", "b", "k", false, ""},
        {"key before any section", "k=1\n[a]\n", "a", "k", false, ""},
        {"line without '=' ignored", "[a]\nk\nk=5\n", "a", "k", true, "5"},
        {"only a line without '='", "[a]\nk\n", "a", "k", false, ""},
        {"empty value", "[a]\nk=\n", "a", "k", true, ""},
        {"'=' in the value", "[a]\nk=a=b\n", "a", "k", true, "a=b"},
        {"quotes stay", "[a]\nk= \"x y\" \n", "a", "k", true, "\"x y\""},
        {"text after the header", "[a] ; note\nk=1", "a", "k", true, "1"},
        {"'[' line without ']' is no header", "[a]\n[b\nk=1\n", "a", "k", true, "1"},
        {"missing section", "[a]\nk=1\n", "b", "k", false, ""},
        {"empty text", "", "a", "k", false, ""},
        {"UTF-8 mark before the first line", "\xEF\xBB\xBF[a]\r\nk=1\r\n", "a", "k", true, "1"},
        {"NUL bytes are bytes", "[a]\r\nk=1\0x\r\nj=2\r\n"s, "a", "k", true, "1\0x"s},
        {"after NUL bytes", "[a]\r\nk=1\0x\r\nj=2\r\n"s, "a", "j", true, "2"},
        {"final CR without LF", "[a]\nk=1\r", "a", "k", true, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Preset so that a found key must overwrite it with its own value.
        std::string valor = "stale";
        EXPECT_EQ(Busca(c.texto, c.secao, c.chave, valor), c.achou);
        if (c.achou) {
            EXPECT_EQ(valor, c.valor);
        }
    }
}

// Numbers wrap modulo 2^32: 2147483648 gives INT32_MIN, 4294967296 gives 0, 0x1FFFFFFFF keeps its
// low 32 one-bits as -1, and 99999999999999999999 leaves 1661992959. A leading 0 is decimal, so
// 017 is 17.
TEST(IniLeNumero, DecimalOrHexWithASignUpToTheFirstBadCharacter) {
    struct Case {
        const char* valor;
        int32_t numero;
    } const cases[] = {
        {"0x001A", 26},
        {"26", 26},
        {"0X1a", 26},
        {"-5", -5},
        {"+7", 7},
        {"-0x10", -16},
        {"12abc", 12},
        {"017", 17},  // no octal
        {"0b1", 0},   // nor binary
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"0x", 0},
        {"0xG", 0},
        {"--1", 0},
        {" 42 ", 42},
        {"1 2", 1},
        {"2147483647", 2147483647},
        {"2147483648", INT32_MIN},  // 32-bit wrap
        {"4294967295", -1},
        {"4294967296", 0},
        {"0xFFFFFFFF", -1},
        {"0x1FFFFFFFF", -1},
        {"99999999999999999999", static_cast<int32_t>(1661992959u)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.valor);
        EXPECT_EQ(LeNumero(c.valor), c.numero);
    }
}

// A new key goes after the section's last non-blank line, before blank lines and the next header.
// Added lines use the text's own LF or CRLF, and CRLF when the text has no line end. A changed
// line keeps its key part, such as 'CRC ', and loses its old value and trailing blanks.
TEST(IniAltera, ChangesOneLineAndKeepsEveryOtherByte) {
    struct Case {
        const char* name;
        std::string texto;
        const char* secao;
        const char* chave;
        std::string valor;
        // novo is the whole expected text; a case whose novo equals texto is a refused change.
        std::string novo;
    } const cases[] = {
        {"value in place, key part and CRLF kept",
         "; top\r\n[Config_Ini]\r\nCRC = 0xFFFF  \r\nMaxJex=1\r\n", "config_ini", "crc", "0x001A",
         "; top\r\n[Config_Ini]\r\nCRC =0x001A\r\nMaxJex=1\r\n"},
        {"names in any case", "[CONFIG_INI]\r\nmaxjex=1\r\n", "Config_Ini", "MaxJex", "3",
         "[CONFIG_INI]\r\nmaxjex=3\r\n"},
        {"first of two keys", "[a]\nk=1\nK=2\n", "a", "k", "9", "[a]\nk=9\nK=2\n"},
        {"last line without line end", "[a]\r\nk=1", "a", "k", "22", "[a]\r\nk=22"},
        {"key after the section's last line, LF kept", "[a]\nk=1\n", "a", "j", "2",
         "[a]\nk=1\nj=2\n"},
        {"key before the blank lines", "[a]\r\nk=1\r\n; note\r\n\r\n[b]\r\nx=1\r\n", "a", "j", "2",
         "[a]\r\nk=1\r\n; note\r\nj=2\r\n\r\n[b]\r\nx=1\r\n"},
        {"key into the first section of that name", "[a]\nx=1\n[b]\n[A]\nk=1\n", "a", "k", "5",
         "[a]\nx=1\nk=5\n[b]\n[A]\nk=1\n"},
        {"key into an empty section at the end", "[a]", "a", "k", "1", "[a]\r\nk=1\r\n"},
        {"key after a last line without line end", "[a]\nk=1", "a", "j", "2", "[a]\nk=1\nj=2\n"},
        {"section added at the end", "[a]\r\nk=1\r\n", "JEX3", "Est_Bo2", "49212",
         "[a]\r\nk=1\r\n[JEX3]\r\nEst_Bo2=49212\r\n"},
        {"new text: CRLF", "", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"text without line ends: CRLF", "; x", "s", "k", "v", "; x\r\n[s]\r\nk=v\r\n"},
        {"names written without their blanks", "", " s ", " k ", "v", "[s]\r\nk=v\r\n"},
        {"empty value", "[s]\r\nk=1\r\n", "s", "k", "", "[s]\r\nk=\r\n"},
        {"foreign bytes kept", "x\0y\r\n[s]\r\n\xC3 odd line\r\nk=1\r\n"s, "s", "k", "2",
         "x\0y\r\n[s]\r\n\xC3 odd line\r\nk=2\r\n"s},
        {"UTF-8 mark kept", "\xEF\xBB\xBF[s]\r\nk=1\r\n", "s", "k", "2",
         "\xEF\xBB\xBF[s]\r\nk=2\r\n"},
        // What a line cannot hold leaves the text as it was.
        {"line end in the value", "[s]\r\nk=1\r\n", "s", "k", "2\r\n[t]", "[s]\r\nk=1\r\n"},
        {"NUL in the value", "[s]\r\nk=1\r\n", "s", "k", "2\0"s, "[s]\r\nk=1\r\n"},
        {"'=' in the key", "[s]\r\n", "s", "a=b", "1", "[s]\r\n"},
        {"key that reads as a header", "[s]\r\n", "s", "[t]", "1", "[s]\r\n"},
        {"']' in the section", "", "a]b", "k", "1", ""},
        {"empty key", "[s]\r\n", "s", " ", "1", "[s]\r\n"},
        {"empty section", "", "", "k", "1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string novo = Altera(c.texto, c.secao, c.chave, c.valor);
        EXPECT_EQ(novo, c.novo);
        std::string valor;
        // A text left as it was means the change was refused, so there is nothing to read back.
        if (novo != c.texto) {
            // Reading each change back through Busca ties Altera's output to the reader's rules.
            EXPECT_TRUE(Busca(novo, c.secao, c.chave, valor));
            EXPECT_EQ(valor, c.valor);
        }
    }
}

class ArquivoIniTest : public testing::Test {
  protected:
    // A drive-letter path, mapped under the temporary folder by the file system below.
    static constexpr const char* kCaminho = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

    testsupport::TempDrive drive_;
    // Declared after drive_ and before ini_, as members are built in that order and each uses the
    // one before.
    std::unique_ptr<plat::FileSystem> files_ = plat::MakeFileSystem(drive_.root().string());
    qev::ArquivoIni ini_{*files_, kCaminho};
};

TEST_F(ArquivoIniTest, WithoutTheFileReadsGiveTheDefaultsAndWritesNothing) {
    EXPECT_FALSE(ini_.Existe());
    EXPECT_EQ(ini_.LeInteiro("Config_Ini", "CRC", 0xFFFF), 0xFFFF);
    EXPECT_EQ(ini_.LeTexto("Config_Ini", "ResetComum", "", 9), "");
    EXPECT_EQ(ini_.LeTexto("JEX1", "Tot_Bo1_Bi1", "0", 10), "0");
    // Escreve creates neither the file nor any folder on its path.
    EXPECT_FALSE(ini_.Escreve("Config_Ini", "CRC", "0x1234"));
    EXPECT_FALSE(std::filesystem::exists(drive_.Host(kCaminho)));
    EXPECT_FALSE(std::filesystem::exists(drive_.Host("C:\\ProgramData")));
}

TEST_F(ArquivoIniTest, ReadsNumbersAndTextsByTheRules) {
    drive_.Write(kCaminho,
                 "[Config_Ini]\r\n"
                 "CRC=0x001A\r\n"
                 "MaxJex=-5\r\n"
                 "FlagAbast=12abc\r\n"
                 "ResetComum=\r\n"
                 "ResetFdS =  \"08:30\"  \r\n"
                 "Aspas='26'\r\n"
                 "Vazio=\"\"\r\n"
                 "Longo=123456789012\r\n"
                 "Nulo=ab\0cd\r\n"s
                 "[JEX3]\r\n"
                 "Est_Bo2=49212\r\n");
    // The file is found whatever the case of its path.
    qev::ArquivoIni other_case(*files_, "c:\\PROGRAMDATA\\tarvo\\TARVO_DLL.INI");
    EXPECT_TRUE(ini_.Existe());
    EXPECT_TRUE(other_case.Existe());

    struct Numero {
        const char* secao;
        const char* chave;
        int32_t padrao;
        // padrao comes back when the key is missing, its value is empty, or the value is empty
        // once its quotes are removed; single quotes go too, as 'Aspas' reads 26.
        int32_t numero;
    } const numeros[] = {
        {"Config_Ini", "CRC", 0xFFFF, 26},    {"config_ini", "crc", 0xFFFF, 26},
        {"Config_Ini", "MAXJEX", 1, -5},      {"Config_Ini", "FlagAbast", 0, 12},
        {"Config_Ini", "ResetComum", 77, 77},  // empty value: the default
        {"Config_Ini", "Vazio", 77, 77},       // empty once unquoted
        {"Config_Ini", "Aspas", 0, 26},       {"Config_Ini", "Ausente", 1, 1},
        {"Config_Ini", "Est_Bo2", 0, 0},  // another section's key
        {"JEX3", "est_bo2", 0, 49212},        {"JEX4", "Est_Bo2", 0, 0},
    };
    for (const auto& c : numeros) {
        SCOPED_TRACE(std::string(c.secao) + "/" + c.chave);
        EXPECT_EQ(ini_.LeInteiro(c.secao, c.chave, c.padrao), c.numero);
        EXPECT_EQ(other_case.LeInteiro(c.secao, c.chave, c.padrao), c.numero);
    }

    struct Texto {
        const char* chave;
        const char* padrao;
        // tamanho counts the ending NUL as a C buffer does: 9 keeps 8 characters, and 1 or 0 keep
        // none.
        size_t tamanho;
        const char* texto;
    } const textos[] = {
        {"ResetFdS", "", 9, "08:30"},                                // blanks and quotes gone
        {"Aspas", "", 9, "26"},       {"Longo", "", 9, "12345678"},  // cut to size - 1
        {"Longo", "", 1, ""},         {"Longo", "", 0, ""},
        {"ResetComum", "x", 9, ""},  // present but empty: not the default
        {"Ausente", "0", 10, "0"},    {"Ausente", "abcdef", 4, "abc"},  // the default is cut too
        {"Nulo", "", 10, "ab"},                                         // a C buffer ends at NUL
    };
    for (const auto& c : textos) {
        SCOPED_TRACE(std::string(c.chave) + " " + std::to_string(c.tamanho));
        EXPECT_EQ(ini_.LeTexto("Config_Ini", c.chave, c.padrao, c.tamanho), c.texto);
    }
}

TEST_F(ArquivoIniTest, WritesKeepForeignLinesAndLineEnds) {
    const std::string antes =
        "; settings of the pump-module driver\r\n"
        "[Config_Ini]\r\n"
        "CRC=0xFFFF\r\n"
        "Unrelated line\r\n"
        "\r\n"
        "[Other]\r\n"
        "x = \xC3 \r\n";
    drive_.Write(kCaminho, antes);
    // Section and key match in any case, and the line keeps its own spelling, 'CRC'.
    EXPECT_TRUE(ini_.Escreve("CONFIG_INI", "crc", "0x1234"));
    // MaxJex goes after 'Unrelated line', the section's last non-blank line, ahead of the blank
    // line before [Other].
    EXPECT_TRUE(ini_.Escreve("Config_Ini", "MaxJex", "2"));
    // A missing section is added at the end, with the file's CRLF.
    EXPECT_TRUE(ini_.Escreve("JEX1", "Tot_Bo1_Bi1", "1234562"));
    // A second write of the same value finds the key and adds no line.
    EXPECT_TRUE(ini_.Escreve("JEX1", "Tot_Bo1_Bi1", "1234562"));  // the same value again
    EXPECT_EQ(drive_.Read(kCaminho),
              "; settings of the pump-module driver\r\n"
              "[Config_Ini]\r\n"
              "CRC=0x1234\r\n"
              "Unrelated line\r\n"
              "MaxJex=2\r\n"
              "\r\n"
              "[Other]\r\n"
              "x = \xC3 \r\n"
              "[JEX1]\r\n"
              "Tot_Bo1_Bi1=1234562\r\n");
    // The new value 0x1234 reads back as 4660.
    EXPECT_EQ(ini_.LeInteiro("Config_Ini", "CRC", 0xFFFF), 0x1234);

    // A value no line can hold is refused and changes nothing.
    const std::string depois = drive_.Read(kCaminho);
    EXPECT_FALSE(ini_.Escreve("Config_Ini", "CRC", "1\r\n[x]"));
    // A key holding '=' would read back as another key, so it is refused.
    EXPECT_FALSE(ini_.Escreve("Config_Ini", "a=b", "1"));
    EXPECT_EQ(drive_.Read(kCaminho), depois);
}

// A user who may change the file but not create files in its folder still saves settings.
TEST_F(ArquivoIniTest, WritesWhereTheFolderTakesNoNewFile) {
    drive_.Write(kCaminho, "[Config_Ini]\r\nCRC=0xFFFF\r\n");
    const auto refusing =
        plat::MakeFileSystem(drive_.root().string(), plat::HostRefusals{.temporary_file = true});
    qev::ArquivoIni ini(*refusing, kCaminho);
    EXPECT_TRUE(ini.Escreve("Config_Ini", "CRC", "0x1A"));
    EXPECT_TRUE(ini.Escreve("JEX1", "Tot_Bo1_Bi1", "1234562"));
    EXPECT_EQ(drive_.Read(kCaminho),
              "[Config_Ini]\r\nCRC=0x1A\r\n[JEX1]\r\nTot_Bo1_Bi1=1234562\r\n");
}

// A file that is no INI file at all: one long line, NUL bytes, no line end. Reads find
// nothing, a write adds its section after it, all in time linear in its size.
TEST_F(ArquivoIniTest, ABinaryFileReadsAsNothingAndTakesAWrite) {
    // 1 MiB of 'k' with a NUL every 97 bytes and no line end, so the whole file is one line.
    std::string lixo(1 << 20, 'k');
    for (size_t i = 0; i < lixo.size(); i += 97) lixo[i] = '\0';
    // This '[Config_Ini]' starts at byte 10, not at a line start, so it is no header and reads
    // find nothing.
    lixo.replace(10, 12, "[Config_Ini]");
    lixo.replace(5000, 7, "CRC=0x1");
    drive_.Write(kCaminho, lixo);
    EXPECT_EQ(ini_.LeInteiro("Config_Ini", "CRC", 0xFFFF), 0xFFFF);
    EXPECT_EQ(ini_.LeTexto("Config_Ini", "CRC", "none", 9), "none");
    EXPECT_TRUE(ini_.Escreve("Config_Ini", "CRC", "0x001A"));
    // The text has no line end, so the write puts CRLF before the new section.
    EXPECT_EQ(drive_.Read(kCaminho), lixo + "\r\n[Config_Ini]\r\nCRC=0x001A\r\n");
    // The added line is a real header and key, so 0x001A reads back as 26.
    EXPECT_EQ(ini_.LeInteiro("Config_Ini", "CRC", 0xFFFF), 26);
}

// Every write reads, changes and replaces the whole file: without the one lock, writers on
// several threads would each replace the file with their own change and lose the others'.
TEST_F(ArquivoIniTest, WritersOnSeveralThreadsNeverLoseAKey) {
    drive_.Write(kCaminho, "[Config_Ini]\r\nCRC=0xFFFF\r\n");
    constexpr int kThreads = 4;
    constexpr int kKeys = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            qev::ArquivoIni ini(*files_, kCaminho);  // an instance of its own, one lock
            for (int k = 0; k < kKeys; ++k) {
                // k % 3 spreads keys over JEX1 to JEX3, so threads also add those sections at the
                // same time.
                const std::string secao = "JEX" + std::to_string(1 + k % 3);
                // Each key is named by its thread and index, so none is written twice and every
                // one must survive.
                const std::string chave = "Tot_Bo" + std::to_string(t) + "_Bi" + std::to_string(k);
                EXPECT_TRUE(ini.Escreve(secao, chave, std::to_string(t * 1000 + k)));
                // A read between writes must still see the first section's value unchanged.
                EXPECT_EQ(ini.LeInteiro("Config_Ini", "CRC", 0), 0xFFFF);
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            const std::string secao = "JEX" + std::to_string(1 + k % 3);
            const std::string chave = "Tot_Bo" + std::to_string(t) + "_Bi" + std::to_string(k);
            // Expects t * 1000 + k: for example, thread 2 and key 5 give 2005, in JEX3 since 5 % 3
            // is 2.
            EXPECT_EQ(ini_.LeInteiro(secao, chave, -1), t * 1000 + k) << secao << "/" << chave;
        }
    }
}

}  // namespace
