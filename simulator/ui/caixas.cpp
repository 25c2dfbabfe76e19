/*
 * Shows the simulator's modal message boxes through QMessageBox and installs Qt's own Brazilian
 * Portuguese translation for their buttons.
 */
#include "caixas.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>

namespace ui {

void CaixasQt::Mostra(const QString& texto, const QString& titulo, Icone icone) {
    // Only Erro gets the critical icon; any other value gets the warning icon.
    QMessageBox box(icone == Erro ? QMessageBox::Critical : QMessageBox::Warning, titulo, texto,
                    QMessageBox::Ok);
    box.exec();
}

bool CaixasQt::Pergunta(const QString& texto, const QString& titulo) {
    QMessageBox box(QMessageBox::Warning, titulo, texto, QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QTranslator* InstalaTraducaoQt() {
    auto* t = new QTranslator(QCoreApplication::instance());
    // On a failed load or install the translator is deleted and null returned.
    if (!t->load(QStringLiteral("qtbase_pt_BR"),
                 QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(t)) {
        delete t;
        return nullptr;
    }
    return t;
}

}  // namespace ui
