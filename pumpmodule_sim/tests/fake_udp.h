#pragma once
// A UDP stand-in for the simulator build's link: datagrams queued by the test or answered by a
// responder to each send, with their sender; receives wait for their time-out (or not), on the
// test's virtual time when one is set.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/udp.h"
#include "testsupport/scripted_module.h"
#include "testsupport/virtual_time.h"

class ScriptSocket;

struct Datagrama {
    std::string bytes;
    uint16_t from_port = 21000;
    uint32_t from_ip = plat::kLoopback;
    uint32_t erro = 0;  // with no bytes: a failed receive with this error number
    // On a virtual time: it comes this long after it was queued or answered.
    uint32_t atraso_ms = 0;
};

class ScriptUdp : public plat::Udp {
  public:
    struct Envio {
        uint16_t port;
        std::string bytes;
    };

    bool Startup() override { return startup_ok; }
    void Cleanup() override {
        std::lock_guard<std::mutex> hold(mu_);
        ++cleanups_;
    }
    std::unique_ptr<plat::UdpSocket> Open() override;

    void Queue(Datagrama d) {
        {
            std::lock_guard<std::mutex> hold(mu_);
            Enfileira(std::move(d), nullptr);
        }
        cv_.notify_all();
        if (time) time->Notify();
    }
    std::vector<Envio> Sent() {
        std::lock_guard<std::mutex> hold(mu_);
        return sent_;
    }
    // The texts of the datagrams sent, without their zero byte.
    std::vector<std::string> SentTexts() {
        std::vector<std::string> out;
        for (const auto& e : Sent()) out.push_back(e.bytes.substr(0, e.bytes.find('\0')));
        return out;
    }
    bool WaitSent(size_t n, int timeout_ms) {
        return testsupport::WaitOn(time, mu_, cv_, timeout_ms, [&] { return sent_.size() >= n; });
    }
    int Receives() {
        std::lock_guard<std::mutex> hold(mu_);
        return receives_;
    }
    int OpenSockets() {
        std::lock_guard<std::mutex> hold(mu_);
        return abertos_;
    }
    int Cleanups() {
        std::lock_guard<std::mutex> hold(mu_);
        return cleanups_;
    }

    bool startup_ok = true, open_ok = true, bind_ok = true, send_ok = true;
    bool espera = true;  // an empty receive waits for its time-out
    // Receives wait on it, and a test's wait for a send runs the clock up to that send.
    testsupport::VirtualTime* time = nullptr;
    // Answers to each send (the datagram's bytes): queued at once.
    std::function<std::vector<Datagrama>(const std::string&)> responder;
    // An answer comes to the socket that sent, and is lost with it, as a reply to a closed
    // socket's port is; else any socket takes it.
    bool por_socket = false;

