/*
 * Tests LigacaoHost against a window that records its messages. It checks the start state each
 * constructor gives and how PostRecebido frees polling and stamps its tick. It also checks that
 * EnviaEvento holds polling while a run's thread sends, and how AguardaPostRecebido ends.
 */
#include "common/host_link.h"

#include <gtest/gtest.h>

#include <thread>

#include "common/execucao.h"
#include "testsupport/fakes.h"

namespace {

TEST(LigacaoHost, EachDriversStartAndPostRecebido) {
    testsupport::CaptureWindow window;
    qev::LigacaoHost concentrador(window);
    EXPECT_TRUE(concentrador.JanelaInvalida());  // -1 until WindowHandle
    concentrador.PostRecebido();
    EXPECT_TRUE(concentrador.PollingLiberado());
    EXPECT_EQ(concentrador.TICK_POST_RECEBIDO(), 0u);  // no clock, no stamp

    uint32_t agora = 4321;
    // Built with a window of 0 and a tick source, so PostRecebido here records the tick 4321.
    qev::LigacaoHost modulos(window, {0, [&] { return agora; }});
    EXPECT_FALSE(modulos.JanelaInvalida());  // 0: no window yet, still not -1
    EXPECT_EQ(modulos.Janela(), 0u);
    modulos.LiberaPolling();  // the thread's start stamps nothing
    EXPECT_EQ(modulos.TICK_POST_RECEBIDO(), 0u);
    modulos.SuspendePolling();
    modulos.PostRecebido();
    EXPECT_TRUE(modulos.PollingLiberado());
    EXPECT_EQ(modulos.TICK_POST_RECEBIDO(), 4321u);
}

TEST(LigacaoHost, AnEventHoldsPollingBeforeItIsSentAndWaitedFor) {
    testsupport::CaptureWindow window;
    qev::LigacaoHost host(window);
    host.WindowHandle(77);
    host.PostRecebido();
    bool liberado = true, em_envio = false;
    // Sampled from inside the send, while the event is still being delivered.
    window.on_send = [&](const testsupport::CaptureWindow::Message&) {
        liberado = host.PollingLiberado();
        em_envio = host.EmEnvio();
        return 0;
    };
    {
        // A run's thread in a message is what a close finds there.
        const qev::Execucao run(1);
        const qev::AssumeExecucao vez(&run);
        host.EnviaEvento(0xC055, 100, 0);
    }
    EXPECT_FALSE(liberado);
    EXPECT_TRUE(em_envio);
    EXPECT_FALSE(host.EmEnvio());
    // A host's own thread (an answer from a cache) is not.
    host.EnviaEvento(0xC040, 111, 5);
    EXPECT_FALSE(em_envio);
    host.Posta(0xC016, 1011, 0);
    const auto m = window.Messages();
    // Two sends and one post: only Posta's message is posted, and the first went to the handle 77
    // given by WindowHandle.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].hwnd, 77u);
    EXPECT_FALSE(m[0].posted);
    EXPECT_TRUE(m[2].posted);
}

TEST(LigacaoHost, AWaitForPostRecebidoEndsOnItOrOnAStop) {
    testsupport::CaptureWindow window;
    qev::LigacaoHost host(window);
    std::atomic<bool> parar{false};
    // PostRecebido from another thread is what ends this wait.
    std::thread host_thread([&] { host.PostRecebido(); });
    host.AguardaPostRecebido(parar);
    host_thread.join();
    EXPECT_TRUE(host.PollingLiberado());

    host.SuspendePolling();
    // Interrompe ends the wait without a PostRecebido, so polling stays suspended.
    std::thread close_thread([&] { host.Interrompe(parar); });
    host.AguardaPostRecebido(parar);
    close_thread.join();
    EXPECT_FALSE(host.PollingLiberado());
}

}  // namespace
