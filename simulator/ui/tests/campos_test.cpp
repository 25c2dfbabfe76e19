// The nozzle fields show whole, right-aligned, every value that Tahoma shows whole in their
// widths, painted and in the focused edit alike, with the font the program finds and with a
// stand-in chosen by its metrics; the captions over them are whole.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <array>
#include <climits>
#include <utility>

#include "apoio.h"
#include "campo.h"
#include "fonte.h"
#include "frm_slave.h"

namespace {

// What Tahoma shows whole: at 11 px its digits are 6 px wide and its point 3 px, and an
// edit w px wide leaves w - 6 px for the text (its 2 px box and a 1 px margin each side).
// The widest value of each field's format that fits there, values seen cut, and the digit
// with the widest ink:
//   amount  50 px, 44 for text: "4294.97" 39 px, the largest amount there is;
//   volume  50 px: "999.999" 39 px ("1000.000" is 45);
//   price   40 px, 34 for text: "99.990" 33 px ("100.000" is 39);
//   total   60 px, 54 for text: "999999.99" 51 px ("1000000.00" is 57).
struct Valores {
    uint32_t valor, volume, preco, totalizador;  // as the engine holds them
    const char* textos[4];                       // amount, volume, price, totaliser
};
const Valores kValores[] = {
    {4294967295u, 999999, 99990, 999999990, {"4294.97", "999.999", "99.990", "999999.99"}},
    {1421300000, 115900, 12350, 123456780, {"1421.30", "115.900", "12.350", "123456.78"}},
    {3888880000u, 888888, 88880, 888888880, {"3888.88", "888.888", "88.880", "888888.88"}},
};
const char* const kPrefixos[4] = {"EdtValorBo1Bi", "EdtVolumeBo1Bi", "EdtPplBo1Bi", "EdtTotBo1Bi"};

bool Tinge(QRgb p, QRgb fundo) {
    return std::abs(qRed(p) - qRed(fundo)) > 40 || std::abs(qGreen(p) - qGreen(fundo)) > 40 ||
           std::abs(qBlue(p) - qBlue(fundo)) > 40;
}

// The bounds of the ink in `r` (empty when there is none).
QRect TintaEm(const QImage& imagem, const QRect& r, QRgb fundo) {
    QRect t;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (Tinge(imagem.pixel(x, y), fundo)) t |= QRect(x, y, 1, 1);
    return t;
}

// The ink of a text drawn alone, nothing around it to cut it, at every quarter of a pixel
// it may start at: its height, and its least and most width.
struct Sozinha {
    int altura = 0, menor = INT_MAX, maior = 0;
};
Sozinha TintaSozinha(const QString& texto, const QFont& fonte) {
    Sozinha r;
    for (double x : {40.0, 40.25, 40.5, 40.75}) {
        QImage i(200, 60, QImage::Format_RGB32);
        i.fill(Qt::white);
        {
            QPainter p(&i);
            p.setFont(fonte);
            p.setPen(Qt::black);
            p.drawText(QPointF(x, 40), texto);
        }
        const QRect t = TintaEm(i, i.rect(), qRgb(255, 255, 255));
        r.altura = std::max(r.altura, t.height());
        r.menor = std::min(r.menor, t.width());
        r.maior = std::max(r.maior, t.width());
    }
    return r;
}

class Campos : public uitest::Bancada {
  protected:
    void SetUp() override {
        frm = Abre();
        ASSERT_FALSE(HasFailure());
        frm->BtnLigarSlaveClick(0);
        frm->TimerMainTimer();
        ASSERT_TRUE(Slave().isVisible());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Slave()));
    }
    ui::TFrmSlave1& Slave() { return frm->FrmSlave(0); }
    ui::CampoBico* Campo(int k, int bico) {
        return Acha<ui::CampoBico>(&Slave(), kPrefixos[k] + QString::number(bico));
    }
    QImage Tela() { return Slave().screen()->grabWindow(Slave().winId()).toImage(); }

    // Nozzles 1-3 of pump 1 take the values above, as the engine reports them.
    void Escreve() {
        for (int b = 1; b <= 3; ++b) {
            const Valores& v = kValores[b - 1];
            sim::Notificacao n;
            n.bomba = 0;
            n.bico = b;
            n.campos = sim::Notificacao::kTodos;
            n.valor = v.valor;
            n.volume = v.volume;
            n.preco = v.preco;
            n.totalizador = v.totalizador;
            Slave().AtualizaBico(n);
            for (int k = 0; k < 4; ++k) ASSERT_EQ(Campo(k, b)->Texto(), v.textos[k]);
        }
    }

    // The field's text whole in its inside: its ink as wide as the text's drawn alone (give
    // or take a pixel: a field may place each glyph on its own pixel), none in the inside's
    // first or last column, and right-aligned (its margin and the last glyph's own side at
    // most).
    void Inteiro(const QImage& imagem, ui::CampoBico* campo, const QFont& fonte, const char* como) {
        const QRect dentro = campo->geometry().adjusted(2, 2, -2, -2);
        const QRgb fundo = imagem.pixel(dentro.topLeft() + QPoint(0, 1));
        const QRect t = TintaEm(imagem, dentro, fundo);
        const Sozinha so = TintaSozinha(campo->Texto(), fonte);
        SCOPED_TRACE(testing::Message() << como << ": " << campo->objectName().toStdString()
                                        << " \"" << campo->Texto().toStdString() << "\" in "
                                        << QFontInfo(fonte).family().toStdString() << " "
                                        << fonte.pixelSize() << " px");
        ASSERT_FALSE(t.isEmpty());
        EXPECT_GT(t.left(), dentro.left());
        EXPECT_LT(t.right(), dentro.right());
        EXPECT_GE(t.width(), so.menor - 1);
        EXPECT_LE(t.width(), so.maior + 1);
        EXPECT_LE(dentro.right() - t.right(), 3);
    }

    std::unique_ptr<ui::TFrmMain> frm;
};

