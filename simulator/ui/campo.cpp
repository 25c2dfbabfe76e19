#include "campo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>
#include <climits>

namespace ui {

namespace {

// A field's text lies on the line of its edit, which starts a pixel inside the field's 2 px
// box and reaches to the box: as in the edits the fields were sized for, a field w px wide
// shows a text of up to w - 6 px.
QRect LinhaTexto(const QRect& interno) {
    return interno.adjusted(1, 0, 0, 0);
}

// Where a right-aligned edit starts a text `largura` px wide on `linha`: it keeps a pixel
// for its cursor and one more after the text. A text that does not fit starts at the line's
// start (the edit scrolls it from there).
int InicioTexto(const QRect& linha, qreal largura) {
    const int usada = qRound(largura) + 1;
    return usada <= linha.width() ? linha.right() - usada : linha.left();
}

// What accessibility tools read of a field: its name, and its text whether or not its edit
// holds it now (the edit takes it only while it shows itself); the selection and the cursor
// are the edit's.
class CampoAcessivel : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit CampoAcessivel(CampoBico* campo)
        : QAccessibleWidget(campo, QAccessible::EditableText) {}

    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? Campo()->Texto() : QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.selectableText = true;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    void selection(int indice, int* inicio, int* fim) const override {
        *inicio = *fim = 0;
        if (indice != 0 || !Proprio()) return;
        *inicio = Campo()->selectionStart();
        *fim = Campo()->selectionEnd();
    }
    int selectionCount() const override { return Proprio() ? 1 : 0; }
    void addSelection(int inicio, int fim) override { setSelection(0, inicio, fim); }
    void removeSelection(int) override { Campo()->deselect(); }
    void setSelection(int, int inicio, int fim) override {
        if (Campo()->SeMostra()) Campo()->setSelection(inicio, fim - inicio);
    }
    int cursorPosition() const override {
        return Campo()->SeMostra() ? Campo()->cursorPosition() : 0;
    }
    void setCursorPosition(int posicao) override {
        if (Campo()->SeMostra()) Campo()->setCursorPosition(posicao);
    }
    QString text(int inicio, int fim) const override {
        return Campo()->Texto().mid(inicio, fim - inicio);
    }
    int characterCount() const override { return static_cast<int>(Campo()->Texto().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* inicio, int* fim) const override {
        *inicio = *fim = 0;
        return {};
    }

  private:
    CampoBico* Campo() const { return static_cast<CampoBico*>(widget()); }
    bool Proprio() const { return Campo()->SeMostra() && Campo()->hasSelectedText(); }
};

QAccessibleInterface* FabricaAcessivel(const QString& classe, QObject* objeto) {
    if (classe == QLatin1String(CampoBico::staticMetaObject.className()) && objeto &&
        objeto->isWidgetType())
        return new CampoAcessivel(static_cast<CampoBico*>(objeto));
    return nullptr;
}

// The ink of a text as the font draws it, around the baseline.
QRect TintaDesenhada(const QFont& fonte, const QString& texto) {
    const QFontMetrics fm(fonte);
    const int h = fm.height();
    QImage imagem(fm.horizontalAdvance(texto) + 2 * h, 3 * h, QImage::Format_ARGB32_Premultiplied);
    imagem.fill(Qt::transparent);
    const QPoint base(h, 2 * h);
    {
        QPainter p(&imagem);
        p.setFont(fonte);
        p.setPen(Qt::black);
        p.drawText(base, texto);
    }
    QRect tinta;
    for (int y = 0; y < imagem.height(); ++y) {
        const auto* linha = reinterpret_cast<const QRgb*>(imagem.constScanLine(y));
        for (int x = 0; x < imagem.width(); ++x)
            if (qAlpha(linha[x]) != 0) tinta |= QRect(x, y, 1, 1);
    }
    return tinta.translated(-base);
}

}  // namespace

CampoBico::CampoBico(CamposJanela& campos, const QString& nome, const QRect& geometria,
                     const QString& nomeAcessivel)
    : QLineEdit(campos.parentWidget()),
      campos_(campos),
      interno_(geometria.adjusted(2, 2, -2, -2)) {
    static const bool fabrica = (QAccessible::installFactory(FabricaAcessivel), true);
    (void)fabrica;
    setObjectName(nome);
    setAccessibleName(nomeAcessivel);
    setGeometry(geometria);
    setReadOnly(true);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The edit's line is its contents less 2 px at each side: the margins put it where the
    // painted fields put their text.
    QStyleOptionFrame opcao;
    initStyleOption(&opcao);
    const QRect conteudo = style()->subElementRect(QStyle::SE_LineEditContents, &opcao, this);
    const QRect linha = LinhaTexto(rect().adjusted(2, 2, -2, -2)).adjusted(-2, 0, 2, 0);
    setTextMargins(linha.left() - conteudo.left(), 0, conteudo.right() - linha.right(), 0);
    // Under the painted fields it is never seen: it neither lays out a new text nor repaints.
    setUpdatesEnabled(false);
}

bool CampoBico::setTexto(const QString& texto) {
    if (texto == texto_) return false;
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent mudou(this, 0, texto_, texto);
        texto_ = texto;
        QAccessible::updateAccessibility(&mudou);
    } else {
        texto_ = texto;
    }
    if (seMostra_) {
        // The user's selection outlives the update: the whole text when it was whole, else the
        // same characters with the cursor at the same end. Without one, the edit shows its new
        // text from its start.
        const int inicio = selectionStart(), tamanho = static_cast<int>(selectedText().size());
        const bool tudo = tamanho > 0 && tamanho == text().size();
        const bool noInicio = cursorPosition() == inicio;
        setText(texto_);
        const int fim = static_cast<int>(texto_.size());
        if (tudo) {
            selectAll();
        } else if (tamanho > 0 && inicio < fim) {
            const int n = std::min(tamanho, fim - inicio);
            if (noInicio) {
                setSelection(inicio + n, -n);
            } else {
                setSelection(inicio, n);
            }
        } else {
            setCursorPosition(0);
        }
    }
    return true;
}

