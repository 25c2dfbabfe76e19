#pragma once
// A driver library as a host program loads it, for tests through its exports: the library
// from the test program's folder, a real window of the host, and a device behind each USB
// master serial number, answering at the pace of a 9600-baud line.
//
// POSIX: dlopen of lib<Name>.so; a hostwin window; drive C: is a temporary folder
// (QEV_DRIVE_C) and each device a pseudo-terminal linked into a temporary by-id folder
// (QEV_SERIAL_BY_ID_DIR) as usb-FTDI_FT232R_USB_UART_<serial>-if00-port0, played by a thread.
// Windows: LoadLibrary of <Name>.dll; a real window; drive C: is the real one; each device
// lives in our ftd2xx.dll from the same folder, loaded before the driver so that both use one
// module. qev_library_test() in CMake puts these files beside the test program.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace testsupport {

// A message of the drivers' range (0xC000-0xC0FF) that the host's window got, sent or posted.
struct HostMessage {
    uint32_t msg, wparam;
    int32_t lparam;
};

// Given the bytes the driver wrote (as they came off the line, in any split), the bytes the
// device answers ("" for none).
using ByteResponder = std::function<std::string(const std::string& written)>;

// A request of n bytes takes about 1.04 ms a byte at 9600 baud; a device answers after it.
inline int LineDelayMs(size_t request_bytes) {
    return static_cast<int>(request_bytes * 1042 / 1000) + 5;
}

class LibraryHost {
  public:
    // Loads "<folder of the test>/lib<name>.so" or "<folder>\<name>.dll"; the day log is the
    // one of `log_word` ("" for `name`). nullptr, with a test failure, when that fails.
    static std::unique_ptr<LibraryHost> Create(const std::string& name,
                                               const std::string& log_word = "");
    virtual ~LibraryHost() = default;

    // The address of an export, or nullptr.
    virtual void* Export(const char* name) = 0;
    // Binds a typed pointer to the export of that name; a test failure when it is missing.
    template <class Fn>
    bool Bind(Fn& fn, const char* name) {
        // Through void(*)() so that any kind of address converts without a warning.
        fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(Export(name)));
        if (!fn) ExportMissing(name);
        return fn != nullptr;
    }

    // A converter with this serial number, its device played by `responder`. The responder
    // runs on a thread of the host (POSIX) or of the driver (Windows) and must outlive the
    // host, whose threads may call it until it is gone.
    virtual void Plug(const std::string& serial, ByteResponder responder) = 0;

    // The host's window, as the drivers' WindowHandle takes it.
    virtual uint32_t Window() = 0;
    // Delivers the window's messages until `done` holds or the time runs out.
    virtual bool PumpUntil(const std::function<bool()>& done, int timeout_ms) = 0;
    // The messages the window got so far, in order.
    virtual std::vector<HostMessage> Messages() = 0;
    // After each message but `except` the window procedure calls the export "PostRecebido",
    // as a host that is done with an event at once does.
    virtual void SetAutoPost(bool on, uint32_t except = 0xC016) = 0;

    // The day log of the host's word since the host was made ("C:\qevlogx\qevlog_<word>_
    // <ddmmyy>.txt", both days' files when the date changed meanwhile), as bytes.
    virtual std::string DayLog() = 0;
    // A local date and time as "yymmddhhnnss": such texts sort as their instants do, across a
    // change of day. LocalStamp takes an instant of std::time, StampOf the "hhnnssddmmyy" the
    // drivers send ("" when it is not 12 characters).
    static std::string LocalStamp(std::time_t t);
    static std::string StampOf(const std::string& hhnnssddmmyy);
    // Where a Windows path ("C:\a\b") is for this process: under the temporary drive on
    // POSIX, the path itself on Windows.
    virtual std::string Path(const std::string& windows_path) = 0;
    // The bytes of that file ("" when missing); writes one, making its folders. On Windows
    // the files written are removed again with the host.
    std::string ReadFile(const std::string& windows_path);
    bool WriteFile(const std::string& windows_path, const std::string& bytes);

    // Lets go of the library as a host would (dlclose, FreeLibrary).
    virtual void Unload() = 0;

    // Puts the device-console stand-in into the system folder as "devcon"; it appends its
    // arguments to a log beside itself, which DeviceConsoleLog returns. Needs
    // qev_library_test(... DEVICE_CONSOLE).
    virtual bool InstallDeviceConsole() = 0;
    virtual std::string DeviceConsoleLog() = 0;

  protected:
    static void ExportMissing(const char* name);
    static std::string LogFileName(const std::string& word, int day, int month, int year);
    std::vector<std::string> written_;  // Windows paths of the files WriteFile made
};

}  // namespace testsupport
