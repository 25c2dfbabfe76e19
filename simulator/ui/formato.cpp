#include "formato.h"

#include <algorithm>

namespace ui {

namespace {

uint64_t Pot10(int n) {
    uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

int Digitos(uint64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

}  // namespace

QString FormataFixo(uint64_t valor, int escala, int precisao, int decimais, QChar separador) {
    // One rounding, half up, at the coarser of the two positions.
    const int corte = std::max({Digitos(valor) - precisao, escala - decimais, 0});
    if (corte > 0) {
        const uint64_t p = Pot10(corte);
        valor = (valor + p / 2) / p * p;
    }
    const uint64_t inteiro = valor / Pot10(escala);
    if (Digitos(inteiro) > precisao) {
        // Mantissa of `precisao` digits and the power of ten.
        const int expoente = Digitos(valor) - 1 - escala;
        const uint64_t mantissa = valor / Pot10(Digitos(valor) - precisao);
        QString m = QString::number(mantissa);
        if (precisao > 1) m.insert(1, separador);
        return m + QStringLiteral("E+") + QString::number(expoente);
    }
    QString frac = QString::number(valor % Pot10(escala)).rightJustified(escala, QLatin1Char('0'));
    frac = frac.left(decimais).leftJustified(decimais, QLatin1Char('0'));
    QString texto = QString::number(inteiro);
    if (decimais > 0) texto += separador + frac;
    return texto;
}

QString DeWindows1252(const std::string& bytes) {
    // 0x80-0x9F are letters and signs in Windows-1252, not control characters.
    static const char16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char c : bytes) out += (c >= 0x80 && c < 0xA0) ? QChar(k80[c - 0x80]) : QChar(c);
    return out;
}

}  // namespace ui
