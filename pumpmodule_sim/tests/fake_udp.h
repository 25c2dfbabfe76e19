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
#include "testsupport/virtual_time.h"

struct Datagrama {
    std::string bytes;
    uint16_t from_port = 21000;
    uint32_t from_ip = plat::kLoopback;
    uint32_t erro = 0;  // with no bytes: a failed receive with this error number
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
            fila_.push_back(std::move(d));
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

  private:
    friend class ScriptSocket;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Datagrama> fila_;
    std::vector<Envio> sent_;
    int receives_ = 0, abertos_ = 0, cleanups_ = 0;
};

class ScriptSocket : public plat::UdpSocket {
  public:
    explicit ScriptSocket(ScriptUdp& u) : u_(u) {}
    ~ScriptSocket() override {
        std::lock_guard<std::mutex> hold(u_.mu_);
        --u_.abertos_;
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
            for (auto& r : respostas) u_.fila_.push_back(std::move(r));
        }
        u_.cv_.notify_all();
        return true;
    }
    Received Receive(void* buffer, size_t capacity, int timeout_ms) override {
        if (u_.time && u_.espera && timeout_ms > 0) {
            const std::function<bool()> chegou = [&] {
                std::lock_guard<std::mutex> hold(u_.mu_);
                return !u_.fila_.empty();
            };
            u_.time->Block(chegou, u_.time->DeadlineIn(static_cast<uint32_t>(timeout_ms)));
        }
        std::unique_lock<std::mutex> hold(u_.mu_);
        ++u_.receives_;
        Received r;
        if (!u_.time && u_.espera) {
            u_.cv_.wait_for(hold, std::chrono::milliseconds(std::max(timeout_ms, 0)),
                            [&] { return !u_.fila_.empty(); });
        }
        if (u_.fila_.empty()) {
            r.kind = Received::Timeout;
            return r;
        }
        const Datagrama d = u_.fila_.front();
        u_.fila_.pop_front();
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