  private:
    friend class ScriptSocket;
    struct NaFila {
        Datagrama d;
        uint64_t chega_ms;
        const ScriptSocket* para;  // nullptr: any socket
    };
    // Under mu_.
    void Enfileira(Datagrama d, const ScriptSocket* para) {
        const uint64_t chega = time ? time->NowMs() + d.atraso_ms : 0;
        fila_.push_back({std::move(d), chega, para});
    }
    // The first datagram come for socket `s` (fila_.end() when none); under mu_.
    std::deque<NaFila>::iterator Pronto(const ScriptSocket* s) {
        const uint64_t agora = time ? time->NowMs() : 0;
        return std::find_if(fila_.begin(), fila_.end(), [&](const NaFila& f) {
            return (f.para == nullptr || f.para == s) && f.chega_ms <= agora;
        });
    }
    // When the next datagram for socket `s` comes (kForever when none is on its way); under mu_.
    uint64_t ProximaChegada(const ScriptSocket* s) {
        uint64_t proxima = testsupport::VirtualTime::kForever;
        for (const NaFila& f : fila_) {
            if (f.para == nullptr || f.para == s) proxima = std::min(proxima, f.chega_ms);
        }
        return proxima;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<NaFila> fila_;
    std::vector<Envio> sent_;
    int receives_ = 0, abertos_ = 0, cleanups_ = 0;
};

class ScriptSocket : public plat::UdpSocket {
  public:
    explicit ScriptSocket(ScriptUdp& u) : u_(u) {}
    ~ScriptSocket() override {
        std::lock_guard<std::mutex> hold(u_.mu_);
        --u_.abertos_;
        u_.fila_.erase(
            std::remove_if(u_.fila_.begin(), u_.fila_.end(),
                           [this](const ScriptUdp::NaFila& f) { return f.para == this; }),
            u_.fila_.end());
    }
    bool Bind(uint16_t) override { return u_.bind_ok; }
    uint16_t LocalPort() override { return 40000; }
    bool Connect(uint16_t) override { return true; }
    bool SendTo(uint16_t port, const void* data, size_t size) override {
        if (!u_.send_ok) return false;
        const std::string bytes(static_cast<const char*>(data), size);
        std::vector<Datagrama> respostas;
        if (u_.responder) respostas = u_.responder(bytes);
        {
            std::lock_guard<std::mutex> hold(u_.mu_);
            u_.sent_.push_back({port, bytes});
            for (auto& r : respostas) u_.Enfileira(std::move(r), u_.por_socket ? this : nullptr);
        }
        u_.cv_.notify_all();
        return true;
    }
    Received Receive(void* buffer, size_t capacity, int timeout_ms) override {
        if (u_.time && u_.espera && timeout_ms > 0) {
            const std::function<bool()> chegou = [&] {
                std::lock_guard<std::mutex> hold(u_.mu_);
                return u_.Pronto(this) != u_.fila_.end();
            };
            // Up to the time-out, or to the next datagram on its way if that comes first.
            const uint64_t fim = u_.time->DeadlineIn(static_cast<uint32_t>(timeout_ms));
            for (;;) {
                uint64_t ate;
                {
                    std::lock_guard<std::mutex> hold(u_.mu_);
                    ate = std::min(fim, u_.ProximaChegada(this));
                }
                if (u_.time->Block(chegou, ate) || u_.time->NowMs() >= fim) break;
            }
        }
        std::unique_lock<std::mutex> hold(u_.mu_);
        ++u_.receives_;
        Received r;
        if (!u_.time && u_.espera) {
            u_.cv_.wait_for(hold, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                            [&] { return u_.Pronto(this) != u_.fila_.end(); });
        }
        const auto pronto = u_.Pronto(this);
        if (pronto == u_.fila_.end()) {
            r.kind = Received::Timeout;
            return r;
        }
        const Datagrama d = pronto->d;
        u_.fila_.erase(pronto);
        if (d.bytes.empty() && d.erro != 0) {
            r.error = d.erro;
            return r;
        }
        r.kind = Received::Datagram;
        r.size = std::min(capacity, d.bytes.size());
        r.truncated = d.bytes.size() > capacity;
        r.error = r.truncated ? 10040 : 0;
        std::memcpy(buffer, d.bytes.data(), r.size);
        r.from_ip = d.from_ip;
        r.from_port = d.from_port;
        return r;
    }

  private:
    ScriptUdp& u_;
};

inline std::unique_ptr<plat::UdpSocket> ScriptUdp::Open() {
    if (!open_ok) return nullptr;
    std::lock_guard<std::mutex> hold(mu_);
    ++abertos_;
    return std::make_unique<ScriptSocket>(*this);
}

// The answers of scripted modules to a datagram of the driver (its text up to its zero byte):
// each answer frame as one datagram of its text and a zero byte.
inline std::vector<Datagrama> DatagramasDosModulos(testsupport::ScriptedModule& modules,
                                                   const std::string& datagrama) {
    std::vector<Datagrama> out;
    std::string resto = modules.OnBytes(datagrama.substr(0, datagrama.find('\0')));
    for (size_t fim; (fim = resto.find('\x03')) != std::string::npos;) {
        out.push_back({resto.substr(0, fim + 1) + std::string(1, '\0')});
        resto.erase(0, fim + 1);
    }
    return out;
}
