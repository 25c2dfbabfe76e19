// Benchmark of the pump simulator as its users run it: four slaves of 16 pumps in mode A with
// nozzle 1 of every pump lifted (64 nozzles fuelling), the windows showing, and a client on
// 127.0.0.1 that polls every slave every 100 ms and acknowledges each answer. It prints the
// simulator's CPU share and the poll round trip next to that of a bare UDP echo server that
// answers the same sizes, measured in the same run.
//
//   simulator_bench [--segundos N] [--aquecimento N] [--monitor]
//
// The simulator and the echo server run as child processes of this program (the same file,
// started with "simulador" and "eco"); the simulator needs a display (scripts/bench-simulador.sh
// starts a headless X server for it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "frm_main.h"
#include "frm_slave.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "programa_teste.h"

namespace {

using Relogio = std::chrono::steady_clock;

// Closed-loop exchanges after the measured window, for the round trip.
constexpr int kCiclosRoundTrip = 50000;
// How long the simulator stays up after its window: enough for those exchanges.
constexpr double kSegundosRoundTrip = 10;

// The driver's poll of a slave (request 01 with the date and time).
std::string Poll(int slave) {
    return ferramentas::Quadro(std::string(1, static_cast<char>('1' + slave)) + "01140509030225");
}

// The simulator: the windows of the program, driven in-process up to 64 fuelling nozzles.
// Prints "porta N" once it listens, and "cpu S parede S abastecendo K" after the run.
int Simulador(int argc, char** argv, double aquecimento, double segundos, bool monitor) {
    QApplication app(argc, argv);
    ferramentas::Programa programa;
    if (!programa.Inicia()) return 1;
    ui::TFrmMain& frm = programa.Frm();
    if (monitor) frm.EdtFechaLogClick();

    // Each slave on with 16 pumps in mode A (request 09 as the driver sends it), then
    // nozzle 1 of every pump lifted; the client's polls and the main timer do the rest.
    for (int s = 0; s < 4; ++s) {
        frm.BtnLigarSlaveClick(s);
        const std::string configura =
            ferramentas::Quadro(std::string(1, static_cast<char>('1' + s)) + "09" +
                                static_cast<char>('0' + 16) + "\xA1");
        frm.Motor().TrataDatagrama(reinterpret_cast<const uint8_t*>(configura.data()),
                                   configura.size(), false,
                                   [](const uint8_t*, size_t) { return true; });
        frm.Processa();
        for (int p = 1; p <= 16; ++p) frm.FrmSlave(s).BtnLigaBoClick(p, 1);
    }
    std::printf("porta %u\n", static_cast<unsigned>(frm.Motor().Porta()));
    std::fflush(stdout);

    std::clock_t cpu0 = 0;
    Relogio::time_point t0;
    QTimer::singleShot(static_cast<int>(aquecimento * 1000), [&] {
        cpu0 = std::clock();
        t0 = Relogio::now();
    });
    double cpu = 0, parede = 0;
    int abastecendo = 0;
    QTimer::singleShot(static_cast<int>((aquecimento + segundos) * 1000), [&] {
        cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
        parede = std::chrono::duration<double>(Relogio::now() - t0).count();
        const sim::DadosSimulador d = frm.Motor().Dados();
        for (const sim::DadosSlave& s : d.Slaves)
            for (const sim::DadosBomba& b : s.Bombas) abastecendo += b.Estado == sim::kAbastecendo;
    });
    QTimer::singleShot(static_cast<int>((aquecimento + segundos + kSegundosRoundTrip) * 1000), [&] {
        std::printf("cpu %.4f parede %.4f abastecendo %d\n", cpu, parede, abastecendo);
        std::fflush(stdout);
        // Out of the loop at once, without the close of the windows.
        QCoreApplication::exit(0);
    });
    app.exec();
    return 0;
}

// A bare UDP echo server: each datagram is answered at once with as many bytes as its first
// two bytes ask for (the size of the simulator's answer to the same request).
int Eco() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof local;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return 1;
    std::printf("porta %u\n", static_cast<unsigned>(ntohs(local.sin_port)));
    std::fflush(stdout);
    uint8_t buf[4096] = {};
    for (;;) {
        sockaddr_in par{};
        socklen_t lp = sizeof par;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&par), &lp);
        if (n < 2) continue;
        const size_t resposta = std::min<size_t>(sizeof buf, (size_t{buf[0]} << 8) | buf[1]);
        sendto(fd, buf, resposta, 0, reinterpret_cast<sockaddr*>(&par), lp);
    }
}

// Starts this program in a role and reads its port.
bool Inicia(QProcess& p, const QStringList& args, uint16_t& porta) {
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), args);
    if (!p.waitForStarted(10000)) return false;
    while (p.waitForReadyRead(30000) || p.canReadLine()) {
        if (!p.canReadLine()) continue;
        const QByteArray linha = p.readLine().trimmed();
        if (linha.startsWith("porta ")) {
            porta = static_cast<uint16_t>(linha.mid(6).toUInt());
            return porta != 0;
        }
    }
    return false;
}

struct Amostras {
    std::vector<double> us;
    double Percentil(double q) {
        if (us.empty()) return 0;
        std::sort(us.begin(), us.end());
        return us[static_cast<size_t>(q * static_cast<double>(us.size() - 1))];
    }
};

