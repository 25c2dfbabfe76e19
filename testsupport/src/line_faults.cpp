#include "testsupport/line_faults.h"

#include <algorithm>

namespace testsupport {

void LineFaults::SetRates(const Rates& rates) {
    rates_ = rates;
    rng_.seed(rates.seed);
}

bool LineFaults::Roll(int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng_) < percent;
}

bool LineFaults::AckIsLost() {
    const auto lost = std::find_if(faults_.begin(), faults_.end(),
                                   [](const Fault& f) { return f.kind == Fault::LoseAck; });
    if (lost == faults_.end() && !(rates_.lose_ack > 0 && Roll(rates_.lose_ack))) return false;
    if (lost != faults_.end()) faults_.erase(lost);
    ++stats_.acks_lost;
    return true;
}

std::string LineFaults::OnAnswer(std::string frame) {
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
        // Up to 18 bytes: more than 15 before the STX make the concentrator driver give up
        // the answer.
        const int n = std::uniform_int_distribution<int>(1, 18)(rng_);
        for (int i = 0; i < n; ++i) {
            uint8_t b;
            do b = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng_));
            while (b == 0x02);
            fault.bytes += static_cast<char>(b);
        }
    } else if (rates_.corrupt > 0 && Roll(rates_.corrupt) && frame.size() > 1) {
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

}  // namespace testsupport
