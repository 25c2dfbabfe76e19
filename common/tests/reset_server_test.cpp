#include "common/reset_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "testsupport/fakes.h"

namespace {

using namespace std::string_literals;
using LineList = std::vector<std::string>;

// Each driver gives the client its own log texts.
TEST(ClienteServidorReset, WritesTheDriversOwnTexts) {
    testsupport::FakePlatform fp;
    fp.drive.Write("C:\\qevlogx\\keep", "");
    qev::DayLog log("Vormic", *fp.files, fp.clock);
    const qev::TextosServidorReset textos{"A ABRIR",     "ConfiguraSocket - ERRO_AO_CRIAR_SOCKET",
                                          "A BIND",      "A ENVIAR",
                                          "A NOK: ",     "A RECEBER",
                                          "A REINICIOU", "A NAO REINICIOU"};
    qev::ClienteServidorReset cliente(log, fp.udp, fp.clock, fp.sync, textos, 3000);
    std::atomic<bool> parar{false};

    fp.udp.open_ok = false;
    EXPECT_FALSE(cliente.ConfiguraSocket());
    EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar), 0);
    fp.udp.open_ok = true;
    ASSERT_TRUE(cliente.ConfiguraSocket());
    fp.udp.QueueReply({"NOK"});
    EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar), 0);
    fp.udp.QueueReply({"OK"});
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  x", parar), 1);
    EXPECT_EQ(fp.udp.Sent(), (std::vector<std::string>{"disable x\0"s, "enable  x\0"s}));
    EXPECT_EQ(fp.drive.LogLines("Vormic", fp.clock.Now()),
              (LineList{"ConfiguraSocket - ERRO_AO_CRIAR_SOCKET", "A ENVIAR", "A NOK: NOK"}));
}

// A client of the reset server over the fakes, on virtual time; the server is silent unless
// a test gives it replies.
struct NoTempoVirtual {
    NoTempoVirtual() {
        fp.drive.Write("C:\\qevlogx\\keep", "");
        fp.UseVirtualTime();
        fp.udp.silent_waits = true;
    }
    std::unique_ptr<qev::ClienteServidorReset> Cliente(uint32_t espera_ms) {
        static const qev::TextosServidorReset textos{"A ABRIR",     "A CRIAR", "A BIND",
                                                     "A ENVIAR",    "A NOK: ", "A RECEBER",
                                                     "A REINICIOU", "A NAO"};
        return std::make_unique<qev::ClienteServidorReset>(log, fp.udp, fp.clock, fp.sync, textos,
                                                           espera_ms);
    }
    LineList Linhas() { return fp.drive.LogLines("QevMaster", fp.clock.Now()); }

    testsupport::FakePlatform fp;
    qev::DayLog log{"QevMaster", *fp.files, fp.clock};
};

// A reply that comes after its request's wait ran out is not taken for the next request's.
TEST(ClienteServidorReset, ALateReplyIsNotTakenForTheNextOne) {
    NoTempoVirtual t;
    auto& fp = t.fp;
    auto c = t.Cliente(200);
    auto& cliente = *c;
    std::atomic<bool> parar{false};
    ASSERT_TRUE(cliente.ConfiguraSocket());

    const uint64_t inicio = fp.clock.MonotonicMs();
    EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar), 0);  // no reply in time
    EXPECT_EQ(fp.clock.MonotonicMs() - inicio, 200u);            // the whole wait
    // It comes now, to the port its request went from (the first socket opened).
    testsupport::FakeUdp::Reply tarde{"OK"};
    tarde.socket = 1;
    fp.udp.QueueReply(tarde);
    // The server answers the next two requests as each is sent; the clock stands while it
    // looks.
    auto servidor = fp.sync.CreateSuspendedThread([&] {
        const std::pair<size_t, const char*> respostas[] = {{2, "NOK"}, {3, "OK"}};
        for (const auto& [enviados, resposta] : respostas) {
            if (!fp.udp.WaitSent(enviados, 5000)) return;
            fp.udp.QueueReply({resposta});
        }
    });
    ASSERT_EQ(servidor->Resume(), 1);
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  x", parar), 0);
    EXPECT_EQ(cliente.EnviaDadosSocket("disable y", parar), 1);
    EXPECT_TRUE(servidor->WaitEnd(5000));
    EXPECT_EQ(t.Linhas(), (LineList{"A RECEBER", "A NOK: NOK"}));
}

}  // namespace

