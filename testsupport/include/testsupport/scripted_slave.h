#pragma once
// A concentrator slave in a test: it answers each poll the driver sends, records every
// request, ACK and NAK it receives, and can be made silent or to answer as another slave.
//
// Like a real slave it reports one item per poll answer and holds that item until the
// driver acknowledges it: after a NAK, a lost ACK or an answer lost on the line, the next
// poll gets the same item again. Faults of the line can be scheduled one by one or drawn at
// random (dropped answers, noise before the frame, a damaged byte, a lost ACK).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/line_faults.h"

namespace testsupport {

class ScriptedSlave {
  public:
    explicit ScriptedSlave(int slave) : digit_(static_cast<char>('0' + slave)) {}

    // Takes bytes written by the driver; returns the bytes the slave answers (may be "").
    std::string OnBytes(const std::string& bytes);

    // Answer bodies (pump, nozzle, code, fields) to report at the next polls, in order, each
    // held until acknowledged; when none waits, a poll gets answer 00.
    void QueueAnswer(const std::string& body);
    // Asked at a poll when nothing waits: the next body to report, or "" for answer 00.
    // Called with the slave's lock held: it must not call back into the slave.
    void SetGenerator(std::function<std::string()> next);
    // Called with every request other than a poll: bodies to report at later polls (as the
    // slave reports the result of a command). Same locking rule as the generator.
    void SetRequestHandler(std::function<std::vector<std::string>(const std::string&)> handler);
    void SetSilent(bool silent);
    void SetDigit(char digit);

    // Faults of the line between the driver and the slave (line_faults.h).
    using Fault = LineFaults::Fault;
    using FaultRates = LineFaults::Rates;
    void ScheduleFault(const Fault& fault);
    // Faults drawn at random for every answer and ACK.
    void SetFaultRates(const FaultRates& rates);

    // Items reported and not yet acknowledged (the one on the line included).
    size_t Holding();
    // The line's counts (dropped, noisy, corrupted, acks_lost) and the slave's own.
    struct Stats : LineFaults::Stats {
        size_t answers = 0, repeats = 0, naks = 0;
    };
    Stats GetStats();

    // What the slave received: whole requests, "\x06" and "\x15", in order (a lost ACK is
    // not among them).
    std::vector<std::string> Received();
    // Waits until at least `count` items were received.
    bool WaitReceived(size_t count, int timeout_ms);

    // Bodies in the layout of the answers.
    static char PumpChar(int pump);  // 1-9 '1'-'9', 10-16 'A'-'G', 0 '0'
    static std::string EventBody(int pump, int nozzle, const std::string& code);
    struct Fuelling {
        int pump = 1, nozzle = 1;
        bool off = false;  // answer 20 (recorded off-line), else 04
        long value = 0, total = 0, price = 0;
        char value_dec = '2', total_dec = '2', price_dec = '3';
        char mode = '2';                               // '1' amount, '2' volume, '3' pulses
        uint8_t status = 0xA1;                         // answer 04: mode 10, slave on-line count 1
        long kfactor = 0;                              // answer 04, mode '3'
        std::string time = "143000", date = "311224";  // answer 20
    };
    static std::string FuellingBody(const Fuelling& f);

  private:
    std::string Answer(const std::string& request);

    std::mutex mu_;
    std::condition_variable cv_;
    std::string pending_;  // a request not yet complete
    std::vector<std::string> received_;
    std::deque<std::string> answers_;
    bool on_line_ = false;   // the head of answers_ went out with the last answer
    size_t head_sends_ = 0;  // times the head of answers_ went out
    std::function<std::string()> generator_;
    std::function<std::vector<std::string>(const std::string&)> request_handler_;
    LineFaults line_;
    Stats stats_;  // its line fields are taken from line_ when asked
    bool silent_ = false;
    char digit_;
};

}  // namespace testsupport
