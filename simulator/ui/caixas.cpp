#include "caixas.h"

#include <QMessageBox>

namespace ui {

void CaixasQt::Mostra(const QString& texto, const QString& titulo, Icone icone) {
    QMessageBox box(icone == Erro ? QMessageBox::Critical : QMessageBox::Warning, titulo, texto,
                    QMessageBox::Ok);
    box.exec();
}

bool CaixasQt::Pergunta(const QString& texto, const QString& titulo) {
    QMessageBox box(QMessageBox::Warning, titulo, texto, QMessageBox::Yes | QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace ui
