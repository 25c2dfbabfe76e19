#pragma once
// Whole stories through the built library's exports: a real window, scripted slaves behind
// the masters and the reset server on its fixed port (so these tests never run in parallel
// with each other: they hold a lock on that port).
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "library_harness.h"
#include "testsupport/fakes.h"
#include "testsupport/reset_server_stub.h"
#include "testsupport/scripted_slave.h"

namespace e2e {

using libtest::Host;
using libtest::Message;
using testsupport::RequestFrame;
using testsupport::ResetServerStub;
using testsupport::ScriptedSlave;

// A request as the slave receives it (the two zero bytes after it are no part of it).
inline std::string Request(const std::string& code_and_fields) {
    const std::string f = RequestFrame(code_and_fields);
    return f.substr(0, f.size() - 2);
}

// The reset server's datagram for master m: the text and its NUL.
inline std::string ServerRequest(const char* verb, int m) {
    static const char* const pid[5] = {"", "1603", "1703", "1803", "1903"};
    return std::string(verb) + "*VID_0124*PID_" + pid[m] + std::string(1, '\0');
}

class E2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.listening()) << "UDP 127.0.0.1:1401 is taken by another program";
        host = Host::Create();
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override {
        if (host) host->CloseDevice();
    }

    void Open(int m, ScriptedSlave& slave) {
        host->Plug(m, slave);
        ASSERT_EQ(host->OpenDevice(m), 1);
    }
    void Start(int slaves) {
        ASSERT_EQ(host->WindowHandle(host->Window()), 1);
        ASSERT_EQ(host->SetNumSlaves(slaves), 1);
    }

    // The slaves outlive the host, whose threads play them until it is gone.
    ScriptedSlave& Slave(int n) {
        slaves_.push_back(std::make_unique<ScriptedSlave>(n));
        return *slaves_.back();
    }

    // The day log's lines without their time stamps.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const std::string log = host->DayLog();
        for (size_t at = 0; at < log.size();) {
            size_t end = log.find("\r\n", at);
            if (end == std::string::npos) end = log.size();
            const std::string line = log.substr(at, end - at);
            lines.push_back(line.size() > 13 ? line.substr(13) : line);  // "hh:mm:ss:mmm "
            at = end + 2;
        }
        return lines;
    }
    size_t LogCount(const std::string& line) {
        size_t n = 0;
        for (const auto& l : LogLines()) n += l == line;
        return n;
    }
    bool WaitLog(const std::string& line, size_t count, int timeout_ms) {
        return host->PumpUntil([&] { return LogCount(line) >= count; }, timeout_ms);
    }

    // The events the window got, without the posted end of the thread.
    std::vector<Message> Events() {
        std::vector<Message> out;
        for (const auto& m : host->Messages()) {
            if (m.msg != MM_EVENTO_THREAD_FINALIZADA) out.push_back(m);
        }
        return out;
    }
    size_t CountEvents(uint32_t msg) {
        size_t n = 0;
        for (const auto& m : Events()) n += m.msg == msg;
        return n;
    }
    bool WaitEvents(uint32_t msg, size_t count, int timeout_ms) {
        return host->PumpUntil([&] { return CountEvents(msg) >= count; }, timeout_ms);
    }
    // How many times the slave received exactly this request.
    static size_t Count(ScriptedSlave& slave, const std::string& request) {
        size_t n = 0;
        for (const auto& r : slave.Received()) n += r == request;
        return n;
    }
    bool WaitRequest(ScriptedSlave& slave, const std::string& request, int timeout_ms) {
        return host->PumpUntil([&] { return Count(slave, request) >= 1; }, timeout_ms);
    }

    ResetServerStub server;  // outlives the library's threads
    std::vector<std::unique_ptr<ScriptedSlave>> slaves_;
    std::unique_ptr<Host> host;
};

inline bool IsPoll(const std::string& item) {
    return item.size() > 3 && item.compare(1, 2, "01") == 0;
}

}  // namespace e2e

namespace libtest {
inline bool operator==(const Message& a, const Message& b) {
    return a.msg == b.msg && a.wparam == b.wparam && a.lparam == b.lparam;
}
inline std::ostream& operator<<(std::ostream& o, const Message& m) {
    return o << "{0x" << std::hex << m.msg << std::dec << ", " << m.wparam << ", " << m.lparam
             << "}";
}
}  // namespace libtest
