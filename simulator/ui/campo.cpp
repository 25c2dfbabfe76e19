#include "campo.h"

#include <qdrawutil.h>

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <climits>

namespace ui {

CampoBico::CampoBico(QObject* pai, const QString& nome, const QRect& geometria, const QWidget* box)
    : QObject(pai), geometria_(geometria), box_(box) {
    setObjectName(nome);
}

bool CampoBico::setText(const QString& texto) {
    if (texto == texto_) return false;
    texto_ = texto;
    return true;
}

CamposJanela::CamposJanela(QWidget* janela) : QWidget(janela) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CampoBico* CamposJanela::Campo(const QString& nome, const QRect& geometria, const QWidget* box) {
    auto* c = new CampoBico(this, nome, geometria, box);
    campos_.push_back(c);
    return c;
}

void CamposJanela::Completa() {
    QRegion forma;
    for (const CampoBico* c : campos_) forma += c->geometry();
    // Own coordinates are the window's.
    setGeometry(QRect(QPoint(0, 0), forma.boundingRect().bottomRight() + QPoint(1, 1)));
    setMask(forma);
    raise();
}

void CamposJanela::Repinta() {
    if (sujo_.isEmpty()) return;
    update(sujo_);
    sujo_ = QRegion();
}

void CamposJanela::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    const QRegion& r = event->region();
    const QRect limite = event->rect();
    const QPalette& pal = palette();
    for (const CampoBico* c : campos_) {
        const QRect g = c->geometry();
        if (!limite.intersects(g) || !r.intersects(g)) continue;
        const QPalette::ColorGroup grupo =
            c->Box()->isEnabled() ? QPalette::Active : QPalette::Disabled;
        // A sunken edit box, two pixels deep, with the number right-aligned inside.
        const QBrush base = pal.brush(grupo, QPalette::Base);
        qDrawWinPanel(&p, g, pal, true, &base);
        p.setPen(pal.color(grupo, QPalette::Text));
        p.drawText(g.adjusted(4, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, c->text());
    }
}

RotulosBomba::RotulosBomba(QWidget* box, const QRect& area) : QWidget(box) {
    setGeometry(area);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RotulosBomba::Rotulo(const QString& texto, const QRect& geometria) {
    rotulos_.push_back({texto, geometria.translated(-pos())});
}

void RotulosBomba::Ajusta() {
    // The captions sit in the gaps between the rows of fields: their ink, not their line
    // height, must fit there; with wide or tall fonts they shrink a pixel at a time.
    int altura = INT_MAX;
    QString todos;
    for (const Rotulo_& l : rotulos_) {
        altura = std::min(altura, l.geometria.height());
        todos += l.texto;
    }
    QFont f = font();
    for (int px = f.pixelSize(); px > 6; --px) {
        f.setPixelSize(px);
        tinta_ = QFontMetrics(f).tightBoundingRect(todos);
        bool cabe = tinta_.height() <= altura;
        for (const Rotulo_& l : rotulos_)
            cabe = cabe && QFontMetrics(f).horizontalAdvance(l.texto) <= l.geometria.width();
        if (cabe) break;
    }
    setFont(f);
}

void RotulosBomba::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    for (const Rotulo_& l : rotulos_) {
        if (!l.geometria.intersects(event->rect())) continue;
        const int base =
            l.geometria.top() + (l.geometria.height() - tinta_.height()) / 2 - tinta_.top();
        p.drawText(QPoint(l.geometria.left(), base), l.texto);
    }
}

}  // namespace ui
