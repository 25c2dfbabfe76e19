#include "frm_slave.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "caixas.h"
#include "formato.h"
#include "frm_main.h"
#include "simulator/simulador.h"

namespace ui {

namespace {

constexpr int kColunas[4] = {8, 271, 534, 797};
constexpr int kLinhas[4] = {8, 167, 326, 485};
constexpr int kTopoCampos[4] = {30, 61, 93, 125};
constexpr int kTopoRotulos[4] = {17, 48, 80, 112};

QLineEdit* Campo(QWidget* box, const QString& nome, int left, int top, int width) {
    auto* e = new QLineEdit(box);
    e->setObjectName(nome);
    e->setGeometry(left, top, width, 21);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return e;
}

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
    QFont fonte(QStringLiteral("Tahoma"));
    fonte.setPixelSize(11);
    setFont(fonte);

    for (int p = 1; p <= sim::kNumBombas; ++p) {
        const int i = p - 1;
        const QString bo = QString::number(p);
        auto* box = new QGroupBox(QStringLiteral("Bomba ") + bo, this);
        box->setObjectName(QStringLiteral("BoxBomba") + bo);
        const bool baixo = (p == 8 || p == 12 || p == 16);
        box->setGeometry(kColunas[i / 4], baixo ? 484 : kLinhas[i % 4], 257, 153);
        BoxBomba[i] = box;
        for (int b = 1; b <= sim::kNumBicos; ++b) {
            const int j = b - 1;
            const QString sufixo = bo + QStringLiteral("Bi") + QString::number(b);
            const char* rotulos[4] = {"Valor", "Volume", "Ppl", "Tot"};
            const int esquerda[4] = {7, 60, 113, 156};
            for (int r = 0; r < 4; ++r) {
                auto* l = new QLabel(QString::fromLatin1(rotulos[r]), box);
                l->move(esquerda[r], kTopoRotulos[j]);
                l->adjustSize();
            }
            EdtValor[i][j] =
                Campo(box, QStringLiteral("EdtValorBo") + sufixo, 7, kTopoCampos[j], 50);
            EdtVolume[i][j] =
                Campo(box, QStringLiteral("EdtVolumeBo") + sufixo, 60, kTopoCampos[j], 50);
            EdtPpl[i][j] = Campo(box, QStringLiteral("EdtPplBo") + sufixo, 113, kTopoCampos[j], 40);
            EdtTot[i][j] = Campo(box, QStringLiteral("EdtTotBo") + sufixo, 156, kTopoCampos[j], 60);
            auto* btn = new QPushButton(QStringLiteral("Liga"), box);
            btn->setObjectName(QStringLiteral("BtnLigaBo") + sufixo);
            btn->setGeometry(219, kTopoCampos[j], 33, 20);
            connect(btn, &QPushButton::clicked, this, [this, p, b] { BtnLigaBoClick(p, b); });
            BtnLiga[i][j] = btn;
        }
    }
    for (int k = 1; k <= sim::kNumBombas; ++k) {
        auto* t = new QTimer(this);
        t->setObjectName(QStringLiteral("TimerBomba") + QString::number(k));
        t->setInterval(100);
        connect(t, &QTimer::timeout, this, [this, k] { TimerBombaTimer(k); });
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
    const auto [altura, largura] = TamanhoJanela[static_cast<size_t>(n - 1)];
    setFixedSize(largura, altura);
    for (int k = sim::kNumBombas; k > n; --k) {
        BoxBomba[k - 1]->setEnabled(false);
        BoxBomba[k - 1]->setTitle(QStringLiteral("Bomba ") + QString::number(k) +
                                  QStringLiteral(" - DESABILITADA"));
    }
    for (int k = 1; k <= n; ++k) {
        BoxBomba[k - 1]->setEnabled(true);
        BoxBomba[k - 1]->setTitle(QStringLiteral("Bomba ") + QString::number(k));
    }
}

void TFrmSlave1::AtualizaBico(const sim::Notificacao& n) {
    if (n.bomba < 0 || n.bomba >= sim::kNumBombas || n.bico < 1 || n.bico > sim::kNumBicos) return;
    const size_t i = static_cast<size_t>(n.bomba), j = static_cast<size_t>(n.bico - 1);
    const QChar sep = Separador();
    if (n.campos & sim::Notificacao::kValor)
        EdtValor[i][j]->setText(FormataFixo(n.valor, 6, 6, 2, sep));
    if (n.campos & sim::Notificacao::kVolume)
        EdtVolume[i][j]->setText(FormataFixo(n.volume, 3, 6, 3, sep));
    if (n.campos & sim::Notificacao::kPpl)
        EdtPpl[i][j]->setText(FormataFixo(n.modelo == 2 ? 0 : n.preco, 3, 4, 3, sep));
    if (n.campos & sim::Notificacao::kTot) {
        // Hundredths of a litre, rounded half up.
        uint32_t t = n.totalizador;
        if (t != 0) t = t / 10 + (t % 10 >= 5 ? 1 : 0);
        EdtTot[i][j]->setText(FormataFixo(t, 2, 10, 2, sep));
    }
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
    QTimer* t = Timers[static_cast<size_t>(bomba)];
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

void TFrmSlave1::TimerBombaTimer(int k) {
    main_.Motor().AvancaAbastecimento(IndiceSlave_, k - 1);
    main_.Processa();
}

void TFrmSlave1::FechaSemPerguntar() {
    fechando_ = true;
    for (QTimer* t : Timers) t->stop();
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