void CampoBico::Mostra(bool mostra) {
    if (mostra == seMostra_) return;
    seMostra_ = mostra;
    if (mostra) {
        if (text() != texto_) {
            setText(texto_);
            setCursorPosition(0);
        }
        setUpdatesEnabled(true);
        raise();
    } else {
        stackUnder(&campos_);
        setUpdatesEnabled(false);
        campos_.update(geometry());  // painted again, with its text of now
    }
}

void CampoBico::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    // The edit clips its text only at its own edges, and its line reaches to the 2 px box: a
    // longer text is cut at the box, as on the painted fields, by drawing the box again.
    QPainter p(this);
    p.setClipRegion(QRegion(rect()) - QRegion(rect().adjusted(2, 2, -2, -2)));
    QStyleOptionFrame opcao;
    initStyleOption(&opcao);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &opcao, &p, this);
}

void CampoBico::focusInEvent(QFocusEvent* event) {
    Mostra(true);
    QLineEdit::focusInEvent(event);
}

void CampoBico::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Its context menu takes the focus for a while: the edit stays as it is. When another
    // window is activated it goes back under the painted fields (one live edit at most in the
    // program); it keeps its selection, and shows itself again when its window is activated.
    if (event->reason() != Qt::PopupFocusReason) Mostra(false);
}

CamposJanela::CamposJanela(QWidget* janela) : QWidget(janela) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CampoBico* CamposJanela::Campo(const QString& nome, const QRect& geometria,
                               const QString& nomeAcessivel, const QWidget* box) {
    auto* c = new CampoBico(*this, nome, geometria, nomeAcessivel);
    lugares_.push_back({geometria, box, c});
    return c;
}

void CamposJanela::Completa() {
    QRegion forma;
    for (const Lugar& l : lugares_) forma += l.geometria;
    // Own coordinates are the window's.
    setGeometry(QRect(QPoint(0, 0), forma.boundingRect().bottomRight() + QPoint(1, 1)));
    setMask(forma);
    raise();
    for (size_t k = 0; k < lugares_.size(); ++k)
        porInterno_.insert(lugares_[k].campo->Interno().topLeft(), k);
}

