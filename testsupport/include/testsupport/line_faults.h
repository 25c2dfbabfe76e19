#pragma once
// Faults of the serial line between a driver and the peer a test plays: an answer lost, noise
// before it, a damaged byte, the driver's acknowledgement lost on its way. Faults are
// scheduled one by one or drawn at random. Not locked: the peer that owns it locks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <random>
#include <string>

namespace testsupport {

class LineFaults {
  public:
    // One fault of the line, for the next answer (or, for LoseAck, the next ACK).
    struct Fault {
        enum Kind {
            DropAnswer,  // the answer never reaches the driver
            Noise,       // `bytes` come before the answer's STX
            Corrupt,     // the byte at `position` (STX = 0) arrives as `byte`
            LoseAck,     // the driver's next ACK never reaches the peer
        } kind;
        size_t position = 0;
        uint8_t byte = 0;
        std::string bytes;

        static Fault Drop() { return {DropAnswer, 0, 0, {}}; }
        static Fault NoiseFirst(std::string bytes) { return {Noise, 0, 0, std::move(bytes)}; }
        static Fault Damage(size_t position, uint8_t byte) { return {Corrupt, position, byte, {}}; }
        static Fault AckLost() { return {LoseAck, 0, 0, {}}; }
    };
    // Faults drawn at random for every answer and ACK, in percent (0 = never).
    struct Rates {
        int drop = 0, noise = 0, corrupt = 0, lose_ack = 0;
        uint32_t seed = 1;
    };
    struct Stats {
        size_t dropped = 0, noisy = 0, corrupted = 0, acks_lost = 0;
    };

    void Schedule(const Fault& fault) { faults_.push_back(fault); }
    void SetRates(const Rates& rates);

    // The answer frame as it reaches the driver ("" when it is lost): the first scheduled
    // answer fault, else one drawn at the rates.
    std::string OnAnswer(std::string frame);
    // True when the driver's ACK now on its way is lost (the first scheduled LoseAck, else
    // drawn at the rate).
    bool AckIsLost();

    const Stats& GetStats() const { return stats_; }

  private:
    bool Roll(int percent);

    std::deque<Fault> faults_;
    Rates rates_;
    std::mt19937 rng_{1};
    Stats stats_;
};

}  // namespace testsupport
