// Start-up: single instance, caption, the installed driver's version, the UDP endpoint.
#include <QLockFile>
#include <fstream>

#include "apoio.h"
#include "simulator/registros.h"

namespace {

using uitest::Bancada;
using Caixa = uitest::CaixasTeste::Caixa;

// Box text expected when neither system folder holds a driver file.
const QString kSemDriver = QStringLiteral("Não localizou o arquivo QevMaster.dll");
// Box text expected when the driver file found first is not a 3.x version; the line feed splits
// its two sentences.
const QString kVersaoErrada = QStringLiteral(
    "Para utilizar o Simulador de Bombas Qev a versão do arquivo QevMaster.dll deve ser "
    "3.x.x.x\nO Simulador de Bombas Qev será finalizado");

class Inicio : public Bancada {};

TEST_F(Inicio, TheInstalledDriverDecides) {
    struct Caso {
        const char* nome;
        // Version passed to Instala as one digit per part, as "1405" for the case named 1.4.0.5.
        const char* system32;  // version of the file there, or nullptr
        const char* syswow64;
        // Whether FormCreate should succeed; texto and titulo stay empty when it does.
        bool inicia;
        QString texto, titulo;
    } casos[] = {
        {"no driver", nullptr, nullptr, false, kSemDriver,
         QStringLiteral("Simulador de Bombas Qev")},
        {"1.4.0.5", "1405", nullptr, false, kVersaoErrada, QStringLiteral("Aviso")},
        {"3.x only in SysWOW64", nullptr, "3000", true, {}, {}},
        {"System32 first", "1405", "3000", false, kVersaoErrada, QStringLiteral("Aviso")},
        {"3.x in System32", "3000", "1405", true, {}, {}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        // Wiping the folder keeps one case's driver files out of the next case.
        std::filesystem::remove_all(drive.root() / "Windows");
        if (c.system32) Instala("Windows/System32/QevMaster.dll", c.system32);
        if (c.syswow64) Instala("Windows/SysWOW64/QevMaster.dll", c.syswow64);
        // Cleared so that only this case's boxes are counted.
        caixas.caixas.clear();
        auto frm = Cria();
        EXPECT_EQ(frm->FormCreate(), c.inicia);
        if (c.inicia) {
            EXPECT_TRUE(caixas.caixas.empty());
            // A start that succeeds has bound a UDP port, so Porta is nonzero.
            EXPECT_NE(frm->Motor().Porta(), 0);
        } else {
            ASSERT_EQ(caixas.caixas.size(), 1u);
            EXPECT_EQ(caixas.caixas[0].texto, c.texto);
            EXPECT_EQ(caixas.caixas[0].titulo, c.titulo);
            EXPECT_EQ(caixas.caixas[0].icone, ui::Caixas::Aviso);
            EXPECT_EQ(frm->Motor().Porta(), 0);  // never listened
        }
    }
}

// Lowercase folders and an uppercase file name still count as an installed driver.
TEST_F(Inicio, TheFileNameMatchesInAnyCase) {
    Instala("windows/system32/QEVMASTER.dll", "3000");
    auto frm = Cria();
    EXPECT_TRUE(frm->FormCreate());
    EXPECT_TRUE(caixas.caixas.empty());
}

TEST_F(Inicio, CaptionCarriesTheBuildVersion) {
    Instala("Windows/System32/QevMaster.dll", "3000");
    auto frm = Cria();
    ASSERT_TRUE(frm->FormCreate());
    EXPECT_EQ(frm->windowTitle(),
              QStringLiteral("Simulador de Bombas Qev - Versão ") + uitest::VersaoEsperada());
}

// While the first instance lives, a second one shows one box, returns false and binds no port.
TEST_F(Inicio, ASecondInstanceShowsItsBoxAndStops) {
    Instala("Windows/System32/QevMaster.dll", "3000");
    auto primeira = Cria();
    ASSERT_TRUE(primeira->FormCreate());
    auto segunda = Cria();
    EXPECT_FALSE(segunda->FormCreate());
    ASSERT_EQ(caixas.caixas.size(), 1u);
    EXPECT_EQ(caixas.caixas[0].texto, QStringLiteral("O programa já está aberto"));
    EXPECT_EQ(caixas.caixas[0].titulo, QStringLiteral("SimuladorBombasQev"));
    EXPECT_EQ(segunda->Motor().Porta(), 0);

    // Once the first is gone, a new one starts.
    primeira.reset();
    // A third instance starts only after both earlier ones are destroyed.
    segunda.reset();
    caixas.caixas.clear();
    auto terceira = Cria();
    EXPECT_TRUE(terceira->FormCreate());
    EXPECT_TRUE(caixas.caixas.empty());
}

// Binding to port 0 lets the system pick a free port; giving that occupied port to the program
// makes its start fail with the code 03 error box.
TEST_F(Inicio, APortInUseShowsTheEndpointBox) {
    Instala("Windows/System32/QevMaster.dll", "3000");
    auto ocupante = plat::SystemUdp().Open();
    ASSERT_TRUE(ocupante && ocupante->Bind(0));
    opcoes.porta = ocupante->LocalPort();
    auto frm = Cria();
    EXPECT_FALSE(frm->FormCreate());
    ASSERT_EQ(caixas.caixas.size(), 1u);
    EXPECT_EQ(caixas.caixas[0].texto, QStringLiteral("Ocorreu um Erro - Código: 03"));
    EXPECT_EQ(caixas.caixas[0].titulo, QStringLiteral("Simulador de Bombas"));
    EXPECT_EQ(caixas.caixas[0].icone, ui::Caixas::Erro);
}

// Sair1Click leaves without writing the data file; only closing the shown window writes it.
TEST_F(Inicio, DataFileLoadedAtStartAndSavedOnlyByTheWindowsClose) {
    Instala("Windows/System32/QevMaster.dll", "3000");
    {
        auto frm = Cria();
        ASSERT_TRUE(frm->FormCreate());
        frm->Sair1Click();  // leaves without the close handler
    }
    EXPECT_FALSE(std::filesystem::exists(opcoes.arquivoDados));
    {
        auto frm = Cria();
        ASSERT_TRUE(frm->FormCreate());
        frm->show();
        EXPECT_TRUE(frm->close());
    }
    std::ifstream f(opcoes.arquivoDados);
    std::string linha;
    ASSERT_TRUE(std::getline(f, linha));
    // getline splits at the line feed only, so the CRLF line ending leaves its carriage return in
    // the text.
    EXPECT_EQ(linha, "[SLAVE 1]\r");
}

}  // namespace
