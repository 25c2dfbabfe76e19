// Whole stories through the built library: a host's window calls the exports, the modules
// behind the master answer as a filling station's would, and the events reach the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Vormic.h"
#include "jex_codec.h"
#include "library_fixture.h"
#include "testsupport/reset_server_stub.h"
#include "testsupport/scripted_module.h"

namespace {

using testsupport::ResetServerStub;
using testsupport::ScriptedModule;
using Answer = ScriptedModule::Answer;
using Frame = ScriptedModule::Frame;

constexpr const char* kIni = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

// A frame as the codec's builder makes it, to compare with what the module received.
template <class Build>
std::string Built(Build build) {
    jex::Frame f = {};
    const size_t size = build(f);
    return std::string(reinterpret_cast<const char*>(f), size);
}

class VormicEndToEndTest : public VormicLibraryFixture {
  protected:
    // What the line does after a frame reached the modules: bytes answered at once (a
    // module that answers a command on the spot rather than at its next poll), in place of
    // what the modules answered to it when `instead`, and how many of the next answers are
    // lost (a module busy with itself).
    struct AfterFrame {
        std::string at_once;
        bool instead = false;
        int lose = 0;
    };

    void SetUp() override {
        VormicLibraryFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(host->Bind(AutorizaAbastecimento_, "AutorizaAbastecimento"));
        ASSERT_TRUE(host->Bind(TrocaPrecoPorLitro_, "TrocaPrecoPorLitro"));
        ASSERT_TRUE(host->Bind(ObtemPrecoPorLitro_, "ObtemPrecoPorLitro"));
        ASSERT_TRUE(host->Bind(ObtemTotalizador_, "ObtemTotalizador"));
        ASSERT_TRUE(host->Bind(ConfiguraJex_, "ConfiguraJex"));
        ASSERT_TRUE(host->Bind(CmdEspecial_, "CmdEspecial"));
    }

    // The modules behind the master, with `after` looking at every frame they receive.
    void PlugLine(std::function<AfterFrame(const Frame&)> after) {
        {
            std::lock_guard<std::mutex> hold(line_mu_);
            after_ = std::move(after);
        }
        host->Plug(kSerial, [this](const std::string& bytes) {
            std::string reply = modules.OnBytes(bytes);
            std::lock_guard<std::mutex> hold(line_mu_);
            const auto frames = modules.Received();
            std::string at_once;
            for (; seen_ < frames.size(); ++seen_) {
                if (!after_) continue;
                const AfterFrame a = after_(frames[seen_]);
                at_once += a.at_once;
                lose_ += a.lose;
                if (a.instead) reply.clear();
            }
            if (!reply.empty() && lose_ > 0 && at_once.empty()) {
                --lose_;
                reply.clear();
            }
            return reply + at_once;
        });
    }

    // The frames other than polls that the modules received, in order.
    std::vector<Frame> Commands() {
        std::vector<Frame> out;
        for (auto& f : modules.Received()) {
            if (f.code != jex::CMD_POLLING) out.push_back(std::move(f));
        }
        return out;
    }
    size_t CommandCount(int code) {
        size_t n = 0;
        for (const auto& f : modules.Received()) n += f.code == code;
        return n;
    }
    bool WaitCommand(int code, size_t count, int timeout_ms = 10000) {
        return host->PumpUntil([&] { return CommandCount(code) >= count; }, timeout_ms);
    }
    bool WaitPolls(size_t more, int timeout_ms = 10000) {
        const size_t n = modules.Polled().size() + more;
        return host->PumpUntil([&] { return modules.Polled().size() >= n; }, timeout_ms);
    }
    bool WaitMessage(uint32_t msg, uint32_t wparam, int32_t lparam, int timeout_ms = 10000) {
        return host->PumpUntil([&] { return Count(msg, wparam, lparam) > 0; }, timeout_ms);
    }
    // The messages in [first, last] for wParam `w`, in order.
    std::vector<uint32_t> Events(uint32_t first, uint32_t last, uint32_t w) {
        std::vector<uint32_t> out;
        for (const auto& m : host->Messages()) {
            if (m.msg >= first && m.msg <= last && m.wparam == w) out.push_back(m.msg);
        }
        return out;
    }

