#pragma once
// Pump-module frames with their check characters, worked out by the test support's own XOR
// so that a fault in the codec's check shows.
#include <string>

#include "platform/clock.h"
#include "testsupport/frames.h"

namespace jex_test {

// A frame from its body (STX through 0xF0): the check characters of the body, then ETX.
inline std::string ComCheck(std::string corpo) {
    corpo += testsupport::CheckChars(corpo);
    corpo += '\x03';
    return corpo;
}

// A local time of day as the poll carries it.
inline plat::LocalTime Hora(int ano, int mes, int dia, int hora, int minuto, int segundo) {
    plat::LocalTime t;
    t.year = ano;
    t.month = mes;
    t.day = dia;
    t.hour = hora;
    t.minute = minuto;
    t.second = segundo;
    return t;
}

}  // namespace jex_test
