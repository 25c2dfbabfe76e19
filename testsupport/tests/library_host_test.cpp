// The library host with a driver of its own making: what a new driver's library test uses.
#include "testsupport/library_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#if defined(_WIN32)
#define PROBE_API __stdcall
#else
#define PROBE_API
#endif

namespace {

using testsupport::HostMessage;
using testsupport::LibraryHost;

TEST(LibraryHostTest, LoadsByNameAndPlaysTheDeviceOfASerialNumber) {
    auto host = LibraryHost::Create("HostProbe", "Probe");
    ASSERT_NE(host, nullptr);
    int32_t(PROBE_API * WindowHandle)(uint32_t) = nullptr;
    int32_t(PROBE_API * Posts)() = nullptr;
    int32_t(PROBE_API * Probe)(const char*, char*, int32_t) = nullptr;
    ASSERT_TRUE(host->Bind(WindowHandle, "WindowHandle"));
    ASSERT_TRUE(host->Bind(Posts, "Posts"));
    ASSERT_TRUE(host->Bind(Probe, "Probe"));
    EXPECT_EQ(host->Export("NoSuchExport"), nullptr);
    const int32_t posts_before = Posts();  // the library may stay loaded between tests

    // The device answers what it got, reversed, once the request has crossed the line.
    std::mutex mu;
    std::string written;
    host->Plug("10000001", [&](const std::string& bytes) {
        std::lock_guard<std::mutex> hold(mu);
        written += bytes;
        if (written.size() < 4) return std::string();
        return std::string(written.rbegin(), written.rend());
    });
    ASSERT_TRUE(host->WriteFile("C:\\ProgramData\\probe.ini", "[x]\r\n"));
    EXPECT_EQ(host->ReadFile("C:\\ProgramData\\probe.ini"), "[x]\r\n");
    EXPECT_EQ(host->ReadFile("C:\\ProgramData\\none.ini"), "");
    host->SetAutoPost(true);
    ASSERT_EQ(WindowHandle(host->Window()), 1);

    char answer[4] = {};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Probe("10000001", answer, 4), 4);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(std::string(answer, 4), "gnip");
    {
        std::lock_guard<std::mutex> hold(mu);
        EXPECT_EQ(written, "ping");
    }
    EXPECT_GE(elapsed, std::chrono::milliseconds(testsupport::LineDelayMs(4)));
    EXPECT_EQ(Probe("20000001", answer, 4), -1);  // no such converter

    const auto count = [&](uint32_t msg) {
        const auto all = host->Messages();
        return std::count_if(all.begin(), all.end(),
                             [&](const HostMessage& m) { return m.msg == msg; });
    };
    ASSERT_TRUE(host->PumpUntil([&] { return count(0xC016) == 1; }, 3000));
    const auto got = host->Messages();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].msg, 0xC020u);
    EXPECT_EQ(got[0].wparam, 4u);
    EXPECT_EQ(got[0].lparam, 1);  // the file written is where the driver looks
    EXPECT_EQ(got[1].msg, 0xC016u);
    EXPECT_EQ(got[1].wparam, 1011u);
    EXPECT_EQ(got[1].lparam, 0);
    EXPECT_EQ(Posts() - posts_before, 1);  // after 0xC020, not after the thread's end
    EXPECT_EQ(host->DayLog(), "probe 10000001\r\nprobe 20000001\r\n");
}

}  // namespace
