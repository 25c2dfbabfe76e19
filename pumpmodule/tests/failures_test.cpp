// A module's failures: counted, then marked, then, once every module has failed, the host
// told, the cache forgotten and a master reset asked for.
#include <string>

#include "driver_fixture.h"
#include "usb_fixture.h"

namespace {

class FailuresTest : public VormicTest {
  protected:
    void SetUp() override {
        D().WindowHandle(kHwnd);
        D().polling.DefineNumJex(2);
        D().polling.Inicializa(0);  // every module failed, as at open
    }
    void Falhas(int m, int n) {
        for (int i = 0; i < n; ++i) D().TrataErroComJex(m);
    }
};

TEST_F(FailuresTest, FiveFailuresAreCountedThenTheModuleIsMarked) {
    D().polling.LimpaFalhaJex(1);  // module 1 answers
    D().polling.LimpaFalhaJex(2);
    Falhas(2, 5);
    EXPECT_EQ(D().polling.CONTA_FALHA(2), 5);
    EXPECT_FALSE(D().polling.FALHA_JEX(2));
    Falhas(2, 2);
    EXPECT_TRUE(D().polling.FALHA_JEX(2));
    EXPECT_EQ(CountOf("ThreadMain      - FALHA JEX 2 AGUARDANDO OUTRAS JEXS"), 2u);
    EXPECT_TRUE(fp.window.Messages().empty());
    EXPECT_FALSE(Logged("*** TrataErroComJex - RESET_MASTER CONT: 0"));
}

TEST_F(FailuresTest, AllModulesFailedTellTheHostAndAskForAReset) {
    D().bicos.TotalGravado(1, 2, 3, true);
    D().bicos.PrecoInformado(1, 2, 3);
    D().bicos.DestravaPedida(1, 2, 3);
    D().host.LiberaPolling();
    Falhas(1, 6);
    const auto msgs = fp.window.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].msg, static_cast<uint32_t>(MM_EVENTO_FALHA_COM_JEX));
    EXPECT_EQ(msgs[0].wparam, 100u);
    EXPECT_EQ(msgs[0].lparam, 0);
    EXPECT_FALSE(D().host.PollingLiberado());
    EXPECT_EQ(D().polling.CONTA_FALHA(1), 0);
    EXPECT_EQ(L().NUM_ERROS_COMUNICACAO(), 1u);
    EXPECT_EQ(D().polling.CONTA_RESET_MASTER(), 1);
    const auto b = D().bicos.Bico(1, 2, 3);
    EXPECT_EQ(b.TOT_EM_CACHE, 0);
    EXPECT_EQ(b.PPL_INFORMADO, 0);
    // An unlock asked for before the outage may not unlock the pump after it.
    EXPECT_EQ(b.DESTRAVA_PENDENTE, 0);
    EXPECT_EQ(D().bicos.Bico(1, 1, 1).STATUS_EM_CACHE, 0);
    // No reset thread in this driver: the request is logged and not handed over.
    const std::vector<std::string> esperadas = {
        "MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI 100",
        "*** TrataErroComJex - RESET_MASTER CONT: 0",
        "ResetMaster - INICIO_RESET_MASTER",
        "*** ResetMaster - ERRO_THREAD_RESET - hThreadReset -> INVALID_HANDLE_VALUE",
    };
    EXPECT_EQ(Lines(), esperadas);
}

// Eight requests since the last good answer: the failures still tell the host, no further
// reset is asked for. Every sixth request tells the host as well.
TEST_F(FailuresTest, TheEscalationCounts) {
    for (int i = 0; i < 10; ++i) Falhas(1, 6);
    EXPECT_EQ(Messages(MM_EVENTO_FALHA_COM_JEX), 10u);
    for (int n = 0; n < 8; ++n) {
        EXPECT_EQ(CountOf("*** TrataErroComJex - RESET_MASTER CONT: " + std::to_string(n)), 1u);
    }
    EXPECT_FALSE(Logged("*** TrataErroComJex - RESET_MASTER CONT: 8"));
    EXPECT_EQ(D().polling.CONTA_RESET_MASTER(), 8);
    // Quiet from the fifth on: each failure event raised the communication-error count.
    EXPECT_EQ(CountOf("ResetMaster - INICIO_RESET_MASTER"), 4u);
    EXPECT_EQ(CountOf("*** ResetMaster - ERRO_THREAD_RESET - hThreadReset -> INVALID_HANDLE_VALUE"),
              8u);
    EXPECT_EQ(CountOf("ResetMaster - JEX_MAX_NUM_RESET"), 1u);
    testsupport::CaptureWindow::Message m{};
    ASSERT_TRUE(fp.window.WaitFor(MM_EVENTO_MAX_NUM_RESET, 0, &m));
    EXPECT_EQ(m.wparam, 1000u);
    EXPECT_EQ(m.lparam, 0);
    // The sixth request, between the sixth and the seventh failure event.
    const auto msgs = fp.window.Messages();
    size_t falhas = 0;
    for (const auto& x : msgs) {
        if (x.msg == MM_EVENTO_FALHA_COM_JEX) ++falhas;
        if (x.msg == MM_EVENTO_MAX_NUM_RESET) {
            EXPECT_EQ(falhas, 6u);
        }
    }
    // The quiet lines go once communication keeps failing.
    EXPECT_EQ(CountOf("MM_EVENTO_FALHA_COM_JEX            JEX_BO_BI 100"), 5u);
}