int Coordena(int argc, char** argv, double aquecimento, double segundos, bool monitor) {
    QCoreApplication app(argc, argv);
    QProcess eco, simulador;
    uint16_t portaEco = 0, portaSim = 0;
    if (!Inicia(eco, {QStringLiteral("eco")}, portaEco)) {
        std::fprintf(stderr, "the echo server did not start\n");
        return 1;
    }
    QStringList args = {QStringLiteral("simulador"), QStringLiteral("--aquecimento"),
                        QString::number(aquecimento), QStringLiteral("--segundos"),
                        QString::number(segundos)};
    if (monitor) args << QStringLiteral("--monitor");
    if (!Inicia(simulador, args, portaSim)) {
        std::fprintf(stderr, "the simulator did not start (is DISPLAY set?)\n");
        eco.kill();
        return 1;
    }

    auto cs = plat::SystemUdp().Open();
    auto ce = plat::SystemUdp().Open();
    if (!cs || !ce || !cs->Bind(0) || !ce->Bind(0) || !cs->Connect(portaSim) ||
        !ce->Connect(portaEco)) {
        std::fprintf(stderr, "no client socket\n");
        return 1;
    }

    // The client. In the measured window, a slave every 25 ms (each every 100 ms), each poll
    // answered and then acknowledged, as a driver does; then, for the round trip, polls in a
    // closed loop, each followed by an exchange of the same sizes with the echo server.
    std::atomic<bool> fim{false};
    Amostras rttPausado, rttSim, rttEco;
    int perdidas = 0;
    const auto inicioMedida = Relogio::now() + std::chrono::duration<double>(aquecimento);
    const auto fimMedida = inicioMedida + std::chrono::duration<double>(segundos);
    std::thread cliente([&] {
        uint8_t buf[4096];
        auto proximo = Relogio::now();
        int ciclos = 0;
        for (int k = 0; !fim.load() && ciclos < kCiclosRoundTrip; ++k) {
            const int s = k % 4;
            const bool fechado = Relogio::now() >= fimMedida;
            const std::string poll = Poll(s);
            const auto t0 = Relogio::now();
            cs->SendTo(portaSim, poll.data(), poll.size());
            const auto r = cs->Receive(buf, sizeof buf, 500);
            const auto t1 = Relogio::now();
            const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
            if (r.kind != plat::UdpSocket::Received::Datagram) {
                if (t0 >= inicioMedida) ++perdidas;
                continue;
            }
            const std::string ack = {static_cast<char>('1' + s), '\x06'};
            cs->SendTo(portaSim, ack.data(), ack.size());
            if (fechado) {
                std::string pedido = poll;
                pedido[0] = static_cast<char>(r.size >> 8);
                pedido[1] = static_cast<char>(r.size & 0xFF);
                const auto e0 = Relogio::now();
                ce->SendTo(portaEco, pedido.data(), pedido.size());
                const auto re = ce->Receive(buf, sizeof buf, 500);
                const auto e1 = Relogio::now();
                if (re.kind == plat::UdpSocket::Received::Datagram) {
                    rttSim.us.push_back(us);
                    rttEco.us.push_back(std::chrono::duration<double, std::micro>(e1 - e0).count());
                    ++ciclos;
                }
            } else {
                if (t0 >= inicioMedida) rttPausado.us.push_back(us);
                proximo += std::chrono::milliseconds(25);
                std::this_thread::sleep_until(proximo);
            }
        }
    });

    const bool terminou =
        simulador.waitForFinished(static_cast<int>((aquecimento + segundos + 60) * 1000));
    fim.store(true);
    cliente.join();
    for (QProcess* p : {&eco, &simulador}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->kill();
        p->waitForFinished(5000);
    }
    if (!terminou) std::fprintf(stderr, "the simulator did not end by itself\n");

    double cpu = 0, parede = 0;
    int abastecendo = -1;
    for (const QByteArray& l : simulador.readAllStandardOutput().split('\n')) {
        if (std::sscanf(l.constData(), "cpu %lf parede %lf abastecendo %d", &cpu, &parede,
                        &abastecendo) == 3)
            break;
    }
    if (abastecendo < 0 || parede <= 0) {
        std::fprintf(stderr, "the simulator gave no figures\n");
        return 1;
    }
    const double sim50 = rttSim.Percentil(0.5), eco50 = rttEco.Percentil(0.5);
    std::printf("nozzles fuelling:     %d of 64 (monitor list %s)\n", abastecendo,
                monitor ? "shown" : "hidden");
    std::printf("simulator CPU:        %.2f %% of a core (%.3f s in %.1f s)\n",
                100.0 * cpu / parede, cpu, parede);
    std::printf("polls every 100 ms:   median round trip %.1f us (%zu polls, %d lost)\n",
                rttPausado.Percentil(0.5), rttPausado.us.size(), perdidas);
    std::printf("closed loop:          %zu polls, each followed by an echo exchange\n",
                rttSim.us.size());
    std::printf("  poll round trip:    median %.1f us, 90th percentile %.1f us\n", sim50,
                rttSim.Percentil(0.9));
    std::printf("  bare UDP echo:      median %.1f us, 90th percentile %.1f us\n", eco50,
                rttEco.Percentil(0.9));
    std::printf("round trip / echo:    %.2f\n", eco50 > 0 ? sim50 / eco50 : 0.0);
    return 0;
}

double Opcao(int argc, char** argv, const char* nome, double padrao) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == nome) return std::atof(argv[i + 1]);
    return padrao;
}

bool Tem(int argc, char** argv, const char* nome) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == nome) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const double aquecimento = Opcao(argc, argv, "--aquecimento", 8);
    const double segundos = Opcao(argc, argv, "--segundos", 20);
    const bool monitor = Tem(argc, argv, "--monitor");
    const std::string papel = argc > 1 ? argv[1] : "";
    if (papel == "eco") return Eco();
    if (papel == "simulador") return Simulador(argc, argv, aquecimento, segundos, monitor);
    return Coordena(argc, argv, aquecimento, segundos, monitor);
}
