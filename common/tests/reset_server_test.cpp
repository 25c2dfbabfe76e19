#include "common/reset_server.h"

#include <gtest/gtest.h>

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

// A reply that comes after its request's wait ran out is not taken for the next request's.
TEST(ClienteServidorReset, ALateReplyIsNotTakenForTheNextOne) {
    testsupport::FakePlatform fp;
    fp.drive.Write("C:\\qevlogx\\keep", "");
    qev::DayLog log("QevMaster", *fp.files, fp.clock);
    const qev::TextosServidorReset textos{"A ABRIR", "A CRIAR",   "A BIND",      "A ENVIAR",
                                          "A NOK: ", "A RECEBER", "A REINICIOU", "A NAO"};
    fp.UseVirtualTime();
    fp.udp.silent_waits = true;
    qev::ClienteServidorReset cliente(log, fp.udp, fp.clock, fp.sync, textos, 200);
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
    EXPECT_EQ(fp.drive.LogLines("QevMaster", fp.clock.Now()),
              (LineList{"A RECEBER", "A NOK: NOK"}));
}

}  // namespace
