#include "common/reset_server.h"

#include <gtest/gtest.h>

#include <memory>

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
    fp.udp.QueueReply({"OK"});                                   // it comes now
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
// still gets its own reply, and only the first counts as a receive failure.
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
    EXPECT_EQ(cliente.RespostasDevidas(), 0u);
}

// A server that never answers: each wait leaves one reply owed; the socket set up again at
// the fourth failure owes nothing. A request of another run is not sent on the socket.
TEST(ClienteServidorReset, OwedRepliesBelongToTheirSocketAndRun) {
    NoTempoVirtual t;
    auto& fp = t.fp;
    auto c = t.Cliente(300);
    auto& cliente = *c;
    std::atomic<bool> parar{false};
    ASSERT_TRUE(cliente.ConfiguraSocket(3));
    for (uint32_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar, 3), 0);
        EXPECT_EQ(cliente.RespostasDevidas(), n);
    }
    EXPECT_EQ(cliente.EnviaDadosSocket("disable x", parar, 3), 0);
    EXPECT_EQ(cliente.RespostasDevidas(), 0u);
    EXPECT_EQ(fp.udp.Opens(), 2);
    // An ended run's thread: nothing sent, no failure counted.
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  x", parar, 2), 0);
    EXPECT_EQ(fp.udp.Sent().size(), 4u);
    EXPECT_EQ(cliente.ErrosRecepcao(), 0);
    EXPECT_FALSE(cliente.FechaSocket(2));
    EXPECT_EQ(cliente.EnviaDadosSocket("enable  x", parar, 3), 0);
    EXPECT_EQ(fp.udp.Sent().size(), 5u);
    EXPECT_TRUE(cliente.FechaSocket(3));
    const LineList lines = t.Linhas();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A RECEBER"), 5);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A REINICIOU"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "A ENVIAR"), 1);
}

}  // namespace
