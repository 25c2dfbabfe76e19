#include "frm_slave.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "caixas.h"
#include "campo.h"
#include "fonte.h"
#include "formato.h"
#include "frm_main.h"
#include "simulator/simulador.h"

namespace ui {

namespace {

constexpr int kColunas[4] = {8, 271, 534, 797};
constexpr int kLinhas[4] = {8, 167, 326, 485};
constexpr int kTopoCampos[4] = {30, 61, 93, 125};
constexpr int kTopoRotulos[4] = {17, 48, 80, 112};

// Where the captions and fields of a pump box lie (left of the buttons).
const QRect kAreaCampos(7, 17, 210, 129);

QChar Separador() {
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QLatin1Char('.') : p.at(0);
}

}  // namespace

TFrmSlave1::TFrmSlave1(TFrmMain& main, int indice, Caixas& caixas)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      main_(main),
      caixas_(caixas),
      IndiceSlave_(indice) {
    const QString n = QString::number(indice + 1);
    setObjectName(QStringLiteral("FrmSlave") + n);
    setWindowTitle(QStringLiteral("Qev Slave ") + n + QStringLiteral(" - DESLIGADA"));
    setFont(FonteTahoma(11));

    Campos = new CamposJanela(this);
    for (int p = 1; p <= sim::kNumBombas; ++p) {
        const int i = p - 1;
        const QString bo = QString::number(p);
        auto* box = new QGroupBox(QStringLiteral("Bomba ") + bo, this);
        box->setObjectName(QStringLiteral("BoxBomba") + bo);
        const bool baixo = (p == 8 || p == 12 || p == 16);
        box->setGeometry(kColunas[i / 4], baixo ? 484 : kLinhas[i % 4], 257, 153);
        BoxBomba[i] = box;
        auto* legenda = new RotulosBomba(box, kAreaCampos);
        for (int b = 1; b <= sim::kNumBicos; ++b) {
            const int j = b - 1;
            const QString sufixo = bo + QStringLiteral("Bi") + QString::number(b);
            const char* rotulos[4] = {"Valor", "Volume", "Ppl", "Tot"};
            const int esquerda[4] = {7, 60, 113, 156};
            // Captions between the row above and the field, as the form places them.
            const int topo = j == 0 ? kTopoRotulos[0] : kTopoCampos[j - 1] + 21;
            for (int r = 0; r < 4; ++r)
                legenda->Rotulo(QString::fromLatin1(rotulos[r]),
                                QRect(esquerda[r], topo, 50, kTopoCampos[j] - topo));
            // The row's fields, then its button: Tab goes through them in that order.
            auto Campo = [&](const char* prefixo, int r, int width) {
                return Campos->Campo(
                    QString::fromLatin1(prefixo) + sufixo,
                    QRect(box->pos() + QPoint(esquerda[r], kTopoCampos[j]), QSize(width, 21)),
                    QString::fromLatin1(rotulos[r]) + QStringLiteral(" da bomba ") + bo +
                        QStringLiteral(", bico ") + QString::number(b),
                    box);
            };
            EdtValor[i][j] = Campo("EdtValorBo", 0, 50);
            EdtVolume[i][j] = Campo("EdtVolumeBo", 1, 50);
            EdtPpl[i][j] = Campo("EdtPplBo", 2, 40);
            EdtTot[i][j] = Campo("EdtTotBo", 3, 60);
            auto* btn = new QPushButton(QStringLiteral("Liga"), box);
            btn->setObjectName(QStringLiteral("BtnLigaBo") + sufixo);
            btn->setGeometry(219, kTopoCampos[j], 33, 20);
            connect(btn, &QPushButton::clicked, this, [this, p, b] { BtnLigaBoClick(p, b); });
            BtnLiga[i][j] = btn;
        }
        legenda->Ajusta();
    }
    Campos->Completa();
    for (int k = 1; k <= sim::kNumBombas; ++k) {
        auto* t = new TemporizadorBomba(this);
        t->setObjectName(QStringLiteral("TimerBomba") + QString::number(k));
        Timers[k - 1] = t;
    }

    // FormCreate: the left edge of slaves 2-4, the size table, then the layout for the
    // slave's pump count.
    move(300 * indice, 0);
    for (int k = 1; k <= sim::kNumBombas; ++k) {
        const int colunas = (k + 3) / 4;
        const int alturas[4] = {193, 353, 511, 670};
        const int larguras[4] = {277, 540, 802, 1065};
        TamanhoJanela[static_cast<size_t>(k - 1)] = {alturas[std::min(k, 4) - 1],
                                                     larguras[colunas - 1]};
    }
    ConfiguraNumBombas(1);
}

void TFrmSlave1::ConfiguraNumBombas(int n) {
    n = std::clamp(n, 1, sim::kNumBombas);
    numBombas_ = n;
    AplicaTamanho();
    for (int k = sim::kNumBombas; k > n; --k) {
        HabilitaBomba(k - 1, false);
        BoxBomba[k - 1]->setTitle(QStringLiteral("Bomba ") + QString::number(k) +
                                  QStringLiteral(" - DESABILITADA"));
    }
    for (int k = 1; k <= n; ++k) {
        HabilitaBomba(k - 1, true);
        BoxBomba[k - 1]->setTitle(QStringLiteral("Bomba ") + QString::number(k));
    }
}

void TFrmSlave1::HabilitaBomba(int i, bool habilita) {
    // The fields lie in the window, not in the box: they follow it by hand.
    const size_t k = static_cast<size_t>(i);
    BoxBomba[k]->setEnabled(habilita);
    for (size_t j = 0; j < sim::kNumBicos; ++j)
        for (CampoBico* c : {EdtValor[k][j], EdtVolume[k][j], EdtPpl[k][j], EdtTot[k][j]})
            c->setEnabled(habilita);
}

void TFrmSlave1::AtualizaBico(const sim::Notificacao& n) {
    if (n.bomba < 0 || n.bomba >= sim::kNumBombas || n.bico < 1 || n.bico > sim::kNumBicos) return;
    const size_t i = static_cast<size_t>(n.bomba), j = static_cast<size_t>(n.bico - 1);
    const QChar sep = Separador();
    if (n.campos & sim::Notificacao::kValor)
        Escreve(EdtValor[i][j], FormataFixo(n.valor, 6, 6, 2, sep));
    if (n.campos & sim::Notificacao::kVolume)
        Escreve(EdtVolume[i][j], FormataFixo(n.volume, 3, 6, 3, sep));
    if (n.campos & sim::Notificacao::kPpl)
        Escreve(EdtPpl[i][j], FormataFixo(n.modelo == 2 ? 0 : n.preco, 3, 4, 3, sep));
    if (n.campos & sim::Notificacao::kTot) {
        // Hundredths of a litre, rounded half up.
        uint32_t t = n.totalizador;
        if (t != 0) t = t / 10 + (t % 10 >= 5 ? 1 : 0);
        Escreve(EdtTot[i][j], FormataFixo(t, 2, 10, 2, sep));
    }
}

void TFrmSlave1::Escreve(CampoBico* campo, const QString& texto) {
    // A hidden window paints everything when it is shown.
    if (campo->setTexto(texto) && isVisible()) Campos->Marca(campo);
}

void TFrmSlave1::Repinta() {
    Campos->Repinta();
}

QSize TFrmSlave1::TamanhoInterno(int n, const QMargins& moldura) {
    n = std::clamp(n, 1, sim::kNumBombas);
    const auto [altura, largura] = TamanhoJanela[static_cast<size_t>(n - 1)];
    int w = largura - moldura.left() - moldura.right();
    int h = altura - moldura.top() - moldura.bottom();
    // With a thin frame (or none) the table's size would reach into the next column or row
    // of pump boxes: the inside stops short of them.
    const int colunas = (n + 3) / 4, linhas = std::min(n, 4);
    if (colunas < 4) w = std::min(w, kColunas[colunas]);
    if (linhas < 4) h = std::min(h, kLinhas[linhas]);
    return {w, h};
}

void TFrmSlave1::AplicaTamanho() {
    // The size table is for the whole window, frame and title bar included; the frame is
    // known once the window system has shown the window (until then, none).
    const QMargins moldura = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    molduraAplicada_ = moldura;
    setFixedSize(TamanhoInterno(numBombas_, moldura));
    if (isVisible()) MantemNaTela();
}

void TFrmSlave1::MantemNaTela() {
    // Where the window would reach past the screen's edge, it moves back inside (the left
    // and top edges win when it is larger than the screen).
    const QScreen* tela = screen();
    if (!tela) return;
    const QRect area = tela->availableGeometry();
    const QRect f = frameGeometry();
    QPoint p = f.topLeft();
    p.setX(std::max(area.left(), std::min(p.x(), area.right() + 1 - f.width())));
    p.setY(std::max(area.top(), std::min(p.y(), area.bottom() + 1 - f.height())));
    if (p != f.topLeft()) move(p);
}

void TFrmSlave1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!mostrada_) {
        // The first time, the frame goes where the form places it (the window system may
        // have put the inside there instead).
        mostrada_ = true;
        move(300 * IndiceSlave_, 0);
    }
    AplicaTamanho();
}

