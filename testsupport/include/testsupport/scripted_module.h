#pragma once
// Up to 16 pump-automation modules behind one master, in a test of the pump-module driver:
// they read the command frames the driver writes, answer each poll, hold a fuelling record
// until the driver acknowledges it, and record every frame they receive.
//
// A poll (command 01) of a module gets the head of that module's answers, else answer 01.
// A record (answer 09 or 13) stays at the head and goes out at every poll until a command 23
// with ACK arrives for that module; that command is answered at once with answer 12 and ACK.
// Other commands go to a handler that may queue answers for later polls, as a module reports
// a command's result. The faults of the line (line_faults.h) apply to every answer and to
// the driver's acknowledgements.
#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/line_faults.h"

namespace testsupport {

class ScriptedModule {
  public:
    static constexpr int kModules = 16;

    // Takes bytes written by the driver (frames may come split or several at once); returns
    // the bytes the modules answer (may be "").
    std::string OnBytes(const std::string& bytes);

    // An answer: its code and its fields (from position 5 up to the 0xF0, markers included).
    struct Answer {
        int code = 0;
        std::string fields;
    };
    // Answers of module m (1-16) for its next polls, in order.
    void QueueAnswer(int module, const Answer& answer);

    // Answers as a module words them. Status (02): pump, nozzle and the two status digits.
    static Answer Status(int pump, int nozzle, int status);
    // One value of a nozzle: 03 volume, 05 price and 14 amount (7 digits), 04 total (9).
    static Answer Value(int code, int pump, int nozzle, long value);
    // A fuelling record's fields, each as its text (numbers right-aligned and '0'-filled to
    // the field's width).
    struct Record {
        std::string number = "001";
        int pump = 1, nozzle = 1;
        std::string volume = "0000000";  // an amount in its first 6 characters when type '1'
        std::string start = "000000000", end = "000000000";
        std::string price = "0000000";
        std::string time = "000000", date = "000000";  // hhmmss, ddmmyy
        std::string attendant = "0000000000000000", customer = "0000000000000000";
        char flag = '0', type = '0', mode = 'A', on_count = '1';
    };
    // A sound record: pump 2 nozzle 3, 10.002 litres (decimals digit 3) from 123.45 to 133.45
    // at 49.990, at 09:30:15 on 05/01/24.
    static Record SampleRecord();
    // Answer 09 (on-line) or 13 (from the flash): held until acknowledged once queued.
    static Answer MakeRecord(int code, const Record& record);
    // Answer 12: an ACK, or a NAK; queued, it goes out at the next poll unprompted.
    static Answer Ack(bool nak = false);
    // The version answer 01 carries after its 0xF4 (4 characters); "" for an answer 01
    // without fields.
    void SetVersion(int module, const std::string& version);
    // An absent module: its frames are recorded, nothing else happens.
    void SetSilent(int module, bool silent);
    // Asked at a poll of a module that holds nothing: true with an answer that module then
    // holds as if queued (a record stays until acknowledged). Called with the lock held: it
    // must not call back in.
    void SetGenerator(std::function<bool(int module, Answer& answer)> generator);

    // A frame received: the bytes from STX through ETX (or, for a frame that never got whole,
    // as far as it came), whether it is a command with a sound check, and its module (the
    // address character read back) and command code (-1 when not two digits).
    struct Frame {
        std::string bytes;
        bool valid = false;
        int module = -1;
        int code = -1;
    };
    // Called with every valid command to a present module other than a poll and an ACK: the
    // answers of that module to queue. Called with the lock held: it must not call back in.
    void SetCommandHandler(std::function<std::vector<Answer>(const Frame&)> handler);

    using Fault = LineFaults::Fault;
    using FaultRates = LineFaults::Rates;
    void ScheduleFault(const Fault& fault);
    void SetFaultRates(const FaultRates& rates);

    // Answers of module m not yet gone (a record on the line, not yet acknowledged, included).
    size_t Holding(int module);
    // The line's counts (dropped, noisy, corrupted, acks_lost) and the modules' own.
    struct Stats : LineFaults::Stats {
        size_t answers = 0, repeats = 0, acks = 0, bad_frames = 0;
    };
    Stats GetStats();

    // Every frame received, in order (a lost ACK is not among them).
    std::vector<Frame> Received();
    // Waits until at least `count` frames were received.
    bool WaitReceived(size_t count, int timeout_ms);
    // The modules polled, in order (the address character of each valid poll read back).
    std::vector<int> Polled();
    // The fields of the last valid poll.
    struct Poll {
        int module = -1;
        std::string time;  // "hhnnssddmmyy"
        long crc = -1;     // -1 when not 4 upper-case hexadecimal digits
        int flag = -1;     // the flag character - '0'
    };
    Poll LastPoll();

  private:
    struct Module {
        std::deque<Answer> answers;
        bool record_sent = false;  // the head is a record that went out
        std::string version;
        bool silent = false;
    };

    void Take(Frame frame, std::string& reply);
    std::string Send(int module, const Answer& answer);
    Module* Present(int module);

    std::mutex mu_;
    std::condition_variable cv_;
    std::string pending_;  // a frame not yet complete
    std::vector<Frame> received_;
    std::vector<int> polled_;
    Poll last_poll_;
    std::array<Module, kModules + 1> modules_;  // [0] unused
    std::function<std::vector<Answer>(const Frame&)> handler_;
    std::function<bool(int, Answer&)> generator_;
    LineFaults line_;
    Stats stats_;
};

}  // namespace testsupport
