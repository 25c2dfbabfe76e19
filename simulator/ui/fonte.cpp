#include "fonte.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>

namespace ui {

namespace {

// Wine's Tahoma, as Debian's fonts-wine installs it: the same advance widths as Tahoma. Its
// bold face (tahomabd.ttf) draws no heavier than the regular one at these sizes: bold text is
// made from the regular face instead.
constexpr const char* kTahomaWine = "/usr/share/wine/fonts/tahoma.ttf";

// Faces tried after Tahoma, narrowest first; the desktop's sans-serif face comes last.
constexpr const char* kEstepes[] = {"DejaVu Sans Condensed", "Liberation Sans Narrow"};

constexpr int kMenorPixels = 6;

void InstalaTahomaDoWine() {
    // Fontconfig does not look in Wine's folder: the program adds the file itself, once.
    static const bool instalada =
        QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ||
        QFontDatabase::addApplicationFont(QString::fromLatin1(kTahomaWine)) >= 0;
    (void)instalada;
}

bool CabeComoTahoma(const QFont& fonte, int pixels) {
    const QFontMetricsF fm(fonte);
    for (const char* c = kSinaisNumero; *c != '\0'; ++c) {
        const QChar sinal = QLatin1Char(*c);
        // A 64th of a pixel: the unit of a face's hinted advances.
        if (fm.horizontalAdvance(sinal) > AvancoTahoma(sinal, pixels) + 1.0 / 64) return false;
    }
    return true;
}

}  // namespace

double AvancoTahoma(QChar c, int pixels) {
    // Tahoma's advance widths in thousandths of the em.
    int milesimos = 0;
    if (c.isDigit()) {
        milesimos = 546;
    } else if (c == QLatin1Char('.') || c == QLatin1Char(',')) {
        milesimos = 303;
    } else if (c == QLatin1Char('E')) {
        milesimos = 561;
    } else if (c == QLatin1Char('+')) {
        milesimos = 728;
    }
    return milesimos * pixels / 1000.0;
}

QFont FonteComoTahoma(int pixels, const QStringList& familias) {
    QStringList todas = familias;
    todas << QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).family();
    QFont fonte;
    for (int px = pixels; px >= kMenorPixels; --px) {
        for (const QString& familia : todas) {
            fonte = QFont(familia);
            fonte.setStyleHint(QFont::SansSerif);
            fonte.setPixelSize(px);
            // A family that is not installed resolves to another face, measured under it.
            if (QFontInfo(fonte).family() != familia) continue;
            if (CabeComoTahoma(fonte, pixels)) return fonte;
        }
    }
    return fonte;
}

QFont FonteTahoma(int pixels) {
    InstalaTahomaDoWine();
    QStringList familias{QStringLiteral("Tahoma")};
    for (const char* f : kEstepes) familias << QString::fromLatin1(f);
    return FonteComoTahoma(pixels, familias);
}

}  // namespace ui
