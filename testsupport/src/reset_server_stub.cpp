/*
 * Plays a UDP server on kPort: a thread receives each datagram, records it, wakes waiters and
 * answers with the next scripted reply or with the default one. Construction leaves socket_ empty
 * when startup, open or bind fails, and the destructor then does nothing. Tests set replies with
 * Script, read Datagrams, and block in WaitDatagrams until enough datagrams have arrived.
 */
#include "testsupport/reset_server_stub.h"

#include <chrono>

namespace testsupport {

ResetServerStub::ResetServerStub() {
    plat::Udp& udp = plat::SystemUdp();
    if (!udp.Startup()) return;
    auto s = udp.Open();
    if (!s || !s->Bind(kPort)) {
        udp.Cleanup();
        return;
    }
    socket_ = std::move(s);
    thread_ = std::thread([this] { Run(); });
}

ResetServerStub::~ResetServerStub() {
    if (!socket_) return;
    {
        std::lock_guard<std::mutex> hold(mu_);
        stop_ = true;
    }
    // Wakes the receive that waits without end.
    if (auto waker = plat::SystemUdp().Open()) {
        waker->Bind(0);
        waker->SendTo(kPort, "", 0);
    }
    thread_.join();
    socket_.reset();
    plat::SystemUdp().Cleanup();
}

void ResetServerStub::Run() {
    char buf[2048];
    int errors = 0;
    for (;;) {
        const auto r = socket_->Receive(buf, sizeof buf, -1);
        Reply reply;
        {
            std::lock_guard<std::mutex> hold(mu_);
            if (stop_) return;
            if (r.kind != plat::UdpSocket::Received::Datagram) {
                // Windows reports a refused earlier reply at the next receive; a socket that
                // only fails is given up.
                if (++errors > 100) return;
                continue;
            }
            errors = 0;
            datagrams_.emplace_back(buf, r.size);
            if (!script_.empty()) {
                reply = script_.front();
                script_.pop_front();
            } else {
                reply = otherwise_;
            }
        }
        cv_.notify_all();
        if (reply.kind == Reply::Text) {
            // The reply is sent with its terminating zero byte, one more than the text length.
            socket_->SendTo(r.from_port, reply.text.c_str(), reply.text.size() + 1);
        }
    }
}

void ResetServerStub::Script(std::vector<Reply> next, Reply otherwise) {
    std::lock_guard<std::mutex> hold(mu_);
    script_.assign(next.begin(), next.end());
    otherwise_ = std::move(otherwise);
}

std::vector<std::string> ResetServerStub::Datagrams() {
    std::lock_guard<std::mutex> hold(mu_);
    return datagrams_;
}

bool ResetServerStub::WaitDatagrams(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                        [&] { return datagrams_.size() >= count; });
}

}  // namespace testsupport
