#pragma once
// The windows' font, Tahoma, where a Linux desktop most often has none. The nozzle fields
// are sized for Tahoma's numbers: a face that draws them wider cuts values that Tahoma shows
// whole. So the windows take Tahoma where it is installed, else the face with Tahoma's
// metrics that Wine's fonts hold (fonts-wine, found at its installed path), else the largest
// size of a narrower face that draws no sign of a number wider than Tahoma does.
#include <QFont>
#include <QString>
#include <QStringList>

namespace ui {

// Tahoma of `pixels` pixels, or the stand-in above.
QFont FonteTahoma(int pixels);

// The stand-in chosen among `familias`, in that order at each size, from `pixels` down: the
// first face at the largest size whose signs of a number are all no wider than Tahoma's at
// `pixels` (a default sans-serif face when none is).
QFont FonteComoTahoma(int pixels, const QStringList& familias);

// The signs the nozzle fields show: digits, both decimal separators, and the scientific
// notation's.
inline constexpr const char* kSinaisNumero = "0123456789.,E+";

// Tahoma's advance of such a sign at `pixels` pixels (0 for any other character).
double AvancoTahoma(QChar c, int pixels);

}  // namespace ui
