// The built simulator-build library through its exports, against the modules behind UDP
// 127.0.0.1:21000 in this process.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Vormic.h"
#include "platform/udp.h"
#include "tests/library_fixture.h"
#include "testsupport/library_host.h"
#include "testsupport/scripted_module.h"
#include "testsupport/udp_module.h"

namespace {

// The modules are reached through UDP here, not through a master.
class VormicSimLibraryTest : public VormicLibraryFixture {
  protected:
    void SetUp() override {
        peer = std::make_unique<testsupport::UdpModule>(modules);
        ASSERT_TRUE(peer->Ok()) << "UDP 127.0.0.1:21000 is taken";
        VormicLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(host->Bind(VersaoDll_, "VersaoDll"));
    }
    void TearDown() override {
        VormicLibraryFixture::TearDown();
        peer.reset();
    }

    std::unique_ptr<testsupport::UdpModule> peer;
    decltype(&::VersaoDll) VersaoDll_ = nullptr;
};

// Module 1 answers, module 2 is silent while another local socket sends module 2's answers
// to the driver: they are not read, so module 2's poll fails, and the polls go on in turn to
// the simulator. (When the failures are reported is the core's, tested on its own.)
TEST_F(VormicSimLibraryTest, PollsInTurnAndAnotherSendersAnswersAreNotRead) {
    EXPECT_EQ(VersaoDll_(), 3101);
    modules.SetSilent(2, true);
    auto hostil = plat::SystemUdp().Open();
    ASSERT_TRUE(hostil && hostil->Bind(0));
    const std::string falsa = std::string(
        "\x02"
        "2\xF6"
        "01\xF4"
        "3101\xF0",
        11);
    unsigned x = 0;
    for (unsigned char c : falsa) x ^= c;
    const char* hex = "0123456789ABCDEF";
    const std::string resposta = falsa + hex[x >> 4] + hex[x & 0xF] + "\x03" + '\0';

    ASSERT_EQ(OpenDevice_(2), 1);
    // Module 1 is polled again once module 2's receive is over.
    const bool de_novo = host->PumpUntil(
        [&] {
            if (peer->SenderPort() != 0) {
                hostil->SendTo(peer->SenderPort(), resposta.data(), resposta.size());
            }
            return peer->Datagrams().size() >= 3 &&
                   LogCount("ThreadMain - ERRO_OBTEM_DADOS_SOCKET") > 0;
        },
        10000);
    ASSERT_TRUE(de_novo);
    const auto datagrams = peer->Datagrams();
    std::string ordem;
    for (const auto& d : datagrams) {
        EXPECT_EQ(d.size(), 29u);
        EXPECT_EQ(d.back(), '\0');
        if (d.size() > 1) ordem += d[1];
    }
    EXPECT_EQ(ordem.substr(0, 3), "121");
    EXPECT_EQ(LogCount("JEX_VORMIC 2 - VERSAO"), 0u);
    EXPECT_EQ(Count(MM_EVENTO_FALHA_COM_JEX), 0u);
}

// A frame as it goes out: its text with the check characters and ETX, and a zero byte.
std::string Datagrama(const std::string& corpo) {
    unsigned x = 0;
    for (unsigned char c : corpo) x ^= c;
    const char* hex = "0123456789ABCDEF";
    return corpo + hex[x >> 4] + hex[x & 0xF] + "\x03" + '\0';
}

// The exports that this build refuses, with their lines; a status and two records of one
// nozzle through the peer (the second record's start total adjusted to the first one's end);
// the command datagrams byte for byte.
TEST_F(VormicSimLibraryTest, ExportsStatusAndRecordsThroughThePeer) {
    decltype(&::SalvaTag) SalvaTag_ = nullptr;
    decltype(&::TestaTag) TestaTag_ = nullptr;
    decltype(&::ProcuraTag) ProcuraTag_ = nullptr;
    decltype(&::ObtemNumAbastOff) ObtemNumAbastOff_ = nullptr;
    decltype(&::LimpaAbastFlash) LimpaAbastFlash_ = nullptr;
    decltype(&::ArmazenaCrcTab) ArmazenaCrcTab_ = nullptr;
    decltype(&::ObtemAbastFlash) ObtemAbastFlash_ = nullptr;
    decltype(&::ApagaTabFrentista) ApagaTabFrentista_ = nullptr;
    decltype(&::AlteraFlagTag) AlteraFlagTag_ = nullptr;
    decltype(&::CmdEspecial) CmdEspecial_ = nullptr;
    decltype(&::AutorizaAbastecimento) AutorizaAbastecimento_ = nullptr;
    decltype(&::ConfiguraJex) ConfiguraJex_ = nullptr;
    ASSERT_TRUE(host->Bind(SalvaTag_, "SalvaTag"));
    ASSERT_TRUE(host->Bind(TestaTag_, "TestaTag"));
    ASSERT_TRUE(host->Bind(ProcuraTag_, "ProcuraTag"));
    ASSERT_TRUE(host->Bind(ObtemNumAbastOff_, "ObtemNumAbastOff"));
    ASSERT_TRUE(host->Bind(LimpaAbastFlash_, "LimpaAbastFlash"));
    ASSERT_TRUE(host->Bind(ArmazenaCrcTab_, "ArmazenaCrcTab"));
    ASSERT_TRUE(host->Bind(ObtemAbastFlash_, "ObtemAbastFlash"));
    ASSERT_TRUE(host->Bind(ApagaTabFrentista_, "ApagaTabFrentista"));
    ASSERT_TRUE(host->Bind(AlteraFlagTag_, "AlteraFlagTag"));
    ASSERT_TRUE(host->Bind(CmdEspecial_, "CmdEspecial"));
    ASSERT_TRUE(host->Bind(AutorizaAbastecimento_, "AutorizaAbastecimento"));
    ASSERT_TRUE(host->Bind(ConfiguraJex_, "ConfiguraJex"));

    const VormicTagChar tag[] = {'1', '2', 0};
    const std::vector<std::pair<int32_t, std::string>> recusas = {
        {SalvaTag_(1, tag, 0, 1, 0), "SalvaTag"},    {TestaTag_(1, tag, 1), "TestaTag"},
        {ProcuraTag_(1, tag), "ProcuraTag"},         {ObtemNumAbastOff_(1), "ObtemNumAbastOff"},
        {LimpaAbastFlash_(1), "LimpaAbastFlash"},    {ArmazenaCrcTab_(1, 0x1234), "ArmazenaCrcTab"},
        {ObtemAbastFlash_(1, 1), "ObtemAbastFlash"}, {ApagaTabFrentista_(1), "ApagaTabFrentista"},
    };
    for (const auto& [codigo, nome] : recusas) {
        EXPECT_EQ(codigo, -7) << nome;
        EXPECT_EQ(LogCount(nome + " - FUN\xC7\xC3O N\xC3O SUPORTADA PELA DLL DO SIMULADOR\r\n"), 1u)
            << nome;
    }
    EXPECT_EQ(AlteraFlagTag_(1, 2, 3), -7);
    EXPECT_EQ(LogCount("CMD ALTERA FLAG TAG - N\xC3O IMPLMENTADO\r\n"), 1u);
    EXPECT_EQ(CmdEspecial_(1, 1, 1, 1, 0, 0, 0), -7);
    EXPECT_EQ(LogCount("CMD ESPECIAL\t\t\t\t\t\t  - N\xC3O IMPLMENTADO\r\n"), 1u);

    using testsupport::ScriptedModule;
    modules.QueueAnswer(1, ScriptedModule::Status(1, 1, 12));
    ScriptedModule::Record r;
    r.pump = 3;
    r.nozzle = 1;
    r.volume = "0005002";
    r.start = "000020000";
    r.end = "000025000";
    r.price = "0004599";
    r.time = "134501";
    r.date = "050324";
    modules.QueueAnswer(1, ScriptedModule::MakeRecord(9, r));
    // 10000 -> 30000 does not match the volume; 25000 -> 30000 does.
    r.start = "000010000";
    r.end = "000030000";
    modules.QueueAnswer(1, ScriptedModule::MakeRecord(9, r));

    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(host->PumpUntil([&] { return Count(MM_EVENTO_BOMBA_PRONTA) > 0; }, 10000));
    EXPECT_EQ(AutorizaAbastecimento_(1, 1, 2), 1);
    ASSERT_TRUE(host->PumpUntil([&] { return Count(MM_EVENTO_BOMBA_ABASTECEU) >= 2; }, 20000));
    EXPECT_EQ(LogCount("AJUSTOU_TOT_INI                 JEX_BO_BI 131 LPARAM 25000"), 1u);

    std::vector<uint32_t> registro;
    for (const auto& m : host->Messages()) {
        if (m.msg == MM_EVENTO_BOMBA_PRONTA) {
            EXPECT_EQ(m.wparam, 111u);
        }
        if (m.msg >= MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI && m.msg <= MM_EVENTO_BOMBA_ABASTECEU) {
            EXPECT_EQ(m.wparam, 131u);
            registro.push_back(m.msg);
        }
    }
    // The price goes before the volume in this build.
    std::vector<uint32_t> ordem = {
        MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN,
        MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST, MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST};
    for (uint32_t m = MM_EVENTO_BOMBA_HORA_ABASTECEU; m <= MM_EVENTO_BOMBA_ABASTECEU; ++m) {
        ordem.push_back(m);
    }
    const std::vector<uint32_t> um = ordem;  // two records
    ordem.insert(ordem.end(), um.begin(), um.end());
    EXPECT_EQ(registro, ordem);

    // Configured last: the driver then waits for the module's acknowledgement.
    EXPECT_EQ(ConfiguraJex_(1, 2, 3, 11), 1);
    const std::string autoriza =
        Datagrama(std::string("\x02"
                              "1\xF9"
                              "10\xF7"
                              "12\xF0",
                              9));
    const std::string configura =
        Datagrama(std::string("\x02"
                              "1\xF9"
                              "16\xFD\x02\x0B"
                              "3\xF0",
                              10));
    const std::string ack =
        Datagrama(std::string("\x02"
                              "1\xF9"
                              "23\x06\xF0",
                              7));
    ASSERT_TRUE(host->PumpUntil(
        [&] {
            const auto d = peer->Datagrams();
            return std::find(d.begin(), d.end(), configura) != d.end();
        },
        5000));
    const auto datagramas = peer->Datagrams();
    EXPECT_EQ(std::count(datagramas.begin(), datagramas.end(), autoriza), 1);
    EXPECT_EQ(std::count(datagramas.begin(), datagramas.end(), ack), 2);
}

TEST_F(VormicSimLibraryTest, CloseAndReopenWithASilentPeer) {
    for (int m = 1; m <= 16; ++m) modules.SetSilent(m, true);
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(OpenDevice_(3), 1);
        if (i % 2 == 0) peer->WaitDatagrams(peer->Datagrams().size() + 1, 2000);
        ASSERT_EQ(CloseDevice_(), 1);
    }
    EXPECT_TRUE(
        host->PumpUntil([&] { return LogCount("ThreadMain - THREAD FINALIZADA") >= 8; }, 5000));
    EXPECT_EQ(LogCount("CloseDevice - SAIDA_EVENT OCORREU TIMEOUT"), 0u);
    EXPECT_EQ(LogCount("ThreadMain - FECHOU O SOCKET"), 8u);
}

}  // namespace
