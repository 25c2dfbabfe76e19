/*
 * Gathers the host's real clock, sync, window, file, system-info, D2XX, UDP and process services
 * into one Platform, and gives Sync's default wait, which treats 0xFFFFFFFF as no deadline.
 */
#include "platform/platform.h"

#include <chrono>

namespace plat {

Platform System() {
    return Platform{&SystemClock(),      &SystemSync(),   &SystemWindow(), &SystemFileSystem(),
                    &SystemSystemInfo(), &SystemFtd2xx(), &SystemUdp(),    &SystemProcesses()};
}

}  // namespace plat

namespace plat {

bool Sync::WaitFor(std::unique_lock<std::mutex>& hold, std::condition_variable& cv,
                   uint32_t timeout_ms, const std::function<bool()>& ready) {
    // Only the all-ones value waits without end; any other value, 0 included, is a deadline.
    if (timeout_ms == 0xFFFFFFFFu) {
        cv.wait(hold, ready);
        return true;
    }
    return cv.wait_for(hold, std::chrono::milliseconds(timeout_ms), ready);
}

}  // namespace plat