    bool FileHolds(const std::string& text) {
        return host->ReadFile(kIni).find(text) != std::string::npos;
    }
    void Configure(bool acknowledged, int32_t lparam, const std::string& line);

    decltype(&::AutorizaAbastecimento) AutorizaAbastecimento_ = nullptr;
    decltype(&::TrocaPrecoPorLitro) TrocaPrecoPorLitro_ = nullptr;
    decltype(&::ObtemPrecoPorLitro) ObtemPrecoPorLitro_ = nullptr;
    decltype(&::ObtemTotalizador) ObtemTotalizador_ = nullptr;
    decltype(&::ConfiguraJex) ConfiguraJex_ = nullptr;
    decltype(&::CmdEspecial) CmdEspecial_ = nullptr;

  private:
    std::mutex line_mu_;
    std::function<AfterFrame(const Frame&)> after_;
    size_t seen_ = 0;
    int lose_ = 0;
};

// A module falls silent: the window is told, the master is reset through the reset server,
// and when the module answers again nothing that the cache held before answers for it:
// the total is asked of the module afresh. (First of the stories: a module's loop mark
// outlives a close, and a module marked by the later ones would be forgiven its silence.)
TEST_F(VormicEndToEndTest, ASilentModuleIsReportedAndTheMasterReset) {
    ResetServerStub server;
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(host->WriteFile(kIni, "[Config_Ini]\r\nCRC=0x1A2B\r\nMaxJex=1\r\n"));
    modules.SetCommandHandler([](const Frame& f) -> std::vector<Answer> {
        if (f.code != jex::CMD_OBTEM_TOTALIZADOR) return {};
        return {ScriptedModule::Value(jex::RESP_OBTEM_TOT, 1, 2, 123456789)};
    });
    PlugLine(nullptr);
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_EQ(ObtemTotalizador_(1, 1, 2), 1);
    ASSERT_TRUE(WaitMessage(MM_EVENTO_BOMBA_ENVIOU_TOTAL, 112, 123456789));
    // Once cached, the next request is answered from the cache inside the call.
    ASSERT_TRUE(host->PumpUntil([&] { return FileHolds("=123456789"); }, 5000))
        << host->ReadFile(kIni);
    EXPECT_EQ(ObtemTotalizador_(1, 1, 2), 1);
    EXPECT_EQ(Count(MM_EVENTO_BOMBA_ENVIOU_TOTAL, 112, 123456789), 2u);
    EXPECT_EQ(CommandCount(jex::CMD_OBTEM_TOTALIZADOR), 1u);

    modules.SetSilent(1, true);
    ASSERT_TRUE(WaitMessage(MM_EVENTO_FALHA_COM_JEX, 100, 0, 40000));
    modules.SetSilent(1, false);
    ASSERT_TRUE(WaitLog(" ThreadReset - OPEN_OK_MASTER \r\n", 20000));
    EXPECT_EQ(server.Datagrams(),
              (std::vector<std::string>{std::string("disable *VID_0124*PID_1603\0", 27),
                                        std::string("enable  *VID_0124*PID_1603\0", 27)}));
    EXPECT_EQ(Count(MM_EVENTO_FALHA_COM_JEX), 1u);
    ASSERT_TRUE(WaitPolls(1));

    EXPECT_EQ(ObtemTotalizador_(1, 1, 2), 1);
    EXPECT_TRUE(WaitCommand(jex::CMD_OBTEM_TOTALIZADOR, 2));
    EXPECT_TRUE(host->PumpUntil(
        [&] { return Count(MM_EVENTO_BOMBA_ENVIOU_TOTAL, 112, 123456789) == 3; }, 10000));
}

// A pump asks for authorisation; the host authorises it, the driver asks for the pump's
// status, unlocks the blocked pump itself, and the fuelling's record reaches the window
// before the driver acknowledges it to the module.
TEST_F(VormicEndToEndTest, AnAuthorisedFuellingArrivesAndIsAcknowledged) {
    ScriptedModule::Record r;
    r.pump = 1;
    r.nozzle = 1;
    r.volume = "0002503";  // 25.03 litres: the totals moved 25
    r.start = "000123450";
    r.end = "000123700";
    r.price = "0004599";
    r.time = "101500";
    r.date = "141226";
    modules.SetCommandHandler([&](const Frame& f) -> std::vector<Answer> {
        if (f.code == jex::CMD_OBTEM_STATUS_BOMBA) return {ScriptedModule::Status(1, 1, 8)};
        if (f.code == jex::CMD_DESTRAVA_BOMBA) {
            return {ScriptedModule::Status(1, 1, 4), ScriptedModule::Status(1, 1, 6),
                    ScriptedModule::MakeRecord(jex::RESP_ABAST_BO, r),
                    ScriptedModule::Status(1, 1, 12)};
        }
        return {};
    });
    modules.QueueAnswer(1, ScriptedModule::Status(1, 1, 3));
    PlugLine(nullptr);
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitMessage(MM_EVENTO_BOMBA_PEDE_AUTORIZACAO, 111, 0));
    EXPECT_EQ(AutorizaAbastecimento_(1, 1, 1), 1);
    ASSERT_TRUE(WaitMessage(MM_EVENTO_BOMBA_PRONTA, 111, 0, 15000));

