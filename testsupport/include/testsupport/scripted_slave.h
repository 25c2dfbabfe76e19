#pragma once
// A concentrator slave in a test: it answers each poll the driver sends, records every
// request, ACK and NAK it receives, and can be made silent or to answer as another slave.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class ScriptedSlave {
public:
    explicit ScriptedSlave(int slave) : digit_(static_cast<char>('0' + slave)) {}

    // Takes bytes written by the driver; returns the bytes the slave answers (may be "").
    std::string OnBytes(const std::string& bytes);

    // Answer bodies (pump, nozzle, code, fields) to give to the next polls, in order; when
    // none waits, a poll gets answer 00.
    void QueueAnswer(const std::string& body);
    void SetSilent(bool silent);
    void SetDigit(char digit);

    // What the slave received: whole requests, "\x06" and "\x15", in order.
    std::vector<std::string> Received();
    // Waits until at least `count` items were received.
    bool WaitReceived(size_t count, int timeout_ms);

private:
    std::string Answer(const std::string& request);

    std::mutex mu_;
    std::condition_variable cv_;
    std::string pending_;  // a request not yet complete
    std::vector<std::string> received_;
    std::deque<std::string> answers_;
    bool silent_ = false;
    char digit_;
};

}  // namespace testsupport
