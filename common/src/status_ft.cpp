/*
 * Turns a status code into its FT_ name text for the log, each with a leading blank; codes 0 to 18
 * index the table directly.
 */
#include "common/status_ft.h"

#include <array>

namespace qev {

std::string TextoStatusFt(uint32_t status) {
    static constexpr std::array<const char*, 19> kTexts = {
        " FT_OK",
        " FT_INVALID_HANDLE = 1",
        " FT_DEVICE_NOT_FOUND = 2",
        " FT_DEVICE_NOT_OPENED = 3",
        " FT_IO_ERROR = 4",
        " FT_INSUFFICIENT_RESOURCES = 5",
        " FT_INVALID_PARAMETER = 6",
        " FT_INVALID_BAUD_RATE = 7",
        " FT_DEVICE_NOT_OPENED_FOR_ERASE = 8",
        " FT_DEVICE_NOT_OPENED_FOR_WRITE = 9",
        " FT_FAILED_TO_WRITE_DEVICE = 10",
        " FT_EEPROM_READ_FAILED = 11",
        " FT_EEPROM_WRITE_FAILED = 12",
        " FT_EEPROM_ERASE_FAILED = 13",
        " FT_EEPROM_NOT_PRESENT = 14",
        " FT_EEPROM_NOT_PROGRAMMED = 15",
        " FT_INVALID_ARGS = 16",
        " FT_NOT_SUPPORTED = 17",
        " FT_OTHER_ERROR = 18",
    };
    // Any code past the table's 19 entries, such as 19 or 0xFFFFFFFF, gets the unknown-return text
    // instead.
    if (status < kTexts.size()) return kTexts[status];
    return " RETORNO DESCONHECIDO";
}

}  // namespace qev