namespace {

// A server that answers request n with "R" + n, in order; the first reply comes 3.5 s late,
// after its request's 3 s wait and after the next request went out. Every later request
// still gets its own reply, and only the first counts as a receive failure: the next request
// went from a new port, and the late reply finds the old one closed.
TEST(ClienteServidorReset, ALateReplyArrivingDuringTheNextWaitIsDroppedThere) {
    NoTempoVirtual t;
    auto& fp = t.fp;
    fp.udp.server = [](const std::string&, size_t before) {
        testsupport::FakeUdp::Reply r{"R" + std::to_string(before + 1)};
        if (before == 0) r.delay_ms = 3500;
        return std::vector<testsupport::FakeUdp::Reply>{r};
    };
    auto c = t.Cliente(3000);
    auto& cliente = *c;
    std::atomic<bool> parar{false};
    ASSERT_TRUE(cliente.ConfiguraSocket(7));
    for (int n = 1; n <= 5; ++n) {
        EXPECT_EQ(cliente.EnviaDadosSocket(n % 2 ? "disable x" : "enable  x", parar, 7), 0);
    }
    EXPECT_EQ(t.Linhas(),
              (LineList{"A RECEBER", "A NOK: R2", "A NOK: R3", "A NOK: R4", "A NOK: R5"}));
    EXPECT_EQ(cliente.ErrosRecepcao(), 1);
    const std::vector<uint16_t> portas = fp.udp.SentFrom();
    ASSERT_EQ(portas.size(), 5u);
    EXPECT_NE(portas[1], portas[0]);
    for (size_t n = 2; n < 5; ++n) EXPECT_EQ(portas[n], portas[1]) << n;
}

// The same server, except that it answers every request but the first at once, so that the
// second request's reply comes before the first's (nothing says it answers in order). The
// late "OK" of the disable is never taken for the enable, whose own reply refuses it.
TEST(ClienteServidorReset, AReplyThatOvertakesALateOneIsTakenForItsOwnRequest) {
    NoTempoVirtual t;
    auto& fp = t.fp;
    fp.udp.server = [](const std::string&, size_t before) {
        testsupport::FakeUdp::Reply r{before == 0 ? "OK" : "NOK" + std::to_string(before + 1)};
        if (before == 0) r.delay_ms = 3500;
        r.overtakes = true;
        return std::vector<testsupport::FakeUdp::Reply>{r};
    };
    auto c = t.Cliente(3000);
    auto& cliente = *c;
    std::atomic<bool> parar{false};
    ASSERT_TRUE(cliente.ConfiguraSocket(7));
    EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar, 7), 0);
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  x", parar, 7), 0);
    EXPECT_EQ(cliente.EnviaDadosSocket("disable y", parar, 7), 0);
    ASSERT_TRUE(fp.time.RunFor(5000));
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  y", parar, 7), 0);
    EXPECT_EQ(t.Linhas(), (LineList{"A RECEBER", "A NOK: NOK2", "A NOK: NOK3", "A NOK: NOK4"}));
    EXPECT_EQ(cliente.ErrosRecepcao(), 1);
}

// A server that never answers: each wait leaves its reply owed to its own socket, so the next
// request goes from a new one; the socket set up again at the fourth failure owes nothing.
// A request of another run is not sent on the socket.
TEST(ClienteServidorReset, OwedRepliesBelongToTheirSocketAndRun) {
    NoTempoVirtual t;
    auto& fp = t.fp;
    auto c = t.Cliente(300);
    auto& cliente = *c;
    std::atomic<bool> parar{false};
    ASSERT_TRUE(cliente.ConfiguraSocket(3));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar, 3), 0);
        EXPECT_EQ(fp.udp.Opens(), n);  // the n-th request from the n-th socket
    }
    EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar, 3), 0);
    EXPECT_EQ(fp.udp.Opens(), 5);  // the fourth request's, then the one set up again
    // An ended run's thread: nothing sent, no failure counted.
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  x", parar, 2), 0);
    EXPECT_EQ(fp.udp.Sent().size(), 4u);
    EXPECT_EQ(cliente.ErrosRecepcao(), 0);
    EXPECT_FALSE(cliente.FechaSocket(2));
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  x", parar, 3), 0);
    EXPECT_EQ(fp.udp.Sent().size(), 5u);
    EXPECT_EQ(fp.udp.Opens(), 5);  // the socket set up again owed nothing
    const std::vector<uint16_t> portas = fp.udp.SentFrom();
    EXPECT_EQ(std::set<uint16_t>(portas.begin(), portas.end()).size(), 5u);
    EXPECT_TRUE(cliente.FechaSocket(3));
    const LineList lines = t.Linhas();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A RECEBER"), 5);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A REINICIOU"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A ENVIAR"), 1);
}

}  // namespace
