#include "testsupport/scripted_slave.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "testsupport/fakes.h"

namespace testsupport {

namespace {

std::string Digits(long v, int width) {
    char buf[32];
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
                if (c == '\x06') {
                    const auto lost =
                        std::find_if(faults_.begin(), faults_.end(),
                                     [](const Fault& f) { return f.kind == Fault::LoseAck; });
                    if (lost != faults_.end() || (rates_.lose_ack > 0 && Roll(rates_.lose_ack))) {
                        if (lost != faults_.end()) faults_.erase(lost);
                        ++stats_.acks_lost;
                        continue;
                    }
                    received_.emplace_back(1, c);
                    // The item on the line was delivered: the next one may go.
                    if (on_line_) answers_.pop_front();
                    on_line_ = false;
                    head_sends_ = 0;
                    continue;
                }
                if (c == '\x15') {
                    received_.emplace_back(1, c);
                    ++stats_.naks;
                    on_line_ = false;
                    continue;
                }
                if (c != '\x02') continue;  // the zero bytes after a request, or noise
            }
            pending_ += c;
            // STX ... ETX, two check characters.
            const size_t etx = pending_.find('\x03');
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
    if (on_line_ && head_sends_++ > 0) ++stats_.repeats;
    ++stats_.answers;
    return OnLine(AnswerFrame(digit_, body));
}

bool ScriptedSlave::Roll(int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng_) < percent;
}

std::string ScriptedSlave::OnLine(std::string frame) {
    Fault fault = Fault::AckLost();  // stands for none here
    const auto planned = std::find_if(faults_.begin(), faults_.end(),
                                      [](const Fault& f) { return f.kind != Fault::LoseAck; });
    if (planned != faults_.end()) {
        fault = *planned;
        faults_.erase(planned);
    } else if (rates_.drop > 0 && Roll(rates_.drop)) {
        fault.kind = Fault::DropAnswer;
    } else if (rates_.noise > 0 && Roll(rates_.noise)) {
        fault.kind = Fault::Noise;
        // Up to 18 bytes: more than 15 before the STX make the driver give up the answer.
        const int n = std::uniform_int_distribution<int>(1, 18)(rng_);
        for (int i = 0; i < n; ++i) {
            uint8_t b;
            do b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng_));
            while (b == 0x02);
            fault.bytes += static_cast<char>(b);
        }
    } else if (rates_.corrupt > 0 && Roll(rates_.corrupt)) {
        fault.kind = Fault::Corrupt;
        fault.position = std::uniform_int_distribution<size_t>(1, frame.size() - 1)(rng_);
        // A damaged byte that turned into STX or ETX could frame a shorter answer whose
        // check characters match by chance; a real line has that risk, the test does not.
        do fault.byte = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng_));
        while (fault.byte == 0x02 || fault.byte == 0x03 ||
               fault.byte == static_cast<uint8_t>(frame[fault.position]));
    }
    switch (fault.kind) {
        case Fault::DropAnswer:
            ++stats_.dropped;
            return "";
        case Fault::Noise:
            ++stats_.noisy;
            return fault.bytes + frame;
        case Fault::Corrupt:
            if (fault.position < frame.size()) {
                ++stats_.corrupted;
                frame[fault.position] = static_cast<char>(fault.byte);
            }
            return frame;
        case Fault::LoseAck:
            break;
    }
    return frame;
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
    faults_.push_back(fault);
}

void ScriptedSlave::SetFaultRates(const FaultRates& rates) {
    std::lock_guard<std::mutex> hold(mu_);
    rates_ = rates;
    rng_.seed(rates.seed);
}

size_t ScriptedSlave::Holding() {
    std::lock_guard<std::mutex> hold(mu_);
    return answers_.size();
}

ScriptedSlave::Stats ScriptedSlave::GetStats() {
    std::lock_guard<std::mutex> hold(mu_);
    return stats_;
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
    return static_cast<char>(pump < 10 ? '0' + pump : 'A' + pump - 10);
}

std::string ScriptedSlave::EventBody(int pump, int nozzle, const std::string& code) {
    return std::string(1, PumpChar(pump)) + static_cast<char>('0' + nozzle) + code;
}

std::string ScriptedSlave::FuellingBody(const Fuelling& f) {
    std::string b = EventBody(f.pump, f.nozzle, f.off ? "20" : "04");
    b += Digits(f.value, 6) + f.value_dec + Digits(f.total, 8) + f.total_dec + Digits(f.price, 6) +
         f.price_dec + f.mode;
    if (f.off) return b + f.time + f.date;
    b += static_cast<char>(f.status);
    if (f.mode == '3') b += Digits(f.kfactor, 6);
    return b;
}

}  // namespace testsupport
