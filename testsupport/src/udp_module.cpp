/*
 * Puts a ScriptedModule on a UDP port: a thread receives each datagram, logs it, hands its bytes
 * to the modules, and sends each answer frame back to the sender's port as its own datagram ending
 * in a zero byte. The destructor stops and joins that thread before closing the socket.
 */
#include "testsupport/udp_module.h"

#include <chrono>

namespace testsupport {

UdpModule::UdpModule(ScriptedModule& modules, uint16_t port) : modules_(modules) {
    // Windows Sockets must be started in the process before any socket.
    started_ = plat::SystemUdp().Startup();
    socket_ = plat::SystemUdp().Open();
    // A failed open or bind leaves ok_ false and starts no thread.
    if (!socket_ || !socket_->Bind(port)) return;
    ok_ = true;
    thread_ = std::thread([this] { Run(); });
}

UdpModule::~UdpModule() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    socket_.reset();
    if (started_) plat::SystemUdp().Cleanup();
}

void UdpModule::Run() {
    char buf[2048];
    while (!stop_) {
        // The 50 ms receive timeout lets the loop see stop_ even on a quiet port.
        const auto r = socket_->Receive(buf, sizeof buf, 50);
        if (r.kind != plat::UdpSocket::Received::Datagram) continue;
        const std::string d(buf, r.size);
        sender_ = r.from_port;
        {
            std::lock_guard<std::mutex> hold(mu_);
            datagrams_.push_back(d);
        }
        cv_.notify_all();
        // Only the bytes before the first zero reach the modules.
        const std::string reply = modules_.OnBytes(d.substr(0, d.find('\0')));
        // One datagram per answer frame: up to and with its ETX.
        for (size_t at = 0; at < reply.size();) {
            size_t etx = reply.find('\x03', at);
            // A tail with no ETX goes out as one last datagram.
            if (etx == std::string::npos) etx = reply.size() - 1;
            const std::string frame = reply.substr(at, etx + 1 - at) + '\0';
            socket_->SendTo(r.from_port, frame.data(), frame.size());
            at = etx + 1;
        }
    }
}

std::vector<std::string> UdpModule::Datagrams() {
    std::lock_guard<std::mutex> hold(mu_);
    return datagrams_;
}

bool UdpModule::WaitDatagrams(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                        [&] { return datagrams_.size() >= count; });
}

}  // namespace testsupport
