// The hand-over of the host's commands to the polling thread: the pause after a frame, and the
// host's answer for a frame whose acknowledgement cannot come.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "driver_fixture.h"

namespace {

class HandOverTest : public VormicTest {
  protected:
    void SetUp() override {
        // The host answers every event at once, so polling goes on.
        fp.window.on_send = [this](const testsupport::CaptureWindow::Message&) {
            D().PostRecebido();
            return 0;
        };
        L().ao_escrever = [this](const FakeLink::Escrita& e) {
            {
                std::lock_guard<std::mutex> hold(mu);
                escritas.push_back({e.comando, fp.clock.MonotonicMs()});
            }
            // A host command handed over while the polling thread is busy with its poll.
            if (!e.comando && no_proximo_poll) {
                auto f = std::move(no_proximo_poll);
                no_proximo_poll = nullptr;
                f();
            }
        };
        D().WindowHandle(kHwnd);
    }
    struct Escrita {
        bool comando;
        uint64_t quando;  // on the driver's clock
    };
    std::vector<Escrita> Escritas() {
        std::lock_guard<std::mutex> hold(mu);
        return escritas;
    }
    std::vector<testsupport::CaptureWindow::Message> Acks() {
        std::vector<testsupport::CaptureWindow::Message> out;
        for (const auto& m : fp.window.Messages()) {
            if (m.msg == MM_RESPONDEU_ACK) out.push_back(m);
        }
        return out;
    }

    std::mutex mu;
    std::vector<Escrita> escritas;
    std::function<void()> no_proximo_poll;  // the polling thread's once set before the open
};

// A frame handed over while the thread polled goes out after the poll; the pause after it
// still lasts 300 ms, so the next poll follows exactly then.
TEST_F(HandOverTest, TheFrameOfABusyHandOverIsFollowedByThePause) {
    no_proximo_poll = [this] { EXPECT_EQ(D().TravaBomba(1, 1, 1), 1); };
    ASSERT_EQ(D().OpenDevice(1), 1);
    // The fixture's own record of the writes, with their times, is what is waited for.
    ASSERT_TRUE(WaitUntil([&] {
        const auto e = Escritas();
        for (size_t i = 0; i + 1 < e.size(); ++i) {
            if (e[i].comando) return true;
        }
        return false;
    }));
    const auto e = Escritas();
    size_t i = 0;
    while (!e[i].comando) ++i;
    ASSERT_LT(i + 1, e.size());
    EXPECT_FALSE(e[i + 1].comando);
    EXPECT_EQ(e[i + 1].quando - e[i].quando, 300u);
}

// A command awaiting its acknowledgement whose frame cannot be written is answered 0xC058 with
// lParam 7 for its module.
TEST_F(HandOverTest, ACommandWhoseAcknowledgementCannotComeIsAnswered) {
    ASSERT_EQ(D().OpenDevice(2), 1);
    ASSERT_TRUE(WaitPolls(1));
    L().comandos_falham = true;
    EXPECT_EQ(D().ConfiguraJex(1, 2, 1, 10), 1);
    // The line follows the message.
    ASSERT_TRUE(WaitUntil([&] { return Logged("*** ERRO_AO_EXECUTAR_CMD       JEX_BO_BI 100"); }));
    ASSERT_EQ(Acks().size(), 1u);
    EXPECT_EQ(Acks()[0].wparam, 100u);
    EXPECT_EQ(Acks()[0].lparam, 7);
    EXPECT_FALSE(D().espera_ack.AGUARDA_ACK());
}

// An open whose polling thread could not start leaves nothing open: the close closes its
// master, and the next open works.
TEST_F(HandOverTest, AFailedStartIsClosedByTheClose) {
    D().WindowHandle(0xFFFFFFFFu);
    EXPECT_EQ(D().OpenDevice(1), -9);
    EXPECT_TRUE(L().MasterAberto());
    EXPECT_EQ(D().CloseDevice(), 1);
    EXPECT_FALSE(L().MasterAberto());
    D().WindowHandle(kHwnd);
    EXPECT_EQ(D().OpenDevice(1), 1);
    EXPECT_TRUE(WaitPolls(1));
}

// A host that closes and opens again from inside its window procedure (at 0xC055) gets its
// open: the new polling thread starts once the old one has left the procedure.
TEST_F(HandOverTest, ACloseAndOpenFromTheWindowProcedure) {
    std::atomic<int32_t> aberto{0};
    ReabreNaMensagem([this]() -> vormic::Driver& { return D(); }, MM_EVENTO_FALHA_COM_JEX, 1,
                     aberto);
    L().Responde(1, FakeLink::Resposta::Nenhuma);
    ASSERT_EQ(D().OpenDevice(1), 1);
    ASSERT_TRUE(WaitUntil([&] { return aberto.load() != 0; }, 10000));
    EXPECT_EQ(aberto.load(), 1);
    EXPECT_FALSE(Logged("OpenDevice      - ERRO_THREADS_ANTERIORES_AINDA_ATIVAS"));
    // The new run polls once the old thread has ended.
    L().Responde(1, FakeLink::Resposta::Aceita);
    ASSERT_TRUE(WaitUntil([&] { return CountOf("ThreadMain      - THREAD_INICIADA") == 2; }));
    const size_t polls = L().Polls().size();
    EXPECT_TRUE(WaitPolls(polls + 2));
    EXPECT_EQ(CountOf("ThreadMain      - THREAD_FINALIZADA"), 1u);
    EXPECT_LT(IndexOf("ThreadMain      - THREAD_FINALIZADA"),
              IndexOf("ThreadMain      - THREAD_INICIADA", 1));
}

}  // namespace
