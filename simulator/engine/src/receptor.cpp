// The receiver thread (ThreadSimuladorBomba) and its life: started once the endpoint is
// open, stopped before the endpoint closes and before the data is saved.
#include "simulator/simulador.h"

namespace sim {

// ThreadSimuladorBomba: waits for datagrams and hands each to TrataDatagrama.
void Simulador::Execute() {
    int falhas = 0;
    while (!terminar_.load()) {
        // The wait is also bounded, so that a lost wake-up datagram cannot keep the close
        // waiting for ever.
        const plat::UdpSocket::Received r = server_.ReceiveData(BufferRx_, sizeof BufferRx_, 500);
        if (terminar_.load()) break;
        if (r.kind == plat::UdpSocket::Received::Timeout) continue;
        if (r.kind == plat::UdpSocket::Received::Error) {
            // A socket that keeps failing: wait for the close instead of spinning.
            if (++falhas >= 100) {
                std::unique_lock<std::mutex> lock(muTratados_);
                cvTratados_.wait(lock, [&] { return terminar_.load(); });
            }
            continue;
        }
        falhas = 0;
        if (r.size == 0 && !r.truncated) continue;
        TrataDatagrama(BufferRx_, r.size, r.truncated,
                       [this](const uint8_t* p, size_t n) { return server_.SendData(p, n); });
    }
}

bool Simulador::Inicia() {
    if (!server_.Open(portaPedida_)) return false;
    IniciaDadosSlaves(true);
    terminar_.store(false);
    thread_ = std::thread(&Simulador::Execute, this);
    return true;
}

void Simulador::ParaReceptor() {
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(muTratados_);
            terminar_.store(true);
        }
        cvTratados_.notify_all();
        server_.Acorda();
        thread_.join();
    }
    server_.Close();
}

void Simulador::Fecha() {
    // The receiver is stopped and joined before the data is saved.
    ParaReceptor();
    SalvaDadosBombas();
}

Simulador::~Simulador() {
    ParaReceptor();
}

}  // namespace sim
