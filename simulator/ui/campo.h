#pragma once
// The nozzle fields of a slave window (amount, volume, price, totaliser) and the captions
// over them. Each field is a real read-only, right-aligned edit (CampoBico): it takes focus by
// click and by Tab, selects, copies, scrolls, and tells accessibility tools its name and text.
// But 64 fuelling nozzles change two fields each ten times a second, and an edit lays out and
// repaints its text at every change: so while a field does not have the focus, its edit lies
// under one widget that paints every field of the window (CamposJanela), which is shaped to
// the fields and lets the mouse through to them. A beat's new values are then one paint of
// exactly those fields, never of the boxes, captions or buttons around them; the edit takes
// its text, and shows itself over the painted ones, when it gets the focus. The captions of a
// pump box are painted by one plain widget per box (RotulosBomba) that only repaints when
// exposed.
#include <QFont>
#include <QHash>
#include <QLineEdit>
#include <QObject>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <vector>

namespace ui {

class CamposJanela;

// A read-only, right-aligned number in a sunken box ("EdtValorBo1Bi1" ...), a child of the
// window at its place there; it is enabled with its pump box.
class CampoBico : public QLineEdit {
    Q_OBJECT

  public:
    CampoBico(CamposJanela& campos, const QString& nome, const QRect& geometria,
              const QString& nomeAcessivel);

    // The field's text. The edit's own text() follows it only while the edit shows itself.
    const QString& Texto() const { return texto_; }
    // Inside the frame, in window coordinates.
    const QRect& Interno() const { return interno_; }
    // False when the text was already shown.
    bool setTexto(const QString& texto);
    // The edit is over the painted fields: it has the focus (or its context menu has it), and
    // paints itself.
    bool SeMostra() const { return seMostra_; }

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void Mostra(bool mostra);

    CamposJanela& campos_;
    QString texto_;
    QRect interno_;
    bool seMostra_ = false;
};

class CamposJanela : public QWidget {
    Q_OBJECT

  public:
    explicit CamposJanela(QWidget* janela);

    // A field at a place of the window (window coordinates), inside `box`, which it is
    // enabled with. The fields join the window's focus chain in the order they are made.
    CampoBico* Campo(const QString& nome, const QRect& geometria, const QString& nomeAcessivel,
                     const QWidget* box);
    // After the last field: the widget takes their shape and lies over everything.
    void Completa();
    // The field changed: repainted at the next Repinta (an edit that shows itself repaints its
    // own text).
    void Marca(const CampoBico* campo) {
        if (!campo->SeMostra()) sujos_.push_back(campo->Interno());
    }
    void Repinta();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // The glyphs of one text colour, gathered over a paint and drawn in one go.
    struct Tinta {
        QList<quint32> indices;
        QList<QPointF> posicoes;
    };
    void PreparaGlifos();
    // The inside of a field: its base colour now, its number into the run of its colour, or
    // drawn on its own, clipped to the inside, when the run cannot hold it there.
    struct Lugar;
    void PintaInterno(QPainter& p, const Lugar& l, Tinta (&tintas)[2]);
    // Right-aligned in the inside from the prepared glyphs; false when a character is not
    // there or the number's ink would not fit the inside.
    bool PoeNumero(Tinta& t, const QRect& interno, const QString& texto) const;
    void DesenhaTintas(QPainter& p, Tinta (&tintas)[2]);

    struct Glifo {
        quint32 indice = 0;  // 0: none
        qreal avanco = 0;
    };
    // Where each field lies, kept together: a paint walks them without visiting the edits.
    struct Lugar {
        QRect geometria;
        const QWidget* box;
        const CampoBico* campo;
    };
    std::vector<Lugar> lugares_;
    QHash<QPoint, size_t> porInterno_;  // index in lugares_ by the top left of the inside
    std::vector<QRect> sujos_;          // insides changed since the last Repinta
    Tinta tintas_[2];                   // kept, so that their lists keep their room
    QRawFont fonteGlifos_;
    bool temGlifos_ = false;
    Glifo glifos_[128] = {};  // by character code
};

class RotulosBomba : public QWidget {
    Q_OBJECT

  public:
    RotulosBomba(QWidget* box, const QRect& area);
    // A caption and, in box coordinates, the gap over its field: its ink must fit there, and
    // sits at the gap's bottom, over the field.
    void Rotulo(const QString& texto, const QRect& vao);
    // After the last caption, and whenever the window's font changes: the font that fits
    // every gap.
    void Ajusta();
    // The captions' font.
    const QFont& Fonte() const { return fonte_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    struct Rotulo_ {
        QString texto;
        QRect vao;  // own coordinates
    };
    std::vector<Rotulo_> rotulos_;
    QFont fonte_;  // the window's font, smaller where its captions do not fit
    QRect tinta_;  // the captions' ink around their baseline
};

}  // namespace ui
