#pragma once
// What the driver fixtures of both builds share: the fake platform parts with the log folder in
// place, and reading back what the driver logged and sent to the host's window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Vormic.h"
#include "testsupport/fakes.h"

class VormicFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kHwnd = 0x00120034;

    VormicFixture() {
        fp.drive.Write("C:\\qevlogx\\keep", "");
        fp.UseVirtualTime();
    }

    std::vector<std::string> Lines() { return fp.drive.LogLines("Vormic", fp.clock.Now()); }
    size_t CountOf(const std::string& line) {
        return fp.drive.CountLogLine("Vormic", fp.clock.Now(), line);
    }
    bool Logged(const std::string& line) { return CountOf(line) > 0; }
    size_t Messages(uint32_t msg) {
        size_t n = 0;
        for (const auto& m : fp.window.Messages()) n += m.msg == msg;
        return n;
    }
    // The host answers every message of driver `d` with PostRecebido.
    template <class D>
    void PostRecebidoACadaMensagem(D driver) {
        fp.window.on_send = [driver](const testsupport::CaptureWindow::Message&) {
            driver().PostRecebido();
            return 0;
        };
    }
    // A module's acknowledgement of a command, this long after the command went out.
    struct AtrasoDoAck {
        const char* nome;
        uint32_t ms;
    };
    // The lParams of the 0xC058 messages (MM_RESPONDEU_ACK) of one module, from the n-th
    // message on: how its commands' acknowledgement waits ended.
    std::vector<int32_t> FinsDeAck(uint32_t wparam, size_t desde) {
        const auto msgs = fp.window.Messages();
        std::vector<int32_t> out;
        for (size_t i = desde; i < msgs.size(); ++i) {
            if (msgs[i].msg == MM_RESPONDEU_ACK && msgs[i].wparam == wparam) {
                out.push_back(msgs[i].lparam);
            }
        }
        return out;
    }
    // Runs the clock until `done` holds, and stops it there.
    template <class Done>
    bool WaitUntil(Done done, int timeout_ms = 5000) {
        return fp.time.RunUntil(done, timeout_ms);
    }
    // The host closes its driver `d` and opens it again from inside its window procedure, at
    // the first message `msg`; the open's result goes to `aberto`. Every message is answered
    // with PostRecebido.
    template <class D>
    void ReabreNaMensagem(D driver, uint32_t msg, int32_t modulos, std::atomic<int32_t>& aberto) {
        fp.window.on_send = [driver, msg, modulos,
                             &aberto](const testsupport::CaptureWindow::Message& m) {
            if (m.msg == msg && aberto.load() == 0) {
                EXPECT_EQ(driver().CloseDevice(), 1);
                aberto = driver().OpenDevice(modulos);
            }
            driver().PostRecebido();
            return 0;
        };
    }

    testsupport::FakePlatform fp;
};