// A command waiting for its acknowledgement fails with the module.
TEST_F(FailuresTest, AnAwaitedCommandAcknowledgementFails) {
    struct Caso {
        bool todos;  // every module failed
        const char* linha;
    } casos[] = {{false, "ThreadMain      - FALHA JEX 2 AGUARDANDO OUTRAS JEXS"},
                 {true, "*** TrataErroComJex - RESET_MASTER CONT: 0"}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.todos);
        D().polling.Inicializa(0);
        if (!c.todos) D().polling.LimpaFalhaJex(1);
        D().polling.ZeraFalha(2);
        D().espera_ack.Arma(2, true);
        Falhas(2, 5);
        EXPECT_TRUE(D().espera_ack.AGUARDA_ACK_CMD());
        const size_t antes = Messages(MM_RESPONDEU_ACK);
        Falhas(2, 1);
        EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
        EXPECT_FALSE(D().espera_ack.AGUARDA_ACK_CMD());
        EXPECT_TRUE(Logged(c.linha));
        ASSERT_EQ(Messages(MM_RESPONDEU_ACK), antes + 1);
        testsupport::CaptureWindow::Message m = fp.window.Messages().back();
        EXPECT_EQ(m.wparam, 200u);
        EXPECT_EQ(m.lparam, 7);
    }
    EXPECT_EQ(CountOf("*** ERRO_AO_EXECUTAR_CMD       JEX_BO_BI 200"), 2u);
    // A poll's acknowledgement only stops being awaited.
    D().espera_ack.Arma(2, false);
    Falhas(2, 6);
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
    EXPECT_EQ(Messages(MM_RESPONDEU_ACK), 2u);
}

TEST_F(FailuresTest, TheModuleOfAFrame) {
    const struct {
        uint8_t carac;
        int modulo;
    } casos[] = {{'1', 1}, {'9', 9}, {'A', 10}, {'G', 16}, {'0', 0}, {'H', 0}, {'a', 0}, {0xF0, 0}};
    for (const auto& c : casos) {
        const uint8_t frame[] = {0x02, c.carac, 0xF6, '0', '1', 0xF0};
        EXPECT_EQ(D().ucObtemEndJex(frame, sizeof frame), c.modulo) << c.carac;
    }
    EXPECT_EQ(CountOf("*** ERRO - ucObtemEndJex RETORNOU_ZERO!"), 4u);
    // Module 0 counts its own failures but has no failed flag.
    D().polling.LimpaFalhaJex(1);
    Falhas(0, 6);
    EXPECT_FALSE(D().polling.FALHA_JEX(0));
    EXPECT_TRUE(Logged("ThreadMain      - FALHA JEX 0 AGUARDANDO OUTRAS JEXS"));
}

// The frame of one module's acknowledgement of a command (answer 12 with ACK).
std::string AckDe(int m) {
    return jex::EscreveResposta(m, jex::RESP_ACK_NAK, std::string(1, static_cast<char>(jex::ACK)));
}

// An acknowledgement is its module's, and every command that awaits one ends in its 0xC058:
// SalvaTag to module 1, then ConfiguraJex to module 2 while module 1's is awaited. Module 1
// acknowledges late (after the first read for it gave up: it starts after the 100 ms pause and
// the 300 ms command wait, and lasts 2 s) or within that read; module 2 never does.
TEST_F(UsbDriverTest, EachAwaitedCommandEndsInItsOwnAcknowledgementOrFailure) {
    const std::u16string tag = u"0123456789ABCDEF";
    uint32_t crc = 0;
    while (!jex::blConfereCrcTag(tag, crc)) ++crc;
    PostRecebidoACadaMensagem([this]() -> vormic::Driver& { return *d; });
    const AtrasoDoAck casos[] = {{"late", 3000}, {"in time", 1000}};  // of module 1's ACK
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const size_t antes = fp.window.Messages().size();
        ASSERT_EQ(d->OpenDevice(2), 1);
        ASSERT_EQ(d->SalvaTag(1, tag.c_str(), 0x41, 1, static_cast<int32_t>(crc)), 1);
        ASSERT_TRUE(WaitUntil([&] {
            const auto e = Escritos();
            return !e.empty() && CodigoDoFrame(e.back()) == "02";
        }));
        ASSERT_TRUE(fp.time.RunFor(300));
        ASSERT_EQ(d->ConfiguraJex(2, 4, 5, 11), 1);
        ASSERT_TRUE(fp.time.RunFor(c.ms - 300));
        fp.ftdi.QueueRx(kSerial, AckDe(1));
        WaitUntil([&] { return !FinsDeAck(100, antes).empty() && !FinsDeAck(200, antes).empty(); },
                  10000);
        EXPECT_EQ(FinsDeAck(100, antes), std::vector<int32_t>{6});
        EXPECT_EQ(FinsDeAck(200, antes), std::vector<int32_t>{7});
        ASSERT_EQ(d->CloseDevice(), 1);
    }
}

}  // namespace
