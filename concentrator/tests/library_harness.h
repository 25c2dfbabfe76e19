#pragma once
// The built QevMaster library as a host loads it (testsupport's LibraryHost): its exports as
// typed pointers, the host's window, and a scripted slave behind each master.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QevMaster.h"
#include "testsupport/library_host.h"
#include "testsupport/scripted_slave.h"

namespace libtest {

struct Message {
    uint32_t msg, wparam;
    int32_t lparam;
};

constexpr const char* kVersionNames[] = {"VersaoDaMaster", "VersaoDaDLL", "VersaoDoDevice",
                                         "VersaoQevMaster", "VersaoDLL"};
constexpr const char* kSerial[5] = {"", "10000001", "20000001", "30000001", "40000001"};

class Host {
  public:
    static std::unique_ptr<Host> Create() {  // nullptr with a test failure when it cannot load
        std::unique_ptr<Host> host(new Host);
        host->lib_ = testsupport::LibraryHost::Create("QevMaster");
        if (!host->lib_ || !host->BindAll()) return nullptr;
        return host;
    }

    // Puts a slave behind master m (1-4).
    void Plug(int m, testsupport::ScriptedSlave& slave) {
        lib_->Plug(kSerial[m], [&slave](const std::string& bytes) { return slave.OnBytes(bytes); });
    }
    uint32_t Window() { return lib_->Window(); }
    // Runs the window's messages until `done` holds or the time runs out.
    bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
        return lib_->PumpUntil(done, timeout_ms);
    }
    // The messages the window got so far (sent and posted).
    std::vector<Message> Messages() {
        std::vector<Message> out;
        for (const auto& m : lib_->Messages()) out.push_back({m.msg, m.wparam, m.lparam});
        return out;
    }
    // The driver's day log of today, as bytes.
    std::string DayLog() { return lib_->DayLog(); }
    // Lets go of the library as a host would (FreeLibrary, dlclose).
    void Unload() { lib_->Unload(); }
    // The window procedure calls PostRecebido after each event, as a host that is done
    // with an event at once does.
    void SetAutoPost(bool on) { lib_->SetAutoPost(on, MM_EVENTO_THREAD_FINALIZADA); }
    // Puts the device-console stand-in into the system folder as "devcon"; it appends its
    // arguments to a log beside itself, which DeviceConsoleLog returns.
    bool InstallDeviceConsole() { return lib_->InstallDeviceConsole(); }
    std::string DeviceConsoleLog() { return lib_->DeviceConsoleLog(); }

    decltype(&::WindowHandle) WindowHandle = nullptr;
    decltype(&::PostRecebido) PostRecebido = nullptr;
    decltype(&::OpenDevice) OpenDevice = nullptr;
    decltype(&::SetNumSlaves) SetNumSlaves = nullptr;
    decltype(&::CloseDevice) CloseDevice = nullptr;
    decltype(&::VersaoDLL) Versions[5] = {};
    decltype(&::ConfiguraSlave) ConfiguraSlave = nullptr;
    decltype(&::AutorizacaAbastecimento) AutorizacaAbastecimento = nullptr;
    decltype(&::TrocaPreco) TrocaPreco = nullptr;
    decltype(&::SolicitaTotalizador) SolicitaTotalizador = nullptr;
    decltype(&::SolicitaPrecoPorLitro) SolicitaPrecoPorLitro = nullptr;
    decltype(&::ConfigConcentradorQev) ConfigConcentradorQev = nullptr;
    decltype(&::ObtemStatusBomba) ObtemStatusBomba = nullptr;

  private:
    Host() = default;
    bool BindAll() {
        bool ok = true;
        const auto one = [&](auto& f, const char* name) { ok = lib_->Bind(f, name) && ok; };
        one(WindowHandle, "WindowHandle");
        one(PostRecebido, "PostRecebido");
        one(OpenDevice, "OpenDevice");
        one(SetNumSlaves, "SetNumSlaves");
        one(CloseDevice, "CloseDevice");
        for (int i = 0; i < 5; ++i) one(Versions[i], kVersionNames[i]);
        one(ConfiguraSlave, "ConfiguraSlave");
        one(AutorizacaAbastecimento, "AutorizacaAbastecimento");
        one(TrocaPreco, "TrocaPreco");
        one(SolicitaTotalizador, "SolicitaTotalizador");
        one(SolicitaPrecoPorLitro, "SolicitaPrecoPorLitro");
        one(ConfigConcentradorQev, "ConfigConcentradorQev");
        one(ObtemStatusBomba, "ObtemStatusBomba");
        return ok;
    }

    std::unique_ptr<testsupport::LibraryHost> lib_;
};

}  // namespace libtest
