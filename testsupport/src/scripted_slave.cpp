#include "testsupport/scripted_slave.h"

#include <chrono>

#include "testsupport/fakes.h"

namespace testsupport {

std::string ScriptedSlave::OnBytes(const std::string& bytes) {
    std::string reply;
    {
        std::lock_guard<std::mutex> hold(mu_);
        for (char c : bytes) {
            if (pending_.empty()) {
                if (c == '\x06' || c == '\x15') {
                    received_.emplace_back(1, c);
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
    if (silent_ || request.compare(1, 2, "01") != 0) return "";
    std::string body = "1100" "5" "300" "00000001";
    if (!answers_.empty()) {
        body = answers_.front();
        answers_.pop_front();
    }
    return AnswerFrame(digit_, body);
}

void ScriptedSlave::QueueAnswer(const std::string& body) {
    std::lock_guard<std::mutex> hold(mu_);
    answers_.push_back(body);
}

void ScriptedSlave::SetSilent(bool silent) {
    std::lock_guard<std::mutex> hold(mu_);
    silent_ = silent;
}

void ScriptedSlave::SetDigit(char digit) {
    std::lock_guard<std::mutex> hold(mu_);
    digit_ = digit;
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

}  // namespace testsupport
