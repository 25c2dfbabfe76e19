#pragma once
#include <memory>

namespace testsupport {

// Ends the driver that `driver` holds. Its threads call back through `driver` (link hooks, the
// window procedure answering with PostRecebido), and unique_ptr::reset empties the pointer
// before the destructor runs: the close ends them while `driver` still points to the driver.
template <class Driver>
void EndDriver(std::unique_ptr<Driver>& driver) {
    if (!driver) return;
    driver->CloseDevice();
    driver.reset();
}

}  // namespace testsupport
