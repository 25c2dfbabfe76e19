#pragma once
#include <cstdint>

namespace plat {

// The USB-serial master as the drivers drive it: the D2XX calls they make, with D2XX's
// status numbers, so that status texts read the same on every platform.
using FtHandle = uintptr_t;
using FtStatus = uint32_t;
constexpr FtHandle kFtInvalidHandle = static_cast<FtHandle>(-1);

enum : FtStatus {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_OTHER_ERROR = 18,
};

constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;
constexpr uint8_t FT_BITS_8 = 8;
constexpr uint8_t FT_STOP_BITS_1 = 0;
constexpr uint8_t FT_PARITY_NONE = 0;
constexpr uint16_t FT_FLOW_NONE = 0;
constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;

class Ftd2xx {
  public:
    virtual ~Ftd2xx() = default;
    virtual FtStatus OpenEx(const char* serial, uint32_t flags, FtHandle* handle) = 0;
    virtual FtStatus CyclePort(FtHandle h) = 0;
    virtual FtStatus SetBaudRate(FtHandle h, uint32_t baud) = 0;
    virtual FtStatus SetDataCharacteristics(FtHandle h, uint8_t bits, uint8_t stop,
                                            uint8_t parity) = 0;
    virtual FtStatus SetFlowControl(FtHandle h, uint16_t flow, uint8_t xon, uint8_t xoff) = 0;
    virtual FtStatus SetTimeouts(FtHandle h, uint32_t read_ms, uint32_t write_ms) = 0;
    virtual FtStatus SetUSBParameters(FtHandle h, uint32_t in_size, uint32_t out_size) = 0;
    virtual FtStatus SetLatencyTimer(FtHandle h, uint8_t ms) = 0;
    virtual FtStatus Purge(FtHandle h, uint32_t mask) = 0;
    virtual FtStatus GetLibraryVersion(uint32_t* version) = 0;
    virtual FtStatus GetDriverVersion(FtHandle h, uint32_t* version) = 0;
    virtual FtStatus GetQueueStatus(FtHandle h, uint32_t* rx_bytes) = 0;
    // Returns when `size` bytes came or the read time-out ran out, with what came.
    virtual FtStatus Read(FtHandle h, void* buffer, uint32_t size, uint32_t* got) = 0;
    virtual FtStatus Write(FtHandle h, const void* buffer, uint32_t size, uint32_t* written) = 0;
    virtual FtStatus GetStatus(FtHandle h, uint32_t* rx_bytes, uint32_t* tx_bytes,
                               uint32_t* events) = 0;
    virtual FtStatus ResetDevice(FtHandle h) = 0;
    virtual FtStatus Close(FtHandle h) = 0;
    // Reloads the D2XX driver for a device kind (Win32: FT_Reload, bound by name).
    virtual FtStatus Reload(uint16_t vendor_id, uint16_t product_id) = 0;
};

// Win32: ftd2xx.dll, loaded at the first open from this library's folder or the system
// folder. POSIX: the tty of the converter whose name in /dev/serial/by-id (or
// QEV_SERIAL_BY_ID_DIR) holds the serial number.
Ftd2xx& SystemFtd2xx();

}  // namespace plat
