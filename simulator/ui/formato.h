#pragma once
// Texts of the windows: the fixed-point numbers of the nozzle fields and the engine's
// 8-bit texts.
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

// `valor` / 10^`escala` as the nozzle fields show it: rounded once, to at most `precisao`
// significant digits and to `decimais` decimals, whichever keeps fewer; printed with exactly
// `decimais` decimals and the given separator; an integer part longer than `precisao` goes
// out in scientific notation ("1.235E+7").
QString FormataFixo(uint64_t valor, int escala, int precisao, int decimais, QChar separador);

// Windows-1252 bytes (monitor lines, the endpoint's error text) as Unicode.
QString DeWindows1252(const std::string& bytes);

// Monitor lines joined by '\n', `fins` where each ends (a line may hold a line-feed byte of
// its own), as the monitor list shows them (sim::LinhaVisivel): one line per monitor line.
QString LinhasParaMonitor(const std::string& texto, const std::vector<size_t>& fins);

}  // namespace ui
