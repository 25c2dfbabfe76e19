// The UDP link: datagrams out, datagrams in and the acknowledgement wait.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "sim_fixture.h"

namespace {

// A status answer, code 02, from module '3'. Received frames are compared with it minus its last
// three characters (the two check characters and ETX), which is what the link's receive buffer is
// expected to hold.
const std::string kStatus = Resposta('3', "02",
                                     "\xF7"
                                     "12\xF8"
                                     "03");

// Each test starts with the driver built and its socket configured; a failed ConfiguraSocket stops
// the test in SetUp.
class LinkTest : public SimTest {
  protected:
    void SetUp() override {
        // Set before ConfiguraSocket; UdpNoRelogio clears the same flag when it takes over the
        // timing.
        udp.espera = false;
        ASSERT_TRUE(L().ConfiguraSocket());
    }
    std::string Rx() {
        // The received frame as the link kept it: TamanhoRx bytes from BUF_RX, with any zero bytes
        // included.
        return std::string(reinterpret_cast<const char*>(L().BUF_RX()), L().TamanhoRx());
    }
};

TEST_F(LinkTest, FramesGoOutAsTheirTextAndAZeroToThePort) {
    jex::Frame poll;
    // A 28-byte poll to module 2, stamped with the fake clock's time.
    const size_t n = jex::MontaFramePolling(poll, 2, fp.clock.Now(), 0, 0);
    ASSERT_EQ(n, 28u);
    ASSERT_TRUE(L().blMensagemTxJex(poll, n));
    // A zero byte inside a frame ends its datagram.
    jex::Frame cmd = {0x02, '1', 0xF9, '1', '6', 'Q', 0, 'A', 0xF0};
    // sizeof cmd is the whole jex::Frame, including the zeros past 0xF0. Only the first six bytes
    // go out, because the zero at index 6 ends the datagram.
    ASSERT_TRUE(L().blEnviaDadosSocket(cmd, sizeof cmd));
    const auto sent = udp.Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].port, 21000);
    // 29 bytes: the 28 of the poll plus the zero the link appends.
    EXPECT_EQ(sent[0].bytes, std::string(reinterpret_cast<char*>(poll), 28) + '\0');
    EXPECT_EQ(sent[1].port, 21000);
    // The literal is split so that "16Q" is not read as part of the \xF9 escape; 'A' and 0xF0
    // after the zero are not sent.
    EXPECT_EQ(sent[1].bytes, std::string("\x02"
                                         "1\xF9"
                                         "16Q",
                                         6) +
                                 '\0');
}

TEST_F(LinkTest, OnlyTheSimulatorIsRead) {
    // Neither this datagram from port 21001 nor the next one from address 0x7F000002 is returned.
    // Both are passed over within the same call, and the status queued third is the answer.
    udp.Queue({Resposta('5', "02",
                        "\xF7"
                        "11\xF8"
                        "05"),
               21001});
    udp.Queue({Resposta('6', "02",
                        "\xF7"
                        "11\xF8"
                        "05"),
               21000, 0x7F000002});
    udp.Queue({kStatus});
    ASSERT_TRUE(L().blObtemRespJex());
    EXPECT_EQ(Rx(), kStatus.substr(0, kStatus.size() - 3));
    // Whoever sent before, the next frame still goes to the simulator's port.
    jex::Frame poll;
    // The send goes to port 21000 whatever the address of the last datagram read.
    L().blMensagemTxJex(poll, jex::MontaFramePolling(poll, 1, fp.clock.Now(), 0, 0));
    EXPECT_EQ(udp.Sent().back().port, 21000);
}

TEST_F(LinkTest, AReceiveIsSixStepsAndAFragmentNeverJoinsTheNext) {
    // With nothing queued, the receive polls the socket six times, fails, and logs one error with
    // an empty RX.
    EXPECT_FALSE(L().blObtemRespJex());
    EXPECT_EQ(udp.Receives(), 6);
    EXPECT_EQ(CountOf("blObtemRespJex - ERRO_OBTER_MENSAGEM RX:  CONT: 1"), 1u);

    // The first six bytes of the status, up to 0xF7. It is refused on its own, and the next call
    // returns the full status alone, not joined to this fragment.
    udp.Queue({kStatus.substr(0, 6)});
    EXPECT_FALSE(L().blObtemRespJex());
    udp.Queue({kStatus});
    EXPECT_TRUE(L().blObtemRespJex());
    EXPECT_EQ(Rx(), kStatus.substr(0, kStatus.size() - 3));
}

