#pragma once
// The built library with a module that never answers: the failures escalate to a master
// reset. Each unanswered poll costs the link's 2 s, so an escalation takes about 12 s.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Vormic.h"
#include "testsupport/library_host.h"
#include "testsupport/scripted_module.h"

class VormicResetLibraryTest : public ::testing::Test {
  protected:
    static constexpr const char* kSerial = "10000001";
    static constexpr int kEscaladaMs = 40000;

    void SetUp() override {
        host = testsupport::LibraryHost::Create("Vormic");
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(host->Bind(WindowHandle_, "WindowHandle"));
        ASSERT_TRUE(host->Bind(OpenDevice_, "OpenDevice"));
        ASSERT_TRUE(host->Bind(CloseDevice_, "CloseDevice"));
        CloseDevice_();
        host->SetAutoPost(true);
        ASSERT_EQ(WindowHandle_(host->Window()), 1);
        modules.SetSilent(1, true);
        host->Plug(kSerial, [this](const std::string& bytes) { return modules.OnBytes(bytes); });
    }
    void TearDown() override {
        if (host && CloseDevice_) CloseDevice_();
        host.reset();
    }
    size_t LogCount(const std::string& text) {
        const std::string log = host->DayLog();
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
    bool WaitLog(const std::string& text, int timeout_ms) {
        return host->PumpUntil([&] { return LogCount(text) > 0; }, timeout_ms);
    }
    size_t Count(uint32_t msg, uint32_t wparam, int32_t lparam) {
        size_t n = 0;
        for (const auto& m : host->Messages()) {
            n += m.msg == msg && m.wparam == wparam && m.lparam == lparam;
        }
        return n;
    }

    testsupport::ScriptedModule modules;
    std::unique_ptr<testsupport::LibraryHost> host;
    decltype(&::WindowHandle) WindowHandle_ = nullptr;
    decltype(&::OpenDevice) OpenDevice_ = nullptr;
    decltype(&::CloseDevice) CloseDevice_ = nullptr;
};