void CamposJanela::Repinta() {
    if (sujos_.empty()) return;
    // Top to bottom, left to right: each rectangle then joins the region at its end, without
    // the region's rectangles being merged again for every field.
    std::sort(sujos_.begin(), sujos_.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    QRegion sujo;
    for (const QRect& r : sujos_) sujo += r;
    sujos_.clear();
    update(sujo);
}

void CamposJanela::PreparaGlifos() {
    // The digits and signs of the numbers, laid out once: a field's text is drawn from them
    // without shaping it again at each change.
    fonteGlifos_ = QRawFont::fromFont(font());
    const QString sinais = QStringLiteral("0123456789.,E+- ");
    const QList<quint32> indices = fonteGlifos_.glyphIndexesForString(sinais);
    const QList<QPointF> avancos = fonteGlifos_.advancesForGlyphIndexes(indices);
    for (Glifo& g : glifos_) g = {};
    temGlifos_ = false;
    for (qsizetype k = 0; k < sinais.size() && k < indices.size() && k < avancos.size(); ++k) {
        if (indices[k] == 0) continue;
        glifos_[sinais[k].unicode()] = {indices[k], avancos[k].x()};
        temGlifos_ = true;
    }
}

bool CamposJanela::PoeNumero(Tinta& t, const QRect& interno, const QString& texto) const {
    if (!temGlifos_) return false;
    const QRect linha = LinhaTexto(interno);
    qreal x = 0;
    for (QChar c : texto) {
        if (c.unicode() >= 128 || glifos_[c.unicode()].indice == 0) return false;
        x += glifos_[c.unicode()].avanco;
    }
    const qreal subida = fonteGlifos_.ascent(), descida = fonteGlifos_.descent();
    if (qRound(x) + 1 > linha.width() || subida + descida > linha.height()) return false;
    const qreal base = qRound(linha.top() + (linha.height() - (subida + descida)) / 2 + subida);
    qreal pos = InicioTexto(linha, x);
    for (QChar c : texto) {
        const Glifo& g = glifos_[c.unicode()];
        t.indices.push_back(g.indice);
        t.posicoes.push_back(QPointF(pos, base));
        pos += g.avanco;
    }
    return true;
}

void CamposJanela::DesenhaTintas(QPainter& p, Tinta (&tintas)[2]) {
    // One run per colour for all the fields of a paint.
    const QPalette& pal = palette();
    const QPalette::ColorGroup grupos[2] = {QPalette::Active, QPalette::Disabled};
    for (int k = 0; k < 2; ++k) {
        Tinta& t = tintas[k];
        if (t.indices.isEmpty()) continue;
        {
            QGlyphRun run;
            run.setRawFont(fonteGlifos_);
            run.setGlyphIndexes(t.indices);
            run.setPositions(t.posicoes);
            p.setPen(pal.color(grupos[k], QPalette::Text));
            p.drawGlyphRun(QPointF(0, 0), run);
        }
        // The run no longer shares the lists: they keep their room for the next paint.
        t.indices.clear();
        t.posicoes.clear();
    }
}

void CamposJanela::PintaInterno(QPainter& p, const Lugar& l, Tinta (&tintas)[2]) {
    const CampoBico& c = *l.campo;
    const QRect interno = l.geometria.adjusted(2, 2, -2, -2);
    const QPalette& pal = palette();
    const bool habilitado = l.box->isEnabled();
    const QPalette::ColorGroup grupo = habilitado ? QPalette::Active : QPalette::Disabled;
    p.fillRect(interno, pal.brush(grupo, QPalette::Base));
    if (PoeNumero(tintas[habilitado ? 0 : 1], interno, c.Texto())) return;
    // Drawn as the edit places it; a number wider than its field shows from its start, as
    // the edit does until it is scrolled; whatever the font, its ink stays inside the field.
    const QRect linha = LinhaTexto(interno);
    const int inicio = InicioTexto(linha, p.fontMetrics().horizontalAdvance(c.Texto()));
    p.save();
    p.setClipRect(interno);
    p.setPen(pal.color(grupo, QPalette::Text));
    p.drawText(linha.adjusted(inicio - linha.left(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               c.Texto());
    p.restore();
}

void CamposJanela::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!temGlifos_) PreparaGlifos();
    Tinta(&tintas)[2] = tintas_;
    // A beat repaints the insides of the fields it changed: each is found by its place.
    QRegion r;
    for (const QRect& parte : event->region()) {
        const auto k = porInterno_.constFind(parte.topLeft());
        if (k != porInterno_.cend() && lugares_[*k].geometria.adjusted(2, 2, -2, -2) == parte) {
            PintaInterno(p, lugares_[*k], tintas);
        } else {
            r += parte;
        }
    }
    if (!r.isEmpty()) {
        // Anything else (an expose): whole fields where the region reaches their frames.
        const QRect limite = r.boundingRect();
        const QPalette& pal = palette();
        for (const Lugar& l : lugares_) {
            const QRect g = l.geometria;
            if (!limite.intersects(g) || !r.intersects(g)) continue;
            const QPalette::ColorGroup grupo =
                l.box->isEnabled() ? QPalette::Active : QPalette::Disabled;
            const QRect interno = g.adjusted(2, 2, -2, -2);
            bool moldura = false;
            for (const QRect& parte : r)
                if (parte.intersects(g) && !interno.contains(parte.intersected(g))) moldura = true;
            if (moldura) {
                // A sunken edit box, two pixels deep (dark outside, darker inside, light at
                // the bottom and right); plain rectangles, no paths.
                const int x0 = g.left(), y0 = g.top(), x1 = g.right(), y1 = g.bottom();
                p.fillRect(QRect(x0, y0, g.width() - 1, 1), pal.color(grupo, QPalette::Mid));
                p.fillRect(QRect(x0, y0, 1, g.height() - 1), pal.color(grupo, QPalette::Mid));
                p.fillRect(QRect(x0, y1, g.width(), 1), pal.color(grupo, QPalette::Light));
                p.fillRect(QRect(x1, y0, 1, g.height()), pal.color(grupo, QPalette::Light));
                p.fillRect(QRect(x0 + 1, y0 + 1, g.width() - 3, 1),
                           pal.color(grupo, QPalette::Dark));
                p.fillRect(QRect(x0 + 1, y0 + 1, 1, g.height() - 3),
                           pal.color(grupo, QPalette::Dark));
                p.fillRect(QRect(x0 + 1, y1 - 1, g.width() - 2, 1),
                           pal.color(grupo, QPalette::Midlight));
                p.fillRect(QRect(x1 - 1, y0 + 1, 1, g.height() - 2),
                           pal.color(grupo, QPalette::Midlight));
            }
            PintaInterno(p, l, tintas);
        }
    }
    DesenhaTintas(p, tintas);
}

void CamposJanela::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) temGlifos_ = false;
    QWidget::changeEvent(event);
}