    EXPECT_EQ(Events(MM_EVENTO_BOMBA_ERRO_INDEFINIDO, MM_EVENTO_BOMBA_ABASTECEU, 111),
              (std::vector<uint32_t>{0xC036, 0xC03A, 0xC037, 0xC039, 0xC041, 0xC042, 0xC044,
                                     0xC043, 0xC045, 0xC046, 0xC047, 0xC048, 0xC049, 0xC04A,
                                     0xC04B, 0xC04C, 0xC04D, 0xC04E, 0xC04F, 0xC03C}));
    // Values ending in 0 carry their decimals digit.
    EXPECT_EQ(Count(MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, 111, 123452), 1u);
    EXPECT_EQ(Count(MM_EVENTO_BOMBA_ENVIOU_TOTAL_FIN, 111, 123702), 1u);
    EXPECT_EQ(Count(MM_EVENTO_BOMBA_ENVIOU_VOLUME_ABAST, 111, 2503), 1u);
    EXPECT_EQ(Count(MM_EVENTO_BOMBA_ENVIOU_PRECO_ABAST, 111, 4599), 1u);

    // The status query, the driver's own unlock and its ACK of the record; never an
    // authorisation command.
    const auto cmds = Commands();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0].bytes,
              Built([](jex::Frame& f) { return jex::MontaFrameObtemStatusBomba(f, 1, 1); }));
    EXPECT_EQ(cmds[1].bytes,
              Built([](jex::Frame& f) { return jex::MontaFrameDestravaBomba(f, 1, 1, 1); }));
    EXPECT_EQ(cmds[2].bytes,
              Built([](jex::Frame& f) { return jex::MontaFrameAckNak(f, 1, jex::ACK); }));
    EXPECT_EQ(CommandCount(jex::CMD_AUTORIZA_BOMBA), 0u);
    EXPECT_EQ(modules.Holding(1), 0u);
    EXPECT_EQ(modules.GetStats().repeats, 0u);
    EXPECT_EQ(LogCount("CMD_AUTORIZA_BOMBA                  - JEX_BO_BI 111\r\n"), 1u);
    EXPECT_EQ(LogCount("CMD_OBTEM_STATUS_BOMBA              - JEX_BO_BI 110\r\n"), 1u);
    EXPECT_EQ(LogCount("CMD_DESTRAVA_BOMBA_ENVIADO          - JEX_BO_BI 111\r\n"), 1u);

    // The unlock used the mark up: the next authorisation asks for the status again.
    modules.SetCommandHandler(nullptr);
    EXPECT_EQ(AutorizaAbastecimento_(1, 1, 1), 1);
    EXPECT_TRUE(WaitCommand(jex::CMD_OBTEM_STATUS_BOMBA, 2));
}

