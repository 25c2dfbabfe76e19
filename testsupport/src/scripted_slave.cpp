/*
 * Plays a slave on a character line for tests: OnBytes takes the bytes the master wrote, picks out
 * lone ACK and NAK bytes and STX-to-ETX frames with two check characters, and returns the replies
 * those frames earn. Poll answers come from a queue fed by QueueAnswer, the generator or the
 * request handler, and the head item goes out on every poll until an ACK follows its sending. Each
 * reply passes through line_ before it is returned. All state sits under mu_, and every ACK, NAK
 * and frame heard is logged so WaitReceived can wake a test on another thread.
 */
#include "testsupport/scripted_slave.h"

#include <chrono>
#include <cstdio>

#include "testsupport/fakes.h"

namespace testsupport {

namespace {

std::string Digits(long v, int width) {
    char buf[32];
    // Pads to at least `width` digits without cutting a longer value: Digits(42, 6) gives
    // "000042".
    std::snprintf(buf, sizeof buf, "%0*ld", width, v);
    return buf;
}

}  // namespace

std::string ScriptedSlave::OnBytes(const std::string& bytes) {
    std::string reply;
    {
        std::lock_guard<std::mutex> hold(mu_);
        for (char c : bytes) {
            if (pending_.empty()) {
                // An ACK outside a frame acknowledges the item last sent; when line_ loses it, it
                // is neither logged nor acted on.
                if (c == '\x06') {
                    if (line_.AckIsLost()) continue;
                    received_.emplace_back(1, c);
                    // The item on the line was delivered: the next one may go.
                    if (on_line_) answers_.pop_front();
                    on_line_ = false;
                    head_sends_ = 0;
                    continue;
                }
                // A NAK leaves the item queued but marks it as off the line, so a later ACK takes
                // nothing until a poll sends it again.
                if (c == '\x15') {
                    received_.emplace_back(1, c);
                    ++stats_.naks;
                    on_line_ = false;
                    continue;
                }
                if (c != '\x02') continue;  // the zero bytes after a request, or noise
            }
            // Once a frame has begun every byte joins it, ACK, NAK and STX included.
            pending_ += c;
            // STX ... ETX, two check characters.
            const size_t etx = pending_.find('\x03');
            // Complete only when exactly two characters follow the first ETX: with the ETX at
            // index 10 the frame is done at 13 bytes.
            if (etx != std::string::npos && pending_.size() == etx + 3) {
                received_.push_back(pending_);
                reply += Answer(pending_);
                pending_.clear();
            }
        }
    }
    cv_.notify_all();
    return reply;
}

std::string ScriptedSlave::Answer(const std::string& request) {
    if (silent_) return "";
    // Only a frame whose second and third characters are "01" is a poll; any other request may
    // queue bodies through the handler but gets no reply of its own.
    if (request.compare(1, 2, "01") != 0) {
        if (request_handler_) {
            for (auto& body : request_handler_(request)) answers_.push_back(std::move(body));
        }
        return "";
    }
    if (answers_.empty() && generator_) {
        std::string body = generator_();
        if (!body.empty()) answers_.push_back(std::move(body));
    }
    // A poll while an item is still held: it goes out again.
    on_line_ = !answers_.empty();
    const std::string body = on_line_ ? answers_.front()
                                      : std::string(
                                            "1100"
                                            "5"
                                            "300"
                                            "00000001");
    // head_sends_ counts sends of the current head, so its second and later sends are repeats; a
    // NAK does not reset it.
    if (on_line_ && head_sends_++ > 0) ++stats_.repeats;
    ++stats_.answers;
    return line_.OnAnswer(AnswerFrame(digit_, body));
}

void ScriptedSlave::QueueAnswer(const std::string& body) {
    std::lock_guard<std::mutex> hold(mu_);
    answers_.push_back(body);
}

void ScriptedSlave::SetGenerator(std::function<std::string()> next) {
    std::lock_guard<std::mutex> hold(mu_);
    generator_ = std::move(next);
}

void ScriptedSlave::SetRequestHandler(
    std::function<std::vector<std::string>(const std::string&)> handler) {
    std::lock_guard<std::mutex> hold(mu_);
    request_handler_ = std::move(handler);
}

void ScriptedSlave::SetSilent(bool silent) {
    std::lock_guard<std::mutex> hold(mu_);
    silent_ = silent;
}

void ScriptedSlave::SetDigit(char digit) {
    std::lock_guard<std::mutex> hold(mu_);
    digit_ = digit;
}

void ScriptedSlave::ScheduleFault(const Fault& fault) {
    std::lock_guard<std::mutex> hold(mu_);
    line_.Schedule(fault);
}

void ScriptedSlave::SetFaultRates(const FaultRates& rates) {
    std::lock_guard<std::mutex> hold(mu_);
    line_.SetRates(rates);
}

size_t ScriptedSlave::Holding() {
    std::lock_guard<std::mutex> hold(mu_);
    return answers_.size();
}

ScriptedSlave::Stats ScriptedSlave::GetStats() {
    std::lock_guard<std::mutex> hold(mu_);
    Stats stats = stats_;
    // Stats extends LineFaults::Stats: the line's counters overwrite that base part of the copy,
    // and the slave's own counters stay.
    static_cast<LineFaults::Stats&>(stats) = line_.GetStats();
    return stats;
}

std::vector<std::string> ScriptedSlave::Received() {
    std::lock_guard<std::mutex> hold(mu_);
    return received_;
}

bool ScriptedSlave::WaitReceived(size_t count, int timeout_ms) {
    std::unique_lock<std::mutex> hold(mu_);
    return cv_.wait_for(hold, std::chrono::milliseconds(timeout_ms),
                        [&] { return received_.size() >= count; });
}

char ScriptedSlave::PumpChar(int pump) {
    // Pumps 0 to 9 become digits and from 10 on letters: pump 12 gives 'C'.
    return static_cast<char>(pump < 10 ? '0' + pump : 'A' + pump - 10);
}

std::string ScriptedSlave::EventBody(int pump, int nozzle, const std::string& code) {
    return std::string(1, PumpChar(pump)) + static_cast<char>('0' + nozzle) + code;
}

std::string ScriptedSlave::FuellingBody(const Fuelling& f) {
    std::string b = EventBody(f.pump, f.nozzle, f.off ? "20" : "04");
    b += Digits(f.value, 6) + f.value_dec + Digits(f.total, 8) + f.total_dec + Digits(f.price, 6) +
         f.price_dec + f.mode;
    // A fuelling that is off ends with time and date and carries no status or factor.
    if (f.off) return b + f.time + f.date;
    b += static_cast<char>(f.status);
    if (f.mode == '3') b += Digits(f.kfactor, 6);
    return b;
}

}  // namespace testsupport
