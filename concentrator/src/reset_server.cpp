// The link to the reset server on 127.0.0.1:1401.
#include "driver.h"

namespace qev {

bool Driver::ConfiguraSocket() {
    std::lock_guard<std::mutex> hold(socket_lock);
    // A repeated set-up replaces the socket set up before.
    if (socket) {
        socket.reset();
        P.udp->Cleanup();
    }
    if (!P.udp->Startup()) {
        Log("ConfiguraSocket - ERRO AO ABRIR CONEX\xC3O COM O WINDOWS");
        return false;
    }
    auto s = P.udp->Open();
    if (!s) {
        Log("ConfiguraSocket - ERRO AO CRIAR SOCKET");
        P.udp->Cleanup();
        return false;
    }
    if (!s->Bind(0)) {
        Log("ConfiguraSocket - ERRO AO FAZER O BIND");
        s.reset();
        P.udp->Cleanup();
        return false;
    }
    socket = std::move(s);
    return true;
}

void Driver::FechaSocket() {
    std::lock_guard<std::mutex> hold(socket_lock);
    if (!socket) return;
    socket.reset();
    P.udp->Cleanup();
}

}  // namespace qev