// The first price request goes to the module; a price change goes out through the
// price-change thread, the pump confirms it, and from then on the window gets the
// confirmed price from the cache inside the call, with nothing sent.
TEST_F(VormicEndToEndTest, AConfirmedPriceChangeIsThenAnsweredFromTheCache) {
    ASSERT_TRUE(host->WriteFile(kIni, "[Config_Ini]\r\nCRC=0x1A2B\r\nMaxJex=1\r\n"));
    modules.SetCommandHandler([](const Frame& f) -> std::vector<Answer> {
        if (f.code == jex::CMD_OBTEM_PRECO_POR_LITRO) {
            return {ScriptedModule::Value(jex::RESP_OBTEM_PPL, 2, 3, 4000)};
        }
        if (f.code == jex::CMD_TROCA_PRECO_POR_LITRO) return {ScriptedModule::Status(2, 3, 13)};
        return {};
    });
    PlugLine(nullptr);
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_EQ(ObtemPrecoPorLitro_(1, 2, 3), 1);
    ASSERT_TRUE(WaitMessage(MM_EVENTO_BOMBA_ENVIOU_PRECO, 123, 4000));

    EXPECT_EQ(TrocaPrecoPorLitro_(1, 2, 3, 4599, 0), 1);
    ASSERT_TRUE(WaitMessage(MM_EVENTO_BOMBA_TROCOU_PRECO, 123, 0));
    EXPECT_EQ(LogCount("ThreadTrocaPreco     - TROCA_PRECO: 1 2 3 4599 0\r\n"), 1u);
    const auto cmds = Commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[1].bytes,
              Built([](jex::Frame& f) { return jex::MontaFrameTrocaPreco(f, 1, 2, 3, 4599, 0); }));

    // The event goes out before the price is cached: the file tells when it is. Type 0
    // is cached as price x 10.
    ASSERT_TRUE(host->PumpUntil([&] { return FileHolds("=45990"); }, 5000)) << host->ReadFile(kIni);
    // The nozzle is marked cached just after the write: the next poll comes after that.
    ASSERT_TRUE(WaitPolls(1));
    // Inside the call: the message is there before the window pumped anything.
    EXPECT_EQ(ObtemPrecoPorLitro_(1, 2, 3), 1);
    EXPECT_EQ(Count(MM_EVENTO_BOMBA_ENVIOU_PRECO, 123, 45990), 1u);
    // Neither a price request nor the change again: the module is only polled.
    ASSERT_TRUE(WaitPolls(3));
    EXPECT_EQ(CommandCount(jex::CMD_OBTEM_PRECO_POR_LITRO), 1u);
    EXPECT_EQ(CommandCount(jex::CMD_TROCA_PRECO_POR_LITRO), 1u);
}

// The module configuration awaits the module's acknowledgement: one that comes tells the
// window 6. A module that only gives its poll answer gets the driver's ACK five times more,
// and then the window is told 7. The other module is polled again after.
void VormicEndToEndTest::Configure(bool acknowledged, int32_t lparam, const std::string& line) {
    PlugLine([acknowledged](const Frame& f) {
        AfterFrame a;
        if (f.module != 1) return a;
        if (acknowledged && f.code == jex::CMD_CONFIGURA_JEX) {
            a.at_once = jex::EscreveResposta(1, jex::RESP_ACK_NAK, "\x06");
        }
        if (!acknowledged && (f.code == jex::CMD_CONFIGURA_JEX || f.code == jex::CMD_ACK_NAK)) {
            a.at_once = jex::EscreveResposta(1, jex::RESP_POLLING, "");
            a.instead = true;
        }
        return a;
    });
    ASSERT_EQ(OpenDevice_(2), 1);
    ASSERT_TRUE(WaitPolls(2));
    EXPECT_EQ(ConfiguraJex_(1, 4, 12, 10), 1);
    ASSERT_TRUE(host->PumpUntil([&] { return Count(MM_RESPONDEU_ACK) > 0; }, 15000));
    EXPECT_EQ(Count(MM_RESPONDEU_ACK, 100, lparam), 1u);
    EXPECT_EQ(Count(MM_RESPONDEU_ACK), 1u);
    EXPECT_EQ(Count(MM_EVENTO_FALHA_COM_JEX), 0u);
    // The line follows the message.
    EXPECT_TRUE(WaitLog(line, 5000));
    EXPECT_EQ(LogCount(line), 1u);
    const auto cmds = Commands();
    ASSERT_GE(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].bytes,
              Built([](jex::Frame& f) { return jex::MontaFrameConfiguraJex(f, 1, 4, 10, 'C'); }));
    const std::string ack =
        Built([](jex::Frame& f) { return jex::MontaFrameAckNak(f, 1, jex::ACK); });
    const size_t acks = acknowledged ? 0 : 5;
    ASSERT_EQ(cmds.size(), 1 + acks);
    for (size_t i = 1; i < cmds.size(); ++i) EXPECT_EQ(cmds[i].bytes, ack) << i;
    const size_t polled = modules.Polled().size();
    ASSERT_TRUE(WaitPolls(2));
    const auto after = modules.Polled();
    EXPECT_NE(std::find(after.begin() + polled, after.end(), 1), after.end());
    EXPECT_NE(std::find(after.begin() + polled, after.end(), 2), after.end());
}