TEST_F(LinkTest, OnlyTheSimulatorsCutDatagramsAndSocketErrorsAreLogged) {
    // 119 bytes: STX, module '1', 0xF6, code 02, 110 digits, 0xF0, "00" and ETX. The first three
    // cases expect it to arrive cut.
    const std::string longo =
        "\x02"
        "1\xF6"
        "02" +
        std::string(110, '7') +
        "\xF0"
        "00\x03";
    struct Caso {
        const char* nome;
        Datagrama d;
        const char* linha;
        size_t vezes;
    };
    // vezes is how many new lines the case adds. A cut datagram is reported only when it came from
    // the simulator's port and address; one from elsewhere is dropped unlogged and the call then
    // fails on silence. An error on an empty datagram from the simulator is logged with its code.
    const Caso casos[] = {
        {"cut, from the simulator", {longo}, "WSAGetLastError COD: 10040", 1},
        {"cut, from another port", {longo, 21001}, "WSAGetLastError COD: 10040", 0},
        {"cut, from another address", {longo, 21000, 0x7F000002}, "WSAGetLastError COD: 10040", 0},
        {"socket error", {"", 21000, plat::kLoopback, 10054}, "WSAGetLastError COD: 10054", 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The first three cases log the same line, so each case counts the lines it adds, not the
        // total.
        const size_t antes = CountOf(c.linha);
        udp.Queue(c.d);
        // Every case fails: a cut datagram and a socket error as much as silence.
        EXPECT_FALSE(L().blObtemRespJex());
        EXPECT_EQ(CountOf(c.linha) - antes, c.vezes);
    }
}

// The scripted socket on a clock of the test's own: each datagram (or error) comes at its
// time, a receive waits on that clock and the link's pauses advance it.
class UdpNoRelogio : public plat::Udp {
  public:
    // One scripted arrival: the datagram (or the error it carries) and the time on agora at which
    // it becomes readable.
    struct Chegada {
        uint64_t ms;
        Datagrama d;
    };

    // The script never waits, so time passes only through agora.
    explicit UdpNoRelogio(ScriptUdp& u) : u_(u) { u_.espera = false; }
    bool Startup() override { return true; }
    void Cleanup() override {}
    // Bind, LocalPort, Connect and SendTo go straight to the script's socket; only Receive is put
    // on the clock.
    std::unique_ptr<plat::UdpSocket> Open() override {
        return std::make_unique<Socket>(*this, u_.Open());
    }

    // The test's clock in ms, moved by Receive and by the link's pause hook.
    uint64_t agora = 0;
    // Only the front is looked at, so arrivals must be pushed in increasing time.
    std::deque<Chegada> chegadas;

  private:
    class Socket : public plat::UdpSocket {
      public:
        Socket(UdpNoRelogio& o, std::unique_ptr<plat::UdpSocket> s) : o_(o), s_(std::move(s)) {}
        bool Bind(uint16_t port) override { return s_->Bind(port); }
        uint16_t LocalPort() override { return s_->LocalPort(); }
        bool Connect(uint16_t port) override { return s_->Connect(port); }
        bool SendTo(uint16_t port, const void* data, size_t size) override {
            return s_->SendTo(port, data, size);
        }
        Received Receive(void* buffer, size_t capacity, int timeout_ms) override {
            // A negative timeout counts as zero. Example: agora 100 and timeout 100 give fim 200.
            // An arrival at 130 moves agora to 130 and is queued; one at 250 stays unqueued and
            // agora becomes 200.
            const uint64_t fim = o_.agora + static_cast<uint64_t>(std::max(timeout_ms, 0));
            if (!o_.chegadas.empty() && o_.chegadas.front().ms <= fim) {
                // max keeps the clock from going back when an arrival was due before agora.
                o_.agora = std::max(o_.agora, o_.chegadas.front().ms);
                // At most one arrival is delivered per Receive; a later one waits for the next
                // call.
                o_.u_.Queue(o_.chegadas.front().d);
                o_.chegadas.pop_front();
            } else {
                o_.agora = fim;
            }
            // The script then answers at once, with the arrival just queued or with nothing.
            return s_->Receive(buffer, capacity, 0);
        }

      private:
        UdpNoRelogio& o_;
        std::unique_ptr<plat::UdpSocket> s_;
    };

    ScriptUdp& u_;
};

TEST_F(SimTest, AReceiveLastsWholeStepsUpToSix) {
    UdpNoRelogio relogio(udp);
    vormicsim::LinkUdpSim::Ganchos g;
    // With these hooks the link reads and pauses on relogio's clock, so each receive's duration is
    // measured without real waiting.
    g.agora_ms = [&] { return relogio.agora; };
    g.pausa = [&](uint32_t ms) { relogio.agora += ms; };
    // A second link over relogio that shares the driver's log and ACK wait; D()'s own link plays
    // no part here.
    vormicsim::LinkUdpSim link_relogio(relogio, D().log, D().espera_ack, g);
    ASSERT_TRUE(link_relogio.ConfiguraSocket());

    const Datagrama alheio{kStatus, 21001};
    const Datagrama erro{"", 21000, plat::kLoopback, 10054};
    struct Recepcao {
        uint64_t ms;
        bool ok;
    };
    struct Caso {
        const char* nome;
        std::vector<UdpNoRelogio::Chegada> chegadas;  // times from the first receive's start
        std::vector<Recepcao> recepcoes;
    };
    // The times show steps of 100 ms, and a receive lasts to the end of the step its answer
    // arrives in: an answer at 0 costs 100, one at 250 ends at 300, and silence costs all six
    // steps (600). An answer at 601 falls to the next receive. A datagram from port 21001 ends no
    // step. A socket error fails the receive at its step's end, leaving the later status to the
    // next call.
    const std::vector<Caso> casos = {
        {"silence", {}, {{600, false}}},
        {"a prompt answer still costs a step", {{0, {kStatus}}}, {{100, true}}},
        {"taken at the end of its step", {{250, {kStatus}}}, {{300, true}}},
        {"at the end of the last step", {{600, {kStatus}}}, {{600, true}}},
        {"a late answer is the next receive's", {{601, {kStatus}}}, {{600, false}, {100, true}}},
        {"another sender ends no step", {{30, alheio}, {130, {kStatus}}}, {{200, true}}},
        {"a socket error ends the receive at its step",
         {{0, erro}, {50, {kStatus}}},
         {{100, false}, {100, true}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        for (auto chegada : c.chegadas) {
            // Times in a case are relative, so they are shifted to where the previous case left
            // the clock.
            chegada.ms += relogio.agora;
            relogio.chegadas.push_back(chegada);
        }
        for (const auto& esperada : c.recepcoes) {
            const uint64_t inicio = relogio.agora;
            EXPECT_EQ(link_relogio.blObtemRespJex(), esperada.ok);
            EXPECT_EQ(relogio.agora - inicio, esperada.ms);
        }
        // Each case must consume all its arrivals so that none leaks into the next.
        EXPECT_TRUE(relogio.chegadas.empty());
    }
}

TEST_F(LinkTest, TheAcknowledgementWait) {
    jex::Frame ack;
    const size_t n = jex::MontaFrameAckNak(ack, 3, jex::ACK);
    // Answers with code 12 carrying the ASCII ACK (0x06) or NAK (0x15) byte.
    const std::string ack_ok = Resposta('3', "12", "\x06");
    const std::string nak = Resposta('3', "12", "\x15");
    struct Caso {
        const char* nome;
        std::vector<std::string> respostas;
        bool de_comando;
        bool aguarda_depois;
        std::string linha;
        size_t acks_de_comando;
    };
    // Silence, a status alone, or another module's ACK leave the wait armed and log the 200 ms
    // timeout. Module 3's ACK clears it even after a status. A NAK is logged and the wait stays.
    // When the wait was armed for a command, the ACK goes once to the ack_de_comando hook and the
    // wait still reads armed.
    const std::vector<Caso> casos = {
        {"silence", {}, false, true, "*** blMensagemTxJex - MAX_ESPERA_ACK - TEMPO: 200ms", 0},
        {"another answer is dropped",
         {kStatus},
         false,
         true,
         "*** blMensagemTxJex - MAX_ESPERA_ACK - TEMPO: 200ms",
         0},
        {"ACK",
         {kStatus, ack_ok},
         false,
         false,
         "JEX_INFORMOU_ACK_OK\t         JEX: 3 RX " + ack_ok.substr(0, ack_ok.size() - 3),
         0},
        {"another module's ACK is not the one awaited",
         {Resposta('4', "12", "\x06")},
         false,
         true,
         "*** blMensagemTxJex - MAX_ESPERA_ACK - TEMPO: 200ms",
         0},
        {"NAK",
         {nak},
         false,
         true,
         "*** JEX_INFORMOU_NAK         JEX: 3 RX " + nak.substr(0, nak.size() - 3),
         0},
        {"a command's ACK completes the command", {ack_ok}, true, true, "", 1},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        acks_de_comando.clear();
        for (const auto& r : c.respostas) udp.Queue({r});
        // Armed after queuing and before the send, so that blMensagemTxJex waits for module 3.
        D().espera_ack.Arma(3, c.de_comando);
        // Counted only when the case names a line; the command case checks the hook instead.
        const size_t antes = c.linha.empty() ? 0 : CountOf(c.linha);
        // The send succeeds whatever the wait's outcome.
        EXPECT_TRUE(L().blMensagemTxJex(ack, n));
        EXPECT_EQ(D().espera_ack.AGUARDA_ACK(), c.aguarda_depois);
        if (!c.linha.empty()) {
            EXPECT_EQ(CountOf(c.linha), antes + 1);
        }
        EXPECT_EQ(acks_de_comando.size(), c.acks_de_comando);
        // Leftover datagrams are drained so that the next case's wait does not read them.
        while (L().blObtemRespJex()) {
        }
    }
}

TEST_F(LinkTest, ASendErrorIsLogged) {
    udp.send_ok = false;
    jex::Frame poll;
    EXPECT_FALSE(L().blMensagemTxJex(poll, jex::MontaFramePolling(poll, 1, fp.clock.Now(), 0, 0)));
    EXPECT_FALSE(L().blEnviaDadosSocket(poll, 28));
    // Two lines, so each of the two failed calls logs the error once.
    EXPECT_EQ(CountOf("blEnviaDadosSocket - ERRO AO ENVIAR DADOS AO SERVIDOR"), 2u);
}

// Built on SimTest rather than LinkTest, so no socket is configured before the failure flags are
// set.
TEST_F(SimTest, SocketSetUpFailures) {
    struct Caso {
        bool startup, open, bind;
        const char* linha;
    };
    const Caso casos[] = {
        {false, true, true, "ConfiguraSocket - ERRO AO ABRIR CONEX\xC3O COM O WINDOWS"},
        {true, false, true, "ConfiguraSocket - ERRO AO CRIAR SOCKET"},
        {true, true, false, "ConfiguraSocket - ERRO AO FAZER O BIND"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.linha);
        // Each case fails at a different stage, and ConfiguraSocket runs again on the driver built
        // in the first case.
        udp.startup_ok = c.startup;
        udp.open_ok = c.open;
        udp.bind_ok = c.bind;
        EXPECT_FALSE(L().ConfiguraSocket());
        EXPECT_FALSE(L().MasterAberto());
        EXPECT_EQ(CountOf(c.linha), 1u);
        // No socket is left open, not even after a bind failure on a socket that was opened.
        EXPECT_EQ(udp.OpenSockets(), 0);
    }
}

}  // namespace
