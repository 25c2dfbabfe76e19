#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

#include "common/day_log.h"
#include "platform/ftd2xx.h"

namespace qev {

// The USB-serial masters of the concentrator driver (1-4): open and set-up, and the guarded
// byte operations with their retries. The handle and reset tables belong to the driver;
// the link only reads and writes them.
class MasterLink {
public:
    static constexpr int kMasters = 4;
    static constexpr uint32_t kReadTimeoutMs = 100;  // READ_TIMEOUT
    static constexpr int kReadTries = 20;            // TENTA_READ
    static constexpr uint32_t kWriteTimeoutMs = 50;  // WRITE_TIMEOUT
    static constexpr int kWriteTries = 3;            // TENTA_WRITE
    static constexpr uint32_t kWaitEnvAckMs = 15;    // WAIT_ENV_ACK

    MasterLink(DayLog& log, plat::Ftd2xx& ftdi, std::atomic<plat::FtHandle>* hmaster,
               std::atomic<uint8_t>* reset_em_curso, const char* const* serials);

    // 1, or -1 (open failed) to -8 (a setting failed, the master stays open); -7 also for a
    // master outside 1-4.
    int32_t AbreMaster(int m);

    // `stop` is the polling thread's stop request: every try gives up while it is set.
    bool ReadQevMasterCarac(int m, uint8_t& out, const std::atomic<bool>& stop);
    bool WriteQevMasterCarac(int m, uint8_t byte, const std::atomic<bool>& stop);
    bool WriteQevMasterBuf(int m, const uint8_t* frame, uint8_t size,
                           const std::atomic<bool>& stop);
    void LimpaBufferQevMaster(int m, const std::atomic<bool>& stop);
    void LogStatusBuf(std::string_view text, int m);

private:
    bool Guard(int m, const char* op, const std::atomic<bool>& stop);
    void LogTxQueue(int m, const char* prefix);
    plat::FtHandle Handle(int m) const { return hmaster_[m].load(); }

    DayLog& log_;
    plat::Ftd2xx& ftdi_;
    std::atomic<plat::FtHandle>* hmaster_;
    std::atomic<uint8_t>* reset_em_curso_;
    const char* const* serials_;
    std::atomic<uint8_t> drain_count_{0};  // over all masters, paces the drain line
};

}  // namespace qev
