#pragma once
// The lifecycle soak of the simulator build (tests/lifecycle_soak_common.h) on the virtual time:
// the real UDP link over a scripted socket whose datagrams scripted modules answer, each answer
// to the socket that sent it, and a module's acknowledgement of a command as late as the step
// set it. The build's own steps: at a record's message another host thread closes and opens
// again while the host's window procedure waits for it, and the host opens from inside its
// window procedure. Besides the checks of both builds, no two sockets are open at once.
#include <cstdint>
#include <string>
#include <vector>

#include "fake_udp.h"
#include "sim_build.h"
#include "tests/lifecycle_soak_common.h"

class SoakCicloDeVidaSim : public SoakCicloDeVidaComum {
  public:
    explicit SoakCicloDeVidaSim(uint32_t seed)
        : SoakCicloDeVidaComum(
              seed, {.casas_decimais = false,
                     .salva_tag = false,
                     .linha_sem_envio = "blEnviaDadosSocket - ERRO AO ENVIAR DADOS AO SERVIDOR"}) {
        udp_.time = &fp_.time;
        udp_.por_socket = true;
        udp_.responder = [this](const std::string& datagrama) {
            const auto ack = AckDoModulo(datagrama.substr(0, datagrama.find('\0')));
            std::vector<Datagrama> out = DatagramasDosModulos(modules_, datagrama);
            if (ack) {
                Datagrama d{ack->first + std::string(1, '\0')};
                d.atraso_ms = ack->second;
                out.push_back(d);
            }
            return out;
        };
        plat::Platform p = fp_.Get();
        p.udp = &udp_;
        d_ = vormicsim::CriaDriver(p, udp_);
        d_->WindowHandle(kHwnd);
    }
    ~SoakCicloDeVidaSim() override { Encerra(); }

  private:
    std::vector<std::string> Escritos() override { return udp_.SentTexts(); }
    size_t NumEscritos() override { return udp_.Sent().size(); }

    std::string PassoProprio(int qual) override {
        if (qual == 0) {
            OutroHostNoRegistro();
        } else {
            AbreNaJanela();
        }
        return "";
    }
    std::string RelatorioProprio() override {
        return ", closed and opened by another host thread " + std::to_string(OutrosHosts());
    }

    std::string Confere() override {
        // An open closes the socket that an ended run left before it sets up its own, and a
        // run's thread uses no socket but its own.
        if (const int n = udp_.OpenSockets(); n > 1) {
            return std::to_string(n) + " sockets open at once";
        }
        return SoakCicloDeVidaComum::Confere();
    }

    ScriptUdp udp_;
};