void TFrmSlave1::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A window manager adds its frame after the window is shown.
    if (windowHandle() && windowHandle()->frameMargins() != molduraAplicada_) AplicaTamanho();
}

void TFrmSlave1::BotaoBico(int bomba, int bico, bool liga) {
    if (bomba < 0 || bomba >= sim::kNumBombas || bico < 1 || bico > sim::kNumBicos) return;
    for (int b = 1; b <= sim::kNumBicos; ++b) {
        QPushButton* btn = BtnLiga[static_cast<size_t>(bomba)][static_cast<size_t>(b - 1)];
        if (b == bico) {
            btn->setText(liga ? QStringLiteral("Desl") : QStringLiteral("Liga"));
        } else {
            btn->setEnabled(!liga);
        }
    }
}

void TFrmSlave1::TimerBomba(int bomba, bool liga) {
    if (bomba < 0 || bomba >= sim::kNumBombas) return;
    TemporizadorBomba* t = Timers[static_cast<size_t>(bomba)];
    if (liga) {
        t->start();
    } else {
        t->stop();
    }
}

void TFrmSlave1::BtnLigaBoClick(int bomba, int bico) {
    main_.Motor().AcionaBico(IndiceSlave_, bomba, bico);
    main_.Processa();
}

uint16_t TFrmSlave1::BombasAtivas() const {
    uint16_t bombas = 0;
    for (int k = 0; k < sim::kNumBombas; ++k)
        if (Timers[static_cast<size_t>(k)]->isActive()) bombas |= static_cast<uint16_t>(1u << k);
    return bombas;
}

void TFrmSlave1::TimerBombaTimer(int k) {
    main_.Motor().AvancaAbastecimento(IndiceSlave_, k - 1);
    main_.Processa();
}

void TFrmSlave1::FechaSemPerguntar() {
    fechando_ = true;
    for (TemporizadorBomba* t : Timers) t->stop();
    hide();
}

void TFrmSlave1::closeEvent(QCloseEvent* event) {
    if (fechando_) {
        event->accept();
        return;
    }
    if (caixas_.Pergunta(QStringLiteral("Tem certeza que deseja fechar a Janela?"),
                         QStringLiteral("Simulador de Bombas"))) {
        main_.DesligaSlave(IndiceSlave_);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace ui
