#pragma once
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ftd2xx.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "platform/sysinfo.h"
#include "platform/udp.h"
#include "platform/window.h"

namespace plat {

// The outside world of one driver instance. The real library uses System(); tests put fakes in.
struct Platform {
    Clock* clock;
    Sync* sync;
    Window* window;
    FileSystem* files;
    SystemInfo* system;
    Ftd2xx* ftdi;
    Udp* udp;
    Processes* processes;
};

Platform System();

}  // namespace plat
