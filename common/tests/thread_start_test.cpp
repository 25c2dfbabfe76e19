#include "common/thread_start.h"

#include <gtest/gtest.h>

#include <thread>

#include "testsupport/fakes.h"

namespace {

// A thread that, when resumed, looks from another thread whether its slot's lock is held.
class ProbeThread : public plat::Thread {
  public:
    explicit ProbeThread(std::mutex& lock, bool& held) : lock_(lock), held_(held) {}
    bool SetPriorityHighest() override { return true; }
    bool SetPriorityLowest() override { return true; }
    int32_t Resume() override {
        bool got = false;
        std::thread look([&] {
            got = lock_.try_lock();
            if (got) lock_.unlock();
        });
        look.join();
        held_ = !got;
        return 1;
    }
    bool WaitEnd(uint32_t) override { return true; }
    bool IsCurrent() const override { return false; }

  private:
    std::mutex& lock_;
    bool& held_;
};

class ProbeSync : public plat::Sync {
  public:
    ProbeSync(std::mutex& lock, bool& held) : lock_(lock), held_(held) {}
    std::shared_ptr<plat::Event> CreateEvent() override { return nullptr; }
    std::unique_ptr<plat::Thread> CreateSuspendedThread(std::function<void()>) override {
        return std::make_unique<ProbeThread>(lock_, held_);
    }

  private:
    std::mutex& lock_;
    bool& held_;
};

// A close takes the thread out of its slot under the same lock: the start-up must not use
// the thread once it let go of the lock.
TEST(IniciaThread, ResumesTheThreadWhileItsSlotIsLocked) {
    testsupport::FakePlatform fp;
    fp.drive.Write("C:\\qevlogx\\keep", "");
    qev::DayLog log("QevMaster", *fp.files, fp.clock);
    std::mutex lock;
    bool held = false;
    ProbeSync sync(lock, held);
    std::unique_ptr<plat::Thread> slot;
    const qev::TextosThread textos{"NAO CRIOU", -2, "PRIORIDADE", "RESUME", -3, "CRIADA"};
    EXPECT_EQ(qev::IniciaThread(
                  sync, log, lock, slot, [] {}, textos),
              1);
    EXPECT_TRUE(held);
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(fp.drive.LogLines("QevMaster", fp.clock.Now()), std::vector<std::string>{"CRIADA"});
}

// A start whose run ended meanwhile: the thread goes into no slot, never runs its body, and
// the start reports a creation that yielded no thread.
TEST(IniciaThread, AThreadRefusedItsSlotNeverRunsItsBody) {
    testsupport::FakePlatform fp;
    fp.UseVirtualTime();
    fp.drive.Write("C:\\qevlogx\\keep", "");
    qev::DayLog log("QevMaster", *fp.files, fp.clock);
    std::mutex lock;
    std::unique_ptr<plat::Thread> slot;
    std::atomic<bool> correu{false};
    const qev::TextosThread textos{"NAO CRIOU", -2, "PRIORIDADE", "RESUME", -3, "CRIADA"};
    EXPECT_EQ(qev::IniciaThread(
                  fp.sync, log, lock, slot, [&] { correu = true; }, textos, [] { return false; }),
              -2);
    EXPECT_EQ(slot, nullptr);
    ASSERT_TRUE(fp.time.RunFor(1000));  // it has ended: nothing of the time's still runs
    EXPECT_FALSE(correu.load());
    EXPECT_EQ(fp.drive.LogLines("QevMaster", fp.clock.Now()),
              std::vector<std::string>{"NAO CRIOU"});
}

class ThreadStartSteps : public ::testing::Test {
  protected:
    ThreadStartSteps() { fp.drive.Write("C:\\qevlogx\\keep", ""); }
    std::vector<std::string> Lines() { return fp.drive.LogLines("QevMaster", fp.clock.Now()); }

    testsupport::FakePlatform fp;
    qev::DayLog log{"QevMaster", *fp.files, fp.clock};
};

// The events come in order; the first one refused decides, and those before it stay.
TEST_F(ThreadStartSteps, EventsInOrderUpToTheFirstRefused) {
    for (int falha = -1; falha < 3; ++falha) {
        testsupport::FaultySync sync;  // counts its events from 0
        sync.fail_event_at = falha;
        std::shared_ptr<plat::Event> a, b, c;
        const int32_t r =
            qev::CriaEventos(sync, log, {{a, "ERRO A", -8}, {b, "ERRO B", -9}, {c, "ERRO C", -10}});
        const std::shared_ptr<plat::Event>* slots[] = {&a, &b, &c};
        EXPECT_EQ(r, falha < 0 ? 1 : -8 - falha) << falha;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(*slots[i] != nullptr, falha < 0 || i < falha) << falha << " " << i;
        }
    }
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ERRO A", "ERRO B", "ERRO C"}));
}

TEST_F(ThreadStartSteps, AThreadThatRunsIsLeftAlone) {
    std::mutex lock;
    std::unique_ptr<plat::Thread> slot;
    const qev::TextosCriaSeAusente textos{"FEITO", "ERRO", "JA EXISTE"};
    int chamadas = 0;
    EXPECT_EQ(qev::CriaSeAusente(
                  lock, slot, [&] { return ++chamadas, -3; }, log, textos),
              -3);
    slot = fp.sync.CreateSuspendedThread([] {});
    slot->Resume();
    EXPECT_EQ(qev::CriaSeAusente(
                  lock, slot, [&] { return ++chamadas, -3; }, log, textos),
              1);
    EXPECT_EQ(chamadas, 1);
    slot->WaitEnd(5000);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"ERRO", "JA EXISTE"}));
}

// A new run's thread starts its work only once the thread left by the run before has ended;
// a stop of the new run ends that wait.
TEST_F(ThreadStartSteps, ANewThreadWaitsForTheOneLeftBefore) {
    fp.UseVirtualTime();
    const std::shared_ptr<plat::Event> solta = fp.sync.CreateEvent();
    std::atomic<bool> antiga_acabou{false};
    auto antiga = fp.sync.CreateSuspendedThread([&] {
        solta->Wait(0xFFFFFFFF);
        antiga_acabou = true;
    });
    antiga->Resume();
    qev::ThreadsDeixadas deixadas;
    deixadas.Deixa(std::move(antiga));
    const qev::ThreadsDeixadas::Lista anteriores = deixadas.Anteriores();
    ASSERT_EQ(anteriores.size(), 1u);

    std::atomic<bool> parar{true};
    EXPECT_FALSE(qev::AguardaAnteriores(anteriores, parar));

    parar = false;
    std::atomic<int> viu{-1};  // what the new thread saw as it began its work
    auto nova = fp.sync.CreateSuspendedThread([&] {
        const bool todas = qev::AguardaAnteriores(anteriores, parar);
        viu = todas && antiga_acabou.load() ? 1 : 0;
    });
    nova->Resume();
    // However long the old thread takes.
    ASSERT_TRUE(fp.time.RunFor(60000));
    EXPECT_EQ(viu.load(), -1);
    solta->Set();
    ASSERT_TRUE(nova->WaitEnd(5000));
    EXPECT_EQ(viu.load(), 1);
    EXPECT_TRUE(deixadas.Anteriores().empty());  // ended threads are let go of
}

}  // namespace
