// Stories of a host and its slaves through the built library: configuring, fuelling, prices,
// a slave that falls silent and comes back, and the reset server's answers.
#include <algorithm>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using Fault = ScriptedSlave::Fault;
using Fuelling = ScriptedSlave::Fuelling;

const std::string kConfigura = Request(
    "094\xA1"
    "1");  // 4 pumps, mode 10, slave 1

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

TEST_F(E2eTest, ConfigureLiftAuthoriseAndFuelThroughAFaultyLine) {
    Fuelling f;  // pump 3, nozzle 2: 12.345 l at 4.599, totaliser 123456.00 afterwards
    f.pump = 3, f.nozzle = 2, f.value = 12345, f.value_dec = '3', f.total = 123456;
    f.price = 4599, f.mode = '2';
    const std::string record = ScriptedSlave::FuellingBody(f);

    ScriptedSlave& slave = Slave(1);
    slave.SetRequestHandler([=](const std::string& request) -> std::vector<std::string> {
        if (request == kConfigura) return {"0015"};
        // Authorised: the pump is released, fuels, and reports the fuelling.
        if (request == Request("0532")) return {"3202", "3203", record};
        return {};
    });
    Open(1, slave);
    Start(1);

    ASSERT_EQ(host->ConfiguraSlave(0xA1, 4), 1);
    ASSERT_TRUE(WaitEvents(MM_EVENTO_SLAVE_CONFIG, 1, 5000));
    EXPECT_EQ(host->PostRecebido(), 1);

    slave.QueueAnswer(ScriptedSlave::EventBody(3, 2, "06"));  // the nozzle is lifted
    ASSERT_TRUE(WaitEvents(MM_EVENTO_BOMBA_PEDE_AUTORIZACAO, 1, 5000));
    EXPECT_EQ(host->PostRecebido(), 1);
    ASSERT_EQ(host->AutorizacaAbastecimento(1, 3, 2), 1);
    ASSERT_TRUE(WaitEvents(MM_EVENTO_BOMBA_LIBERADA, 1, 5000));
    EXPECT_EQ(host->PostRecebido(), 1);
    ASSERT_TRUE(WaitEvents(MM_EVENTO_BOMBA_ABASTECENDO, 1, 5000));

    // Polling is held: the record is the next answer. The ACK of the fuelling state may still
    // be on its way to the slave; the faults are meant for the record alone.
    ASSERT_TRUE(host->PumpUntil([&] { return slave.Holding() == 1; }, 5000));
    // A digit of its total arrives damaged (NAK, sent again), then the ACK of the good copy
    // is lost (sent once more).
    slave.ScheduleFault(Fault::Damage(15, '7'));
    slave.ScheduleFault(Fault::AckLost());
    EXPECT_EQ(host->PostRecebido(), 1);
    ASSERT_TRUE(WaitEvents(MM_EVENTO_BOMBA_ABASTECEU, 1, 8000));
    EXPECT_EQ(host->PostRecebido(), 1);
    const std::string repeat = "*** 1032 LPARAM 1234562 RX " + record;
    ASSERT_TRUE(
        host->PumpUntil([&] { return slave.Holding() == 0 && LogCount(repeat) == 1; }, 5000));

    const std::vector<Message> expected = {
        {MM_EVENTO_SLAVE_CONFIG, 1000, 0},
        {MM_EVENTO_BOMBA_PEDE_AUTORIZACAO, 1032, 0},
        {MM_EVENTO_BOMBA_LIBERADA, 1032, 0},
        {MM_EVENTO_BOMBA_ABASTECENDO, 1032, 0},
        {MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA, 1032, 1234562},
        {MM_EVENTO_BOMBA_ENVIOU_PRECO_FA, 1032, 45993},
        {MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA, 1032, 123453},
        {MM_EVENTO_BOMBA_ABASTECEU, 1032, 0},
    };
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(Count(slave, kConfigura), 1u);
    EXPECT_EQ(Count(slave, Request("0532")), 1u);
    const auto stats = slave.GetStats();
    EXPECT_EQ(stats.naks, 1u);
    EXPECT_EQ(stats.acks_lost, 1u);
    EXPECT_EQ(stats.repeats, 2u);

    const auto lines = LogLines();
    for (const std::string& line : std::vector<std::string>{
             "CMD CONFIGURA QEVSLAVE           SL_BO_BI 1040",
             "MM_EVENTO_SLAVE_CONFIG           SL_BO_BI 1000 RX 0015",
             "MM_EVENTO_BOMBA_PEDE_AUTORIZACAO SL_BO_BI 1032 RX 3206",
             "CMD AUTORIZA ABASTECIMENTO       SL_BO_BI 1032",
             "MM_EVENTO_BOMBA_LIBERADA         SL_BO_BI 1032 RX 3202",
             "MM_EVENTO_BOMBA_ABASTECENDO      SL_BO_BI 1032 RX 3203",
             "ERRO LRC INCORRETO QEVSLAVE1", "TX_ENVIOU_NAK_PARA_QEVSLAVE1",
             "MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA  SL_BO_BI 1032 LPARAM 1234562",
             "MM_EVENTO_BOMBA_ENVIOU_PRECO_FA  SL_BO_BI 1032 LPARAM 45993",
             "MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA SL_BO_BI 1032 LPARAM 123453",
             "MM_EVENTO_BOMBA_ABASTECEU        SL_BO_BI 1032 RX " + record,
             "CONTA_SLAVE_ON                   1", "MODO_OPERACAO_SLAVE              0A"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
}

// One fuelling record in each message type, from configuring the slave to the end message.
struct RecordCase {
    const char* name;
    char tipo;  // '1': ConfiguraSlave, '2': ConfigConcentradorQev with type 2
    Fuelling record;
    std::vector<Message> events;
    std::string end_line;  // without the answer text
};

void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

Fuelling Record(int pump, int nozzle, bool off, long value, char value_dec, long total, long price,
                char mode, const char* time = "143000", const char* date = "311224") {
    Fuelling f;
    f.pump = pump, f.nozzle = nozzle, f.off = off, f.value = value, f.value_dec = value_dec;
    f.total = total, f.price = price, f.mode = mode, f.time = time, f.date = date;
    return f;
}

const RecordCase kRecordCases[] = {
    // 45.99 paid at 4.599 a litre: 10.000 l.
    {"TypeOneOnLine",
     '1',
     Record(1, 1, false, 4599, '2', 500000, 4599, '1'),
     {{MM_EVENTO_BOMBA_ENVIOU_TOTAL_FA, 1011, 5000002},
      {MM_EVENTO_BOMBA_ENVIOU_PRECO_FA, 1011, 45993},
      {MM_EVENTO_BOMBA_ENVIOU_VOLUME_FA, 1011, 100003},
      {MM_EVENTO_BOMBA_ABASTECEU, 1011, 0}},
     "MM_EVENTO_BOMBA_ABASTECEU        SL_BO_BI 1011 RX "},
    {"TypeOneOffLine",
     '1',
     Record(12, 4, true, 2500, '2', 1234567, 5990, '2'),
     {{MM_EVENTO_BOMBA_ENVIOU_TOTAL_OFF, 1124, 12345672},
      {MM_EVENTO_BOMBA_ENVIOU_PRECO_OFF, 1124, 59903},
      {MM_EVENTO_BOMBA_ENVIOU_VOLUME_OFF, 1124, 25002},
      {MM_EVENTO_BOMBA_HORA_ABASTECEU_OFF, 1124, 143000},
      {MM_EVENTO_BOMBA_DATA_ABASTECEU_OFF, 1124, 311224},
      {MM_EVENTO_BOMBA_ABASTECEU_OFF, 1124, 0}},
     "MM_EVENTO_BOMBA_ABASTECEU_OFF      SL_BO_BI 1124 RX "},
    // 12 l ending at 100000.00: the start total is 98800.00.
    {"TypeTwo",
     '2',
     Record(3, 2, true, 12, '0', 100000, 4599, '2', "093015", "050324"),
     {{MM_EVENTO_BOMBA_ENVIOU_TOTAL_2, 1032, 1000002},
      {MM_EVENTO_BOMBA_ENVIOU_PRECO_2, 1032, 45993},
      {MM_EVENTO_BOMBA_ENVIOU_VOLUME_2, 1032, 120},
      {MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI_2, 1032, 988002},
      {MM_EVENTO_BOMBA_HORA_ABASTECEU_2, 1032, 93015},
      {MM_EVENTO_BOMBA_DATA_ABASTECEU_2, 1032, 50324},
      {MM_EVENTO_BOMBA_ABASTECEU_2, 1032, 0}},
     "MM_EVENTO_BOMBA_ABASTECEU_2        SL_BO_BI 1032 RX "},
};

class E2eRecordTest : public E2eTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(E2eRecordTest, ReachesTheWindowAsItsMessages) {
    const RecordCase& c = GetParam();
    ScriptedSlave& slave = Slave(1);
    Open(1, slave);
    Start(1);
    if (c.tipo == '1') {
        ASSERT_EQ(host->ConfiguraSlave(0xA1, 4), 1);
    } else {
        ASSERT_EQ(host->ConfigConcentradorQev(1, 4, 10, 2), 1);
    }
    ASSERT_TRUE(WaitRequest(slave, kConfigura, 5000));
    const std::string body = ScriptedSlave::FuellingBody(c.record);
    slave.QueueAnswer(body);
    ASSERT_TRUE(WaitEvents(c.events.back().msg, 1, 5000));
    EXPECT_EQ(Events(), c.events);
    EXPECT_EQ(host->PostRecebido(), 1);
    ASSERT_TRUE(host->PumpUntil([&] { return slave.Holding() == 0; }, 3000));  // acknowledged
    // The end message's line is written once the window procedure has returned.
    ASSERT_TRUE(WaitLog(c.end_line + body, 1, 3000));
    EXPECT_EQ(LogCount(c.end_line + body), 1u);
}

INSTANTIATE_TEST_SUITE_P(EachMessageType, E2eRecordTest, ::testing::ValuesIn(kRecordCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2eTest, PriceChangeThenPriceAnswer) {
    ScriptedSlave& slave = Slave(1);
    const std::string troca = Request("021100549921"), obtem = Request("03111");
    slave.SetRequestHandler([=](const std::string& request) -> std::vector<std::string> {
        if (request == troca) return {"1114"};
        if (request == obtem)
            return {
                "1110"
                "0054993"};
        return {};
    });
    Open(1, slave);
    Start(1);
    ASSERT_EQ(host->TrocaPreco(1, 1, 1, 5499, 2), 1);
    ASSERT_TRUE(WaitEvents(MM_EVENTO_BOMBA_TROCOU_PRECO, 1, 5000));
    EXPECT_EQ(host->PostRecebido(), 1);
    ASSERT_EQ(host->SolicitaPrecoPorLitro(1, 1, 1), 1);
    ASSERT_TRUE(WaitEvents(MM_EVENTO_BOMBA_ENVIOU_PRECO, 1, 5000));
    EXPECT_EQ(host->PostRecebido(), 1);
    // Each line is written once the window procedure has returned.
    ASSERT_TRUE(WaitLog(
        "MM_EVENTO_BOMBA_ENVIOU_PRECO     SL_BO_BI 1011 LPARAM 54993 RX 11100054993", 1, 3000));

    EXPECT_EQ(Events(), (std::vector<Message>{{MM_EVENTO_BOMBA_TROCOU_PRECO, 1011, 0},
                                              {MM_EVENTO_BOMBA_ENVIOU_PRECO, 1011, 54993}}));
    EXPECT_EQ(Count(slave, troca), 1u);
    EXPECT_EQ(Count(slave, obtem), 1u);
    for (const char* line :
         {"CMD TROCA PRECO                  SL_BO_BI 1011 PRECO 5499",
          "MM_EVENTO_BOMBA_TROCOU_PRECO     SL_BO_BI 1011 RX 1114",
          "CMD OBTEM PRECO                  SL_BO_BI 1011",
          "MM_EVENTO_BOMBA_ENVIOU_PRECO     SL_BO_BI 1011 LPARAM 54993 RX 11100054993"}) {
        EXPECT_EQ(LogCount(line), 1u) << line;
    }
}

TEST_F(E2eTest, SilentSlaveFailsThreeTimesThenAsksForAReset) {
    ScriptedSlave& slave1 = Slave(1);
    slave1.SetSilent(true);
    host->Plug(1, slave1);
    ASSERT_EQ(host->OpenDevice(1), 1);
    Start(1);
    // Each silent exchange waits 20 reads of 100 ms.
    ASSERT_TRUE(WaitLog("QevMasterReset - INICIO RESET QEVMASTER 1", 1, 15000));
    const auto lines = LogLines();
    const auto reset =
        std::find(lines.begin(), lines.end(), "QevMasterReset - INICIO RESET QEVMASTER 1");
    EXPECT_EQ(std::count(lines.begin(), reset, "TIMEOUT QEVSLAVE 1 ESTADO 0 PROCURA STX 0"), 3);
    ASSERT_NE(reset, lines.begin());
    EXPECT_EQ(*std::prev(reset), "ERRO MAX FALHA COMUNICACAO COM QEVSLAVE 1");
    EXPECT_EQ(std::count(lines.begin(), reset, "ERRO MAX FALHA COMUNICACAO COM QEVSLAVE 1"), 1);
    ASSERT_TRUE(server.WaitDatagrams(2, 5000));
    EXPECT_EQ(server.Datagrams()[0], ServerRequest("disable ", 1));
    EXPECT_EQ(server.Datagrams()[1], ServerRequest("enable  ", 1));
}

// The host closes while a reset of the master runs, then opens again: the slave's failures
// were counted for the master it closed, so commands for it are taken again.
TEST_F(E2eTest, CloseDuringAResetThenOpenAgainTakesCommands) {
    ScriptedSlave& slave = Slave(1);
    slave.SetSilent(true);
    Open(1, slave);
    Start(1);
    ASSERT_TRUE(WaitLog("QevMasterReset - SETOU_EVENTO_RESET", 1, 15000));
    EXPECT_EQ(host->CloseDevice(), 1);
    EXPECT_EQ(LogCount("CloseDevice - FECHANDO QEVMASTER 1"), 1u);
    slave.SetSilent(false);
    ASSERT_EQ(host->OpenDevice(1), 1);
    ASSERT_EQ(host->SetNumSlaves(1), 1);
    EXPECT_EQ(host->ConfiguraSlave(0xA1, 4), 1);
    EXPECT_TRUE(WaitRequest(slave, kConfigura, 5000));
}

// The answer fails every time, so a reset may come: it belongs with the reset stories.
TEST_F(E2eTest, AnotherSlavesDigitGetsNakAndRequest11) {
    ScriptedSlave& slave1 = Slave(1);
    slave1.SetDigit('2');
    host->Plug(1, slave1);
    ASSERT_EQ(host->OpenDevice(1), 1);
    Start(1);
    ASSERT_TRUE(slave1.WaitReceived(3, 5000));
    const auto got = slave1.Received();
    EXPECT_EQ(got[1], "\x15");
    EXPECT_EQ(got[2],
              "\x02"
              "111\x03"
              "32");
    EXPECT_TRUE(WaitLog("TX_ENVIOU_NAK_PARA_QEVSLAVE1", 1, 2000));
}

TEST_F(E2eTest, SilentSlaveEscalatesToFailureEventThenAnswersAndIsAskedForAllPumps) {
    ScriptedSlave& slave = Slave(1);
    slave.SetSilent(true);
    Open(1, slave);
    Start(1);
    // Two failures, then a reset at every failure: ten resets take about 30 s.
    ASSERT_TRUE(WaitEvents(MM_EVENTO_FALHA_COM_SLAVE, 1, 90000));
    EXPECT_EQ(Events(), (std::vector<Message>{{MM_EVENTO_FALHA_COM_SLAVE, 1011, 0}}));
    const size_t held = slave.Received().size();
    // The event's second failure line follows the first with only reset lines between; it
    // is written once the host's window took the event.
    const std::string falha = "ERRO MAX FALHA COMUNICACAO COM QEVSLAVE 1";
    std::vector<std::string> lines;
    size_t evento = 0;
    const auto event_lines = [&] {
        lines = LogLines();
        size_t anterior = lines.size();
        for (size_t i = 0; i < lines.size() && evento == 0; ++i) {
            if (lines[i] != falha) continue;
            if (anterior < i &&
                std::all_of(lines.begin() + static_cast<long>(anterior) + 1,
                            lines.begin() + static_cast<long>(i), [](const std::string& l) {
                                return StartsWith(l, "QevMasterReset - ") ||
                                       StartsWith(l, "*** ResetQevMaster") ||
                                       StartsWith(l, "ThreadResetControl - ") ||
                                       StartsWith(l, "EnviaDadosSocket - ");
                            })) {
                evento = i;
            }
            anterior = i;
        }
        return evento > 0;
    };
    ASSERT_TRUE(host->PumpUntil(event_lines, 5000));

    // Held: nothing is polled until the host acknowledges. A cycle polls first, when it may,
    // then sends the command handed over: four status requests to a second master, each
    // after the last one arrived, enclose three cycles' turns to poll. A poll there would
    // reach one of the two slaves; the second one's is silent and otherwise never polled (one
    // slave is set).
    ScriptedSlave& marker = Slave(2);
    marker.SetSilent(true);
    Open(2, marker);
    const std::string request = Request("133");
    for (size_t i = 1; i <= 4; ++i) {
        ASSERT_EQ(host->ObtemStatusBomba(2, 3), 1);
        ASSERT_TRUE(host->PumpUntil([&] { return marker.Received().size() >= i; }, 5000));
    }
    EXPECT_EQ(marker.Received(), std::vector<std::string>(4, request));
    EXPECT_EQ(slave.Received().size(), held);

    const auto upto = lines.begin() + static_cast<long>(evento);
    EXPECT_EQ(std::count(lines.begin(), upto,
                         "ThreadResetControl - FIM RESET QEVMASTER 1- MODO_WIN_SEVEN"),
              10);
    const auto first = std::find(lines.begin(), upto, "QevMasterReset - INICIO RESET QEVMASTER 1");
    EXPECT_EQ(std::count(lines.begin(), first, "TIMEOUT QEVSLAVE 1 ESTADO 0 PROCURA STX 0"), 3);
    // Each reset asked the reset server to disable, then enable, the master's device.
    const auto datagrams = server.Datagrams();
    ASSERT_GE(datagrams.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(datagrams[i], ServerRequest(i % 2 ? "enable  " : "disable ", 1)) << i;
        EXPECT_EQ(datagrams[i].size(), 27u);
    }

    // The slave answers again: after three idle command waits it is asked for all its pumps.
    slave.SetSilent(false);
    EXPECT_EQ(host->PostRecebido(), 1);
    const std::string status = Request("130");
    ASSERT_TRUE(WaitRequest(slave, status, 20000));
    auto got = slave.Received();
    const size_t at = static_cast<size_t>(std::find(got.begin(), got.end(), status) - got.begin());
    ASSERT_EQ(at, held + 6);
    for (size_t i = held; i < at; i += 2) {
        EXPECT_TRUE(IsPoll(got[i])) << i;
        EXPECT_EQ(got[i + 1], "\x06") << i;
    }
    // Once: polling goes on without asking again.
    ASSERT_TRUE(slave.WaitReceived(at + 5, 5000));
    EXPECT_EQ(Count(slave, status), 1u);
    EXPECT_EQ(LogCount("CMD_AUX_OBTEM_STATUS_BO QEVSLAVE 1"), 1u);
    EXPECT_EQ(CountEvents(MM_EVENTO_FALHA_COM_SLAVE), 1u);
}

// A reset through the reset server's socket: it answers OK and the master is opened again.
// (Its other replies, over three resets, are the core's to check, on the test's clock.)
TEST_F(E2eTest, ResetServerAnswersOkThenTheMasterIsOpenedAgain) {
    server.Script({ResetServerStub::Ok(), ResetServerStub::Ok()});
    ScriptedSlave& slave = Slave(2);
    slave.SetSilent(true);
    Open(2, slave);
    Start(2);  // master 1 is not open: slave 2 alone is polled
    ASSERT_TRUE(WaitLog("ThreadResetControl - OPEN_OK_QEVMASTER 2", 1, 20000));

    const auto datagrams = server.Datagrams();
    ASSERT_GE(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0], std::string("disable *VID_0124*PID_1703") + '\0');
    EXPECT_EQ(datagrams[1], std::string("enable  *VID_0124*PID_1703") + '\0');

    const std::vector<std::string> expected = {
        "ThreadResetControl - INICIO_RESET_QEV_MASTER - MODO_WIN_SEVEN",
        "ThreadResetControl - FT_CLOSE:  FT_OK",
        "ThreadResetControl - SOLICITANDO_RESET_DEV_CON QevMaster 2",
        "ThreadResetControl - SOLCITANDO_DISABLE_QEVMASTER 2",
        "ThreadResetControl - SOLCITOU_ENABLE_QEVMASTER 2",
        "ThreadResetControl - FIM RESET QEVMASTER 2- MODO_WIN_SEVEN",
        "ThreadResetControl - SOLICITANDO_CONFIGURA_MASTER",
        "ThreadResetControl - OPEN_OK_QEVMASTER 2"};
    std::vector<std::string> resets;
    for (const auto& l : LogLines()) {
        if (resets.size() == expected.size()) break;
        if ((StartsWith(l, "ThreadResetControl - ") &&
             l != "ThreadResetControl - THREAD_RESET_INICIADA") ||
            StartsWith(l, "EnviaDadosSocket - ")) {
            resets.push_back(l);
        }
    }
    EXPECT_EQ(resets, expected);
}

}  // namespace
}  // namespace e2e
