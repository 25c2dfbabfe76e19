#pragma once
// The built QevMaster library as a host loads it: its exports, a real window of the host,
// and a scripted slave behind each master (a pseudo-terminal on POSIX, our ftd2xx.dll on
// Windows), answering at the pace of a 9600-baud line.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "QevMaster.h"
#include "testsupport/scripted_slave.h"

namespace libtest {

struct Message {
    uint32_t msg, wparam;
    int32_t lparam;
};

constexpr const char* kVersionNames[] = {"VersaoDaMaster", "VersaoDaDLL", "VersaoDoDevice",
                                         "VersaoQevMaster", "VersaoDLL"};
constexpr const char* kSerial[5] = {"", "10000001", "20000001", "30000001", "40000001"};
// A request of n bytes takes about 1.04 ms a byte at 9600 baud; the slave answers after it.
inline int LineDelayMs(size_t request_bytes) {
    return static_cast<int>(request_bytes * 1042 / 1000) + 5;
}

class Host {
  public:
    static std::unique_ptr<Host> Create();  // nullptr with a test failure when it cannot load
    virtual ~Host() = default;

    // Puts a slave behind master m (1-4).
    virtual void Plug(int m, testsupport::ScriptedSlave& slave) = 0;
    virtual uint32_t Window() = 0;
    // Runs the window's messages until `done` holds or the time runs out.
    virtual bool PumpUntil(const std::function<bool()>& done, int timeout_ms) = 0;
    // The messages the window got so far (sent and posted).
    virtual std::vector<Message> Messages() = 0;
    // The driver's day log of today, as bytes.
    virtual std::string DayLog() = 0;
    // Lets go of the library as a host would (FreeLibrary, dlclose).
    virtual void Unload() = 0;
    // The window procedure calls PostRecebido after each event, as a host that is done
    // with an event at once does.
    virtual void SetAutoPost(bool on) = 0;
    // Puts the device-console stand-in into the system folder as "devcon"; it appends its
    // arguments to a log beside itself, which DeviceConsoleLog returns.
    virtual bool InstallDeviceConsole() = 0;
    virtual std::string DeviceConsoleLog() = 0;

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

  protected:
    // Binds every export through `lookup(name)` (dlsym, GetProcAddress).
    template <class Lookup>
    bool BindAll(Lookup lookup) {
        bool ok = true;
        const auto one = [&](auto& f, const char* name) {
            f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(
                reinterpret_cast<void (*)()>(lookup(name)));
            if (!f) ADD_FAILURE() << "no export " << name;
            ok = ok && f != nullptr;
        };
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
};

}  // namespace libtest
