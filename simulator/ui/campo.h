#pragma once
// The nozzle fields of a slave window (amount, volume, price, totaliser) and the captions
// over them. A field is a named object with its place and text, not a widget: the fields of
// a window are painted by one widget laid over them and shaped to them (CamposJanela), so a
// beat's new values are one paint of exactly those fields, never of the boxes, captions or
// buttons around them, and nothing asks for a new layout. The captions of a pump box are
// painted by one plain widget per box (RotulosBomba) that only repaints when exposed.
#include <QHash>
#include <QObject>
#include <QPoint>
#include <QRawFont>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <vector>

namespace ui {

// A read-only, right-aligned number in a sunken box ("EdtValorBo1Bi1" ...).
class CampoBico : public QObject {
    Q_OBJECT

  public:
    CampoBico(QObject* pai, const QString& nome, const QRect& geometria, const QWidget* box);

    const QString& text() const { return texto_; }
    // False when the text was already shown.
    bool setText(const QString& texto);
    // Its place in the window, and the pump box it belongs to (which enables it).
    QRect geometry() const { return geometria_; }
    const QWidget* Box() const { return box_; }

  private:
    QString texto_;
    QRect geometria_;
    const QWidget* box_;
};

class CamposJanela : public QWidget {
    Q_OBJECT

  public:
    explicit CamposJanela(QWidget* janela);

    // Place in window coordinates, inside `box`.
    CampoBico* Campo(const QString& nome, const QRect& geometria, const QWidget* box);
    // After the last field: the widget takes their shape and lies over everything.
    void Completa();
    // The field changed: repainted at the next Repinta.
    void Marca(const CampoBico* campo) {
        sujos_.push_back(campo->geometry().adjusted(2, 2, -2, -2));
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
    // The inside of a field: its base colour now, its number into the run of its colour.
    void PintaInterno(QPainter& p, const CampoBico& c, Tinta (&tintas)[2]);
    // Right-aligned in r from the prepared glyphs; false when a character is not there.
    bool PoeNumero(Tinta& t, const QRect& r, const QString& texto) const;
    void DesenhaTintas(QPainter& p, Tinta (&tintas)[2]);

    struct Glifo {
        quint32 indice = 0;  // 0: none
        qreal avanco = 0;
    };
    std::vector<CampoBico*> campos_;
    QHash<QPoint, const CampoBico*> porInterno_;  // by the top left of their insides
    std::vector<QRect> sujos_;                    // insides changed since the last Repinta
    Tinta tintas_[2];                             // kept, so that their lists keep their room
    QRawFont fonteGlifos_;
    bool temGlifos_ = false;
    Glifo glifos_[128] = {};  // by character code
};

class RotulosBomba : public QWidget {
    Q_OBJECT

  public:
    RotulosBomba(QWidget* box, const QRect& area);
    // Place in box coordinates: the gap the caption's ink must fit in.
    void Rotulo(const QString& texto, const QRect& geometria);
    // After the last caption: the font that fits every gap.
    void Ajusta();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Rotulo_ {
        QString texto;
        QRect geometria;  // own coordinates
    };
    std::vector<Rotulo_> rotulos_;
    QRect tinta_;  // the captions' ink around their baseline
};

}  // namespace ui
