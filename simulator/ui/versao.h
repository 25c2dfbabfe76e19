#pragma once
// The program's own version, from the build (the version block of the Windows program).
#include <QString>

namespace ui {

// major "." minor "." release " (build " build ")"
inline QString TextoVersao() {
    return QStringLiteral("%1.%2.%3 (build %4)")
        .arg(QEV_VERSAO_MAJOR)
        .arg(QEV_VERSAO_MINOR)
        .arg(QEV_VERSAO_RELEASE)
        .arg(QEV_VERSAO_BUILD);
}

}  // namespace ui
