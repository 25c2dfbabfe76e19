#pragma once
// The reset server in a test: listens on UDP 127.0.0.1:1401, records every datagram and
// answers each one as the test scripted it ("OK", another text, or nothing). Only one can
// run on a network at a time: programs that use it name the port in FIXED_PORTS
// (qev_add_test).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/udp.h"

namespace testsupport {

class ResetServerStub {
  public:
    static constexpr uint16_t kPort = 1401;
    struct Reply {
        enum Kind { Text, None } kind = Text;
        std::string text = "OK";  // sent with its terminating NUL
    };
    static Reply Ok() { return {}; }
    static Reply Wrong(const std::string& text) { return {Reply::Text, text}; }
    static Reply Silent() { return {Reply::None, ""}; }

    ResetServerStub();
    ~ResetServerStub();
    ResetServerStub(const ResetServerStub&) = delete;
    ResetServerStub& operator=(const ResetServerStub&) = delete;

    // False when the port could not be taken.
    bool listening() const { return socket_ != nullptr; }
    // Replies for the next datagrams, in order; after them every datagram gets `otherwise`.
    void Script(std::vector<Reply> next, Reply otherwise = Ok());
    // Every datagram received so far, whole (the NUL included).
    std::vector<std::string> Datagrams();
    bool WaitDatagrams(size_t count, int timeout_ms);

  private:
    void Run();

    std::unique_ptr<plat::UdpSocket> socket_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Reply> script_;
    Reply otherwise_;
    std::vector<std::string> datagrams_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace testsupport
