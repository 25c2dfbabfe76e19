// Test-only stand-ins for the lifecycle of the simulator build, enough to drive the command
// exports and the answer analysis on a fake link: the open marks the thread as running and
// sets the link up, and a command frame goes straight to the link.
#include <map>
#include <mutex>

#include "driver.h"

namespace vormicsim {

namespace {

struct EstadoMin {
    uint32_t hwnd = 0;
    bool thread = false;
    bool link = false;
};

std::mutex g_lock;
std::map<const Driver*, EstadoMin> g_estado;

EstadoMin& Estado(const Driver* d) {
    return g_estado[d];
}

}  // namespace

Driver::Driver(const plat::Platform& platform, const FabricaLigacao& fabrica)
    : P(platform), log("Vormic", *platform.files, *platform.clock) {
    link = fabrica(*this);
}

Driver::~Driver() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_estado.erase(this);
}

int32_t Driver::WindowHandle(uint32_t hwnd) {
    std::lock_guard<std::mutex> hold(g_lock);
    Estado(this).hwnd = hwnd;
    return 1;
}

int32_t Driver::PostRecebido() {
    return 1;
}

int32_t Driver::OpenDevice(int32_t) {
    const bool ok = link->ConfiguraSocket();
    std::lock_guard<std::mutex> hold(g_lock);
    Estado(this).thread = true;
    Estado(this).link = ok;
    return 1;
}

int32_t Driver::CloseDevice() {
    std::lock_guard<std::mutex> hold(g_lock);
    Estado(this).thread = false;
    Estado(this).link = false;
    return 1;
}

bool Driver::ThreadAtiva() {
    std::lock_guard<std::mutex> hold(g_lock);
    return Estado(this).thread;
}

int32_t Driver::EnviaComandoThread(const uint8_t* frame, size_t size, bool aguarda_ack) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        if (!Estado(this).link) return -2;
    }
    if (aguarda_ack) {
        espera_ack.AGUARDA_ACK.store(true);
        espera_ack.AGUARDA_ACK_CMD.store(true);
    }
    link->blEnviaDadosSocket(frame, size);
    return 1;
}

void Driver::EnviaEvento(uint32_t msg, uint32_t wparam, int32_t lparam) {
    uint32_t hwnd = 0;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        hwnd = Estado(this).hwnd;
    }
    P.window->Send(hwnd, msg, wparam, lparam);
}

}  // namespace vormicsim
