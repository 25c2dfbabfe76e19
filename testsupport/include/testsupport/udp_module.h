#pragma once
// ScriptedModule behind a UDP socket on 127.0.0.1 (21000, where the simulator build sends its
// frames): each datagram's text up to its zero byte goes to the modules, and each answer
// frame goes back as one datagram of its text and a zero byte, to the datagram's sender.
// Test programs that use the fixed port name it in FIXED_PORTS (qev_add_test).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp.h"
#include "testsupport/scripted_module.h"

namespace testsupport {

class UdpModule {
  public:
    explicit UdpModule(ScriptedModule& modules, uint16_t port = 21000);
    ~UdpModule();
    UdpModule(const UdpModule&) = delete;
    UdpModule& operator=(const UdpModule&) = delete;

    // The port is bound and the thread runs.
    bool Ok() const { return ok_; }
    // Every datagram received, as it came (its zero byte included).
    std::vector<std::string> Datagrams();
    bool WaitDatagrams(size_t count, int timeout_ms);
    // The port the last datagram came from (the driver's), 0 before any.
    uint16_t SenderPort() const { return sender_.load(); }

  private:
    void Run();

    ScriptedModule& modules_;
    std::unique_ptr<plat::UdpSocket> socket_;
    bool started_ = false;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<uint16_t> sender_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> datagrams_;
    std::thread thread_;
};

}  // namespace testsupport
