// The built library through its exports: a real window handle, a master on a pseudo-terminal.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QevMaster.h"
#include "hostwin.h"

namespace {

namespace fs = std::filesystem;

// The library handle and its exports as raw function pointers, bound one at a time in SetUp.
struct Exports {
    void* lib = nullptr;
    decltype(&::WindowHandle) WindowHandle;
    decltype(&::OpenDevice) OpenDevice;
    decltype(&::SetNumSlaves) SetNumSlaves;
    decltype(&::CloseDevice) CloseDevice;
    decltype(&::PostRecebido) PostRecebido;
    decltype(&::VersaoDLL) versions[5];
};

// A failing ASSERT here returns only from this helper, so SetUp goes on after it; the name is
// streamed into the failure message.
template <typename F>
void Bind(void* lib, const char* name, F& f) {
    f = reinterpret_cast<F>(dlsym(lib, name));
    ASSERT_NE(f, nullptr) << name;
}

class LibraryTest : public ::testing::Test {
protected:
    // The root depends only on the process id, so every test in this process reuses the same
    // folder, which TearDown removes.
    void SetUp() override {
        root = fs::temp_directory_path() / ("qevlib-" + std::to_string(getpid()));
        fs::create_directories(root / "drive_c" / "qevlogx");
        fs::create_directories(root / "by-id");
        setenv("QEV_DRIVE_C", (root / "drive_c").c_str(), 1);
        setenv("QEV_SERIAL_BY_ID_DIR", (root / "by-id").c_str(), 1);

        // Master 1 is the slave side of a pseudo-terminal, named as the kernel names it.
        pty = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(pty, 0);
        ASSERT_EQ(grantpt(pty), 0);
        ASSERT_EQ(unlockpt(pty), 0);
        // Only master 1 gets a link, so OpenDevice(2) has no converter to find.
        fs::create_symlink(ptsname(pty), root / "by-id" / "usb-FTDI_FT232R_USB_UART_10000001-if00-port0");

        x.lib = dlopen(QEVMASTER_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(x.lib, nullptr) << dlerror();
        Bind(x.lib, "WindowHandle", x.WindowHandle);
        Bind(x.lib, "OpenDevice", x.OpenDevice);
        Bind(x.lib, "SetNumSlaves", x.SetNumSlaves);
        Bind(x.lib, "CloseDevice", x.CloseDevice);
        Bind(x.lib, "PostRecebido", x.PostRecebido);
        const char* names[] = {"VersaoDaMaster", "VersaoDaDLL", "VersaoDoDevice", "VersaoQevMaster",
                               "VersaoDLL"};
        for (int i = 0; i < 5; ++i) Bind(x.lib, names[i], x.versions[i]);

        // Messages reach Proc only while HostWindowPump runs on this thread.
        hwnd = HostWindowCreate(&LibraryTest::Proc, this);
    }
    // The library handle is not closed here.
    void TearDown() override {
        HostWindowDestroy(hwnd);
        if (pty >= 0) close(pty);
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Counts only the thread-ended message that carries wparam 1011 and lparam 0; every other
    // message is ignored.
    static int32_t Proc(uint32_t, uint32_t msg, uint32_t wparam, int32_t lparam, void* ctx) {
        auto* self = static_cast<LibraryTest*>(ctx);
        if (msg == MM_EVENTO_THREAD_FINALIZADA && wparam == 1011 && lparam == 0) {
            ++self->finalizadas;
        }
        return 0;
    }
    // Pumps posted messages until the thread-ended message came, up to the deadline.
    bool PumpUntilEnded(int timeout_ms) {
        // Each pump may wait for the whole remaining time, and the loop returns false once the
        // deadline passes with no thread-ended message.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (finalizadas == 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            HostWindowPump(hwnd, static_cast<int>(left.count()));
        }
        return true;
    }
    std::string Log() {
        std::string all;
        for (const auto& e : fs::directory_iterator(root / "drive_c" / "qevlogx")) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }

    fs::path root;
    int pty = -1;
    Exports x;
    uint32_t hwnd = 0;
    // Atomic because Proc increments it while PumpUntilEnded reads it.
    std::atomic<int> finalizadas{0};
};

// All five version exports must report the same number, both before the device is opened and after
// it is closed.
TEST_F(LibraryTest, OpenRunAndCloseThroughTheExports) {
    for (auto* v : x.versions) EXPECT_EQ(v(), 1405);

    EXPECT_EQ(x.OpenDevice(1), 1);
    EXPECT_EQ(x.OpenDevice(2), -1);  // no such converter
    EXPECT_EQ(x.WindowHandle(hwnd), 1);
    EXPECT_EQ(x.SetNumSlaves(1), 1);
    EXPECT_EQ(x.PostRecebido(), 1);
    EXPECT_EQ(x.CloseDevice(), 1);
    // The thread-ended message comes only after CloseDevice and is delivered by pumping.
    EXPECT_TRUE(PumpUntilEnded(2000));

    const std::string log = Log();
    for (const char* line : {" OPEN QEVMASTER 1\r\n", " ThreadMain - THREAD INICIADA\r\n",
                             " ThreadMain - THREAD FINALIZADA\r\n",
                             " CloseDevice - FECHANDO QEVMASTER 1\r\n",
                             " ------- FIM LOG QEVMASTER.DLL --------------\r\n"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    for (auto* v : x.versions) EXPECT_EQ(v(), 1405);
}

// dlclose returning 0 does not by itself unload the library; the RTLD_NOLOAD lookup below shows it
// is still mapped while its threads run.
TEST_F(LibraryTest, UnloadingWithThreadsRunningDoesNotCrash) {
    EXPECT_EQ(x.OpenDevice(1), 1);
    EXPECT_EQ(x.WindowHandle(hwnd), 1);
    EXPECT_EQ(x.SetNumSlaves(1), 1);
    EXPECT_EQ(dlclose(x.lib), 0);
    // The threads go on with the library kept in place; the process then ends with them.
    void* again = dlopen(QEVMASTER_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(again, nullptr);
    auto close_device = reinterpret_cast<decltype(&::CloseDevice)>(dlsym(again, "CloseDevice"));
    // The pointer comes from the handle that is still loaded, so the threads can still be stopped.
    EXPECT_EQ(close_device(), 1);
    EXPECT_TRUE(PumpUntilEnded(2000));
    dlclose(again);
}

// The threadsafe style runs the statement in a fresh child process; the test passes only if
// exit(0) with the library's threads still running ends with code 0.
TEST_F(LibraryTest, ProcessEndsCleanlyWithThreadsRunning) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            x.OpenDevice(1);
            x.WindowHandle(hwnd);
            x.SetNumSlaves(1);
            dlclose(x.lib);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