RotulosBomba::RotulosBomba(QWidget* box, const QRect& area) : QWidget(box) {
    setGeometry(area);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void RotulosBomba::Rotulo(const QString& texto, const QRect& vao) {
    rotulos_.push_back({texto, vao.translated(-pos())});
}

void RotulosBomba::Ajusta() {
    // The captions sit in the gaps between the rows of fields: their ink, not their line
    // height, must fit there; with wide or tall fonts they shrink a pixel at a time. The ink
    // is measured as drawn: antialiasing of an unhinted face reaches past the metrics' box.
    int altura = INT_MAX;
    for (const Rotulo_& l : rotulos_) altura = std::min(altura, l.vao.height());
    QFont f = font();
    QHash<QString, QRect> tintas;  // the captions repeat on every row
    for (int px = f.pixelSize(); px > 6; --px) {
        f.setPixelSize(px);
        tintas.clear();
        tinta_ = QRect();
        bool cabe = true;
        for (const Rotulo_& l : rotulos_) {
            auto t = tintas.constFind(l.texto);
            if (t == tintas.cend()) t = tintas.insert(l.texto, TintaDesenhada(f, l.texto));
            cabe = cabe && t->right() < l.vao.width();
            tinta_ |= *t;
        }
        if (cabe && tinta_.height() <= altura) break;
    }
    fonte_ = f;
    update();
}

void RotulosBomba::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setFont(fonte_);
    p.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    for (const Rotulo_& l : rotulos_) {
        if (!l.vao.intersects(event->rect())) continue;
        p.drawText(QPoint(l.vao.left(), l.vao.bottom() - tinta_.bottom()), l.texto);
    }
}

void RotulosBomba::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) Ajusta();
    QWidget::changeEvent(event);
}

}  // namespace ui
