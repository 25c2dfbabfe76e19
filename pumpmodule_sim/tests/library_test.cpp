// The built simulator-build library through its exports, against the modules behind UDP
// 127.0.0.1:21000 in this process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Vormic.h"
#include "platform/udp.h"
#include "testsupport/library_host.h"
#include "testsupport/scripted_module.h"
#include "testsupport/udp_module.h"

namespace {

class VormicSimLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        peer = std::make_unique<testsupport::UdpModule>(modules);
        ASSERT_TRUE(peer->Ok()) << "UDP 127.0.0.1:21000 is taken";
        host = testsupport::LibraryHost::Create("Vormic");
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(host->Bind(WindowHandle_, "WindowHandle"));
        ASSERT_TRUE(host->Bind(PostRecebido_, "PostRecebido"));
        ASSERT_TRUE(host->Bind(OpenDevice_, "OpenDevice"));
        ASSERT_TRUE(host->Bind(CloseDevice_, "CloseDevice"));
        ASSERT_TRUE(host->Bind(VersaoDll_, "VersaoDll"));
        // The library may stay loaded between tests: each starts from a closed driver.
        CloseDevice_();
        host->SetAutoPost(true);
        ASSERT_EQ(WindowHandle_(host->Window()), 1);
    }
    void TearDown() override {
        if (host && CloseDevice_) CloseDevice_();
        host.reset();
        peer.reset();
    }
    size_t LogCount(const std::string& text) {
        const std::string log = host->DayLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    size_t Count(uint32_t msg) {
        size_t n = 0;
        for (const auto& m : host->Messages()) n += m.msg == msg;
        return n;
    }

    testsupport::ScriptedModule modules;
    std::unique_ptr<testsupport::UdpModule> peer;
    std::unique_ptr<testsupport::LibraryHost> host;
    decltype(&::WindowHandle) WindowHandle_ = nullptr;
    decltype(&::PostRecebido) PostRecebido_ = nullptr;
    decltype(&::OpenDevice) OpenDevice_ = nullptr;
    decltype(&::CloseDevice) CloseDevice_ = nullptr;
    decltype(&::VersaoDll) VersaoDll_ = nullptr;
};

// Module 1 answers, module 2 is silent while another local socket sends module 2's answers
// to the driver: they are not read, so module 2 is reported at its sixth poll, and every poll
// still reaches the simulator.
TEST_F(VormicSimLibraryTest, PollsInTurnAndASilentModuleReportedDespiteAHostileSender) {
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
    const bool reported = host->PumpUntil(
        [&] {
            if (peer->SenderPort() != 0) {
                hostil->SendTo(peer->SenderPort(), resposta.data(), resposta.size());
            }
            return Count(MM_EVENTO_FALHA_COM_JEX) > 0;
        },
        20000);
    ASSERT_TRUE(reported);
    const auto datagrams = peer->Datagrams();
    std::string ordem;
    for (const auto& d : datagrams) {
        EXPECT_EQ(d.size(), 29u);
        EXPECT_EQ(d.back(), '\0');
        if (d.size() > 1) ordem += d[1];
    }
    EXPECT_EQ(ordem.substr(0, 12), "121212121212");
    for (const auto& m : host->Messages()) {
        if (m.msg == MM_EVENTO_FALHA_COM_JEX) {
            EXPECT_EQ(m.wparam, 200u);
        }
    }
    EXPECT_EQ(LogCount("***ERRO MAX FALHA COMUNICACAO COM JEX 2 - MAX_ERRO: 4"), 1u);
    EXPECT_EQ(LogCount("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI 200"), 1u);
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