TEST_F(VormicEndToEndTest, AModuleConfigurationAcknowledged) {
    Configure(true, 6, "JEX_RESPONDEU_ACK\t\t\t        JEX_BO_BI 100\r\n");
}

TEST_F(VormicEndToEndTest, AModuleConfigurationNeverAcknowledged) {
    Configure(false, 7, "*** ERRO_MAX_TENTATIVA_ESPERA_ACK - JEX: 1 NUM_MAX: 4\r\n");
}

// A loop adjustment: the module, busy adjusting, misses a poll without counting as failed,
// then reports the result, which the window gets as four messages in a row, without
// having to acknowledge each one; its next event ends the adjustment.
TEST_F(VormicEndToEndTest, ALoopAdjustmentAndItsFourMessages) {
    host->SetAutoPost(false);
    modules.SetCommandHandler([](const Frame& f) -> std::vector<Answer> {
        if (f.code != jex::CMD_ESPECIAL_SETA_LOOP) return {};
        const std::string especial = std::string("\xFF") + "55";
        const std::string evento = std::string("\xF7") + "11" + "\xF8" + "07";
        return {{jex::RESP_POLLING, ""},
                {jex::RESP_ESPECIAL, especial},
                {jex::RESP_INFO_EVENTO, evento}};
    });
    PlugLine([](const Frame& f) {
        AfterFrame a;
        if (f.code == jex::CMD_ESPECIAL_SETA_LOOP) a.lose = 1;
        return a;
    });
    ASSERT_EQ(OpenDevice_(1), 1);
    ASSERT_TRUE(WaitPolls(1));
    EXPECT_EQ(CmdEspecial_(1, 0, 0, 2, 55, 0, 0), 1);
    ASSERT_TRUE(WaitFor(MM_EVENTO_RETORNO_ESPECIAL, 15000));

    std::vector<testsupport::HostMessage> especiais;
    for (const auto& m : host->Messages()) {
        if (m.msg >= MM_EVENTO_CODIGO_ESPECIAL && m.msg <= MM_EVENTO_RETORNO_ESPECIAL) {
            especiais.push_back(m);
        }
    }
    ASSERT_EQ(especiais.size(), 4u);
    const testsupport::HostMessage expected[] = {
        {MM_EVENTO_CODIGO_ESPECIAL, 100, 1},
        {MM_EVENTO_RETORNO_ESPECIAL_1, 100, 55},
        {MM_EVENTO_RETORNO_ESPECIAL_2, 100, 0},
        {MM_EVENTO_RETORNO_ESPECIAL, 100, 0},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(especiais[i].msg, expected[i].msg) << i;
        EXPECT_EQ(especiais[i].wparam, expected[i].wparam) << i;
        EXPECT_EQ(especiais[i].lparam, expected[i].lparam) << i;
    }
    const auto cmds = Commands();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].bytes,
              Built([](jex::Frame& f) { return jex::MontaFrameEspecialSetaLoop(f, 1, 55); }));
    EXPECT_EQ(LogCount("CMD_ESPECIAL_SETA_LOOP              - JEX_BO_BI 100\r\n"), 1u);
    EXPECT_EQ(LogCount("ESPERA_JEX_AJUSTE_LOOP              JEX: 1\r\n"), 1u);
    EXPECT_EQ(LogCount("MM_EVENTO_RETORNO_ESPECIAL_1        JEX_BO_BI 100 LPARAM 55 - RX "), 1u);

    // Polling waits for the host now, and comes back with it.
    EXPECT_EQ(Count(JEX_INFORMOU_EVENTO), 0u);
    EXPECT_EQ(PostRecebido_(), 1);
    EXPECT_TRUE(WaitMessage(JEX_INFORMOU_EVENTO, 111, 7, 5000));
}

}  // namespace