// The program finds a face with Tahoma's advances by itself (Wine's, which scripts/deps.sh
// installs, where Tahoma is not installed), for every window.
TEST_F(Campos, TheWindowsTakeAFaceWithTahomasMetrics) {
    for (QWidget* w : {static_cast<QWidget*>(&Slave()), static_cast<QWidget*>(frm.get())}) {
        const QFont f = w->font();
        EXPECT_EQ(QFontInfo(f).family(), "Tahoma");
        const QFontMetricsF fm(f);
        for (const char* c = ui::kSinaisNumero; *c != '\0'; ++c)
            EXPECT_NEAR(fm.horizontalAdvance(QLatin1Char(*c)),
                        ui::AvancoTahoma(QLatin1Char(*c), f.pixelSize()), 1.0 / 32)
                << *c << " at " << f.pixelSize() << " px";
    }
}

// The widest values, painted at a beat and by a whole repaint, and in the edit that has the
// focus; with the program's font and with a stand-in chosen from the desktop's default face
// alone (a wider face, so a smaller size).
TEST_F(Campos, TheWidestValuesTahomaShowsAreShownWhole) {
    ui::TFrmSlave1& j = Slave();
    const QFont estepe = ui::FonteComoTahoma(11, {});
    ASSERT_NE(QFontInfo(estepe).family(), "Tahoma");
    for (const QFont& fonte : {j.font(), estepe}) {
        SCOPED_TRACE(QFontInfo(fonte).family().toStdString());
        j.setFont(fonte);
        QCoreApplication::processEvents();
        const QImage antes = Tela();
        Escreve();
        j.Repinta();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Tela() != antes; }, 5000));
        const QImage batida = Tela(), inteira = j.grab().toImage();
        for (int b = 1; b <= 3; ++b) {
            for (int k = 0; k < 4; ++k) {
                Inteiro(batida, Campo(k, b), fonte, "beat");
                Inteiro(inteira, Campo(k, b), fonte, "whole");
            }
        }

        j.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
        for (int b = 1; b <= 3; ++b) {
            for (int k = 0; k < 4; ++k) {
                ui::CampoBico* c = Campo(k, b);
                QTest::mouseClick(c, Qt::LeftButton, {}, c->rect().center());
                ASSERT_TRUE(c->hasFocus());
                ASSERT_EQ(c->text(), c->Texto());
                const QImage foco = j.grab().toImage();
                Inteiro(foco, c, fonte, "focus");
                // Where the painted field had it.
                const QRect dentro = c->geometry().adjusted(2, 2, -2, -2);
                const QRgb fundo = foco.pixel(dentro.topLeft() + QPoint(0, 1));
                EXPECT_NEAR(TintaEm(foco, dentro, fundo).right(),
                            TintaEm(batida, dentro, fundo).right(), 1)
                    << c->objectName().toStdString();
            }
        }
        // Back to the painted fields, and blank values for the next font.
        Acha<QPushButton>(&j, "BtnLigaBo1Bi4")->setFocus();
        for (int b = 1; b <= 3; ++b) {
            sim::Notificacao n;
            n.bico = b;
            n.campos = sim::Notificacao::kTodos;
            j.AtualizaBico(n);
        }
        j.Repinta();
    }
}

// Every caption whole in the gap between the rows of fields, in the program's font and in a
// stand-in, as the desktop hints them or does not: its ink there is as wide and as tall as
// the caption's drawn alone.
TEST_F(Campos, CaptionsAreWholeBetweenTheRows) {
    ui::TFrmSlave1& j = Slave();
    const char* rotulos[4] = {"Valor", "Volume", "Ppl", "Tot"};
    const QFont fontes[2] = {j.font(), ui::FonteComoTahoma(11, {})};
    for (int c = 0; c < 8; ++c) {
        const QFont::HintingPreference h = std::array{
            QFont::PreferDefaultHinting, QFont::PreferNoHinting, QFont::PreferVerticalHinting,
            QFont::PreferFullHinting}[static_cast<size_t>(c % 4)];
        QFont fonte = fontes[c / 4];
        fonte.setHintingPreference(h);
        j.setFont(fonte);
        const QImage i = j.grab().toImage();
        const QFont usada = j.findChild<ui::RotulosBomba*>()->Fonte();
        for (int b = 1; b <= 4; ++b) {
            for (int k = 0; k < 4; ++k) {
                SCOPED_TRACE(testing::Message()
                             << rotulos[k] << " over nozzle " << b << ", "
                             << QFontInfo(fonte).family().toStdString() << ", hinting " << h);
                const QRect campo = Campo(k, b)->geometry();
                // Over the first row, the caption's place in the form (13 px over the field).
                const int topo =
                    b == 1 ? campo.top() - 13 : Campo(k, b - 1)->geometry().bottom() + 1;
                const QRect vao(campo.left(), topo, campo.width(), campo.top() - topo);
                const QRgb fundo = i.pixel(vao.right(), vao.top());
                const QRect t = TintaEm(i, vao, fundo);
                const Sozinha so = TintaSozinha(QString::fromLatin1(rotulos[k]), usada);
                ASSERT_FALSE(t.isEmpty());
                EXPECT_EQ(t.height(), so.altura);
                EXPECT_GE(t.width(), so.menor);
                EXPECT_LE(t.width(), so.maior);
            }
        }
    }
}

}  // namespace
