/*
 * Builds the fixed-size about dialog by hand: a sunken panel of caption and value label pairs, a
 * read-only description box, and an OK button that closes the dialog. The constructor does all the
 * work. The two version labels start as a dash and get their text at its end: the slave's from a
 * fixed string, the program's from TextoVersao.
 */
#include "frm_sobre.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "fonte.h"
#include "versao.h"

namespace ui {

TFrmSobre::TFrmSobre()
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("FrmSobre"));
    setWindowTitle(QStringLiteral("Sobre o Simulador de Bomba"));
    setFont(FonteTahoma(11));
    setFixedSize(336, 230);

    auto* painel = new QFrame(this);
    painel->setObjectName(QStringLiteral("Panel1"));
    painel->setFrameShape(QFrame::Panel);
    painel->setFrameShadow(QFrame::Sunken);
    painel->setGeometry(8, 8, 320, 176);

    // Each pair puts a caption at x 12 and its value at x 96 on the same row, both children of the
    // panel. Only the value label is returned, so callers can name it or change its text later.
    auto par = [painel](int top, const QString& rotulo, const QString& valor) {
        auto* r = new QLabel(rotulo, painel);
        r->setGeometry(12, top, 80, 16);
        auto* v = new QLabel(valor, painel);
        v->setGeometry(96, top, 210, 16);
        return v;
    };
    par(12, QStringLiteral("Produto:"), QStringLiteral("Simulador de Bomba"));
    par(32, QStringLiteral("Empresa:"), QStringLiteral("Tarvo"));
    LblVersaoSimulador = par(52, QStringLiteral("v. Simulador:"), QStringLiteral("-"));
    LblVersaoSimulador->setObjectName(QStringLiteral("LblVersaoSimulador"));
    LblVersaoSlave = par(72, QStringLiteral("v. Slave:"), QStringLiteral("-"));
    LblVersaoSlave->setObjectName(QStringLiteral("LblVersaoSlave"));
    auto* desc = new QLabel(QStringLiteral("Descrição:"), painel);
    desc->setGeometry(12, 92, 80, 16);
    MemoDesc = new QPlainTextEdit(painel);
    MemoDesc->setObjectName(QStringLiteral("MemoDesc"));
    MemoDesc->setGeometry(92, 90, 216, 76);
    MemoDesc->setReadOnly(true);
    MemoDesc->setFrameShape(QFrame::NoFrame);
    MemoDesc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoDesc->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Giving the text box the window's background colour makes the description read as part of the
    // panel, not as an editable field.
    QPalette pal = MemoDesc->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Window));
    MemoDesc->setPalette(pal);
    MemoDesc->setPlainText(
        QStringLiteral("Simula o funcionamento da\nautomação QEV\n"
                       "para gerenciamento de bombas\nGilbarco e Wayne"));

    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(130, 194, 75, 25);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::close);  // BtnOkClick

    // FormCreate: the slave version, and the program's own.
    LblVersaoSlave->setText(QStringLiteral("3.0.1"));
    LblVersaoSimulador->setText(TextoVersao());
}

}  // namespace ui
