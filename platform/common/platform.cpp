#include "platform/platform.h"

namespace plat {

Platform System() {
    return Platform{&SystemClock(),      &SystemSync(),   &SystemWindow(), &SystemFileSystem(),
                    &SystemSystemInfo(), &SystemFtd2xx(), &SystemUdp(),    &SystemProcesses()};
}

}  // namespace plat
