#pragma once
// The built Vormic library through its exports: a host's window, and the modules behind the
// master with serial number 10000001 (the simulator build's tests reach them through UDP).
// Each test starts from a closed driver, since the library may stay loaded between tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "Vormic.h"
#include "testsupport/library_host.h"
#include "testsupport/scripted_module.h"

class VormicLibraryFixture : public ::testing::Test {
  protected:
    static constexpr const char* kSerial = "10000001";

    void SetUp() override {
        host = testsupport::LibraryHost::Create("Vormic");
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(host->Bind(WindowHandle_, "WindowHandle"));
        ASSERT_TRUE(host->Bind(PostRecebido_, "PostRecebido"));
        ASSERT_TRUE(host->Bind(OpenDevice_, "OpenDevice"));
        ASSERT_TRUE(host->Bind(CloseDevice_, "CloseDevice"));
        CloseDevice_();
        host->SetAutoPost(true);
        ASSERT_EQ(WindowHandle_(host->Window()), 1);
    }
    void TearDown() override {
        if (host && CloseDevice_) CloseDevice_();
        host.reset();
    }
    // The modules answer what the driver writes to the master.
    void Plug() {
        host->Plug(kSerial, [this](const std::string& bytes) { return modules.OnBytes(bytes); });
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
    size_t Count(uint32_t msg) {
        size_t n = 0;
        for (const auto& m : host->Messages()) n += m.msg == msg;
        return n;
    }
    size_t Count(uint32_t msg, uint32_t wparam, int32_t lparam) {
        size_t n = 0;
        for (const auto& m : host->Messages()) {
            n += m.msg == msg && m.wparam == wparam && m.lparam == lparam;
        }
        return n;
    }
    bool WaitFor(uint32_t msg, int timeout_ms = 10000) {
        return host->PumpUntil([&] { return Count(msg) > 0; }, timeout_ms);
    }

    // The modules outlive the host, whose threads play them until it is gone.
    testsupport::ScriptedModule modules;
    std::unique_ptr<testsupport::LibraryHost> host;
    decltype(&::WindowHandle) WindowHandle_ = nullptr;
    decltype(&::PostRecebido) PostRecebido_ = nullptr;
    decltype(&::OpenDevice) OpenDevice_ = nullptr;
    decltype(&::CloseDevice) CloseDevice_ = nullptr;
};
