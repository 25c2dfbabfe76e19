#include "formato.h"

#include <algorithm>
#include <string_view>

#include "simulator/linhas_monitor.h"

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
    // Written into one buffer and made a string once: the fields of 64 fuelling nozzles are
    // formatted ten times a second.
    char16_t texto[64];
    int n = 0;
    auto Poe = [&](uint64_t v, int largura) {  // at least `largura` digits, zeros in front
        char16_t d[20];
        int k = 0;
        do {
            d[k++] = static_cast<char16_t>(u'0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k < largura) d[k++] = u'0';
        while (k > 0) texto[n++] = d[--k];
    };
    escala = std::clamp(escala, 0, 19);
    precisao = std::clamp(precisao, 1, 19);
    decimais = std::clamp(decimais, 0, 19);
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
        Poe(valor / Pot10(Digitos(valor) - precisao), 1);
        if (precisao > 1) {
            std::copy_backward(texto + 1, texto + n, texto + n + 1);
            texto[1] = separador.unicode();
            ++n;
        }
        texto[n++] = u'E';
        texto[n++] = u'+';
        Poe(static_cast<uint64_t>(expoente), 1);
    } else {
        Poe(inteiro, 1);
        if (decimais > 0) {
            // The first `decimais` of the `escala` fraction digits, zeros after them.
            texto[n++] = separador.unicode();
            const int casas = std::min(decimais, escala);
            if (casas > 0) Poe(valor % Pot10(escala) / Pot10(escala - casas), casas);
            for (int k = casas; k < decimais; ++k) texto[n++] = u'0';
        }
    }
    return QString(reinterpret_cast<const QChar*>(texto), n);
}

namespace {

QChar De1252(unsigned char c) {
    // 0x80-0x9F are letters and signs in Windows-1252, not control characters.
    static const char16_t k80[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return (c >= 0x80 && c < 0xA0) ? QChar(k80[c - 0x80]) : QChar(c);
}

}  // namespace

QString DeWindows1252(const std::string& bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    for (unsigned char c : bytes) out += De1252(c);
    return out;
}

QString LinhasParaMonitor(const std::string& texto, const std::vector<size_t>& fins) {
    std::string visivel;
    visivel.reserve(texto.size());
    size_t inicio = 0;
    for (size_t fim : fins) {
        if (inicio > 0) visivel += '\n';
        sim::LinhaVisivel(std::string_view(texto).substr(inicio, fim - inicio), visivel);
        inicio = fim + 1;  // past the '\n' that joins the lines
    }
    return DeWindows1252(visivel);
}

}  // namespace ui
