#pragma once
// A simulator engine on a free UDP port of 127.0.0.1 with a driver-side socket, a set
// clock and a temporary folder for its files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/udp.h"
#include "simulator/simulador.h"
#include "testsupport/fakes.h"

namespace simtest {

using namespace std::string_literals;

inline std::string Hex2(uint8_t v) {
    static const char d[] = "0123456789ABCDEF";
    return {d[v >> 4], d[v & 15]};
}

// STX, the bytes, ETX and the two check characters over the bytes and ETX.
inline std::string Quadro(const std::string& corpo) {
    return testsupport::FrameWithCheck(corpo);
}

// A request to slave `end` ('1'-'4'): code and fields.
inline std::string Req(char end, const std::string& campos) {
    return Quadro(std::string(1, end) + campos);
}
inline std::string Poll(char end) {
    return Req(end, "01140509030225");
}
inline std::string Ack(char end) {
    return std::string(1, end) + "\x06"s;
}
inline std::string Nak(char end) {
    return std::string(1, end) + "\x15"s;
}

// Readable bytes for failure messages.
inline std::string Mostra(const std::string& s) {
    std::string o;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            o += static_cast<char>(c);
        } else {
            o += "<" + Hex2(c) + ">";
        }
    }
    return o;
}

class Bancada {
  public:
    explicit Bancada(bool inicia = true) {
        clock.Set(2025, 2, 3, 14, 5, 9, 250);
        engine = std::make_unique<sim::Simulador>(clock, plat::SystemUdp(), &fila, 0, Arquivo());
        if (!inicia) return;
        if (!engine->Inicia()) throw std::runtime_error("engine did not start");
        cliente = plat::SystemUdp().Open();
        if (!cliente || !cliente->Bind(0)) throw std::runtime_error("no client socket");
    }

    std::string Arquivo() const { return (pasta.root() / "DadosBombas.txt").string(); }

    void Envia(const std::string& d) {
        ASSERT_TRUE(cliente->SendTo(engine->Porta(), d.data(), d.size()));
    }

    // Sends a datagram and returns what came back for it (empty: nothing). The engine
    // sends its answer before it counts the datagram as handled, and the loopback delivers
    // at once, so once the count moves whatever answer there is waits in our socket.
    std::string Troca(const std::string& d) {
        const uint64_t antes = engine->DatagramasTratados();
        Envia(d);
        if (!engine->EsperaDatagramas(antes + 1, 10000)) {
            ADD_FAILURE() << "the datagram was not handled";
            return "(time-out)";
        }
        std::string recebido;
        for (;;) {
            uint8_t buf[5000];
            const auto r = cliente->Receive(buf, sizeof buf, 0);
            if (r.kind != plat::UdpSocket::Received::Datagram) return recebido;
            recebido.append(reinterpret_cast<char*>(buf), r.size);
        }
    }

    // A switched-on slave, polled once and acknowledged so that nothing is pending.
    void Liga(int slave, int modelo = 0) {
        engine->SelecionaModelo(slave, modelo);
        engine->LigaSlave(slave);
    }

    // Poll, then ACK; returns the poll's answer.
    std::string PollAck(char end) {
        const std::string r = Troca(Poll(end));
        Troca(Ack(end));
        return r;
    }

    // Slave 1, pump 1, nozzle 1: lifted, released, fuelled one step, hung up; after the
    // tick the fuelling is closed and its answer 04 waits for the next poll.
    void AbastecimentoFechado() {
        engine->AcionaBico(0, 1, 1);
        engine->AvancaSegundo();
        PollAck('1');
        engine->AvancaSegundo();
        engine->AvancaSegundo();
        PollAck('1');
        engine->AvancaAbastecimento(0, 0);
        engine->AcionaBico(0, 1, 1);
        engine->AvancaSegundo();
    }

    sim::DadosBomba Bomba(int slave, int bomba) {
        return engine->Dados().Slaves[slave].Bombas[bomba];
    }
    sim::DadosSlave Slave(int slave) { return engine->Dados().Slaves[slave]; }

    testsupport::TempDrive pasta;
    testsupport::FakeClock clock;
    sim::FilaNotificacoes fila;
    std::unique_ptr<sim::Simulador> engine;
    std::unique_ptr<plat::UdpSocket> cliente;
};

// An answer frame: address, pump character, nozzle digit, code, fields.
inline std::string Resp(char end, char bomba, char bico, const std::string& codigo,
                        const std::string& campos = "") {
    return Quadro(std::string{end, bomba, bico} + codigo + campos);
}

// The "no event" answer of a slave whose model character is `modelo`.
inline std::string Resp00(char end, char modelo = '1') {
    return Resp(end, '0', '0', "00",
                std::string(1, modelo) +
                    "301"
                    "00012345"
                    "000000");
}

inline std::string LeArquivo(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

inline void GravaArquivo(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

}  // namespace simtest
