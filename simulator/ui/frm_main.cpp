#include "frm_main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLockFile>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <vector>

#include "caixas.h"
#include "fonte.h"
#include "formato.h"
#include "frm_slave.h"
#include "frm_sobre.h"
#include "platform/file_version.h"
#include "versao.h"

namespace ui {

namespace {

// Client heights: with the monitor list, and without it (the slave panels and the row of the
// monitor's buttons, so that "Fechar Monitor" can bring the list back).
constexpr int kLargura = 658;
constexpr int kAlturaComMonitor = 452;
constexpr int kAlturaSemMonitor = 248;
constexpr int kTopoBotoesComMonitor = 421;
constexpr int kTopoBotoesSemMonitor = 217;

// "A", "B" or "C" for the operating modes 10, 11 and 12.
QString TextoModo(int modo) {
    return QString(QLatin1Char(static_cast<char>('A' + std::clamp(modo, 10, 12) - 10)));
}

const QColor kVerde(0x00, 0x80, 0x00);
const QColor kVermelho(0xFF, 0x00, 0x00);

void Cor(QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QLabel* Rotulo(QWidget* pai, const QString& texto, int left, int top) {
    auto* l = new QLabel(texto, pai);
    l->move(left, top);
    l->adjustSize();
    return l;
}

// A bold value label; `largura` reaches to the box's right edge, where the value is aligned.
QLabel* Valor(QWidget* pai, const QString& nome, const QString& texto, int left, int top,
              int largura, Qt::Alignment alinhamento = Qt::AlignRight) {
    auto* l = Rotulo(pai, texto, left, top);
    l->setObjectName(nome);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setAlignment(alinhamento | Qt::AlignVCenter);
    l->resize(largura, l->height());
    return l;
}

// The rows of a slave panel: caption, then its value label, which may show any of the
// texts given. The value starts a few pixels after its caption and reaches to the panel's
// right margin; where the fonts at hand are too wide for that, the rows' font shrinks a
// pixel at a time, so that no text touches another or is cut.
struct LinhaPainel {
    QLabel* valor;
    QStringList textos;
};

void AjustaLinhas(QWidget* painel, const std::vector<LinhaPainel>& linhas) {
    constexpr int kMargem = 8, kEspaco = 4;
    const int direita = painel->width() - kMargem;
    std::vector<QLabel*> rotulos;
    for (const LinhaPainel& l : linhas) {
        // The caption is the label left of the value on the same row.
        for (QLabel* r : painel->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (r != l.valor && r->y() == l.valor->y()) rotulos.push_back(r);
    }
    QFont fonte = painel->font();
    for (int px = fonte.pixelSize(); px >= 8; --px) {
        fonte.setPixelSize(px);
        QFont negrito = fonte;
        negrito.setBold(true);
        const QFontMetrics fm(fonte), fmb(negrito);
        bool cabe = true;
        for (size_t k = 0; k < linhas.size(); ++k) {
            int largura = 0;
            for (const QString& t : linhas[k].textos)
                largura = std::max(largura, fmb.horizontalAdvance(t));
            const int fim = kMargem + fm.horizontalAdvance(rotulos[k]->text()) + kEspaco;
            if (fim + largura > direita) cabe = false;
        }
        if (cabe || px == 8) break;
    }
    QFont negrito = fonte;
    negrito.setBold(true);
    const QFontMetrics fm(fonte), fmb(negrito);
    for (size_t k = 0; k < linhas.size(); ++k) {
        QLabel* r = rotulos[k];
        QLabel* v = linhas[k].valor;
        r->setFont(fonte);
        v->setFont(negrito);
        const int h = std::max(fm.height(), fmb.height());
        r->setGeometry(kMargem, r->y(), fm.horizontalAdvance(r->text()), h);
        // A value aligned left keeps its designed place when that is clear of the caption.
        const int minimo = r->geometry().right() + 1 + kEspaco;
        const int x = (v->alignment() & Qt::AlignLeft) ? std::max(v->x(), minimo) : minimo;
        v->setGeometry(x, v->y(), direita - x, h);
    }
}

}  // namespace

TFrmMain::TFrmMain(plat::Clock& clock, plat::Udp& udp, Caixas& caixas, OpcoesPrograma opcoes)
    : QMainWindow(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                               Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      caixas_(caixas),
      opcoes_(std::move(opcoes)) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Simulador de Bombas"));
    setFont(FonteTahoma(13));

    // The menu.
    QMenuBar* MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    QMenu* arquivo = MainMenu1->addMenu(QStringLiteral("Arquivo"));
    arquivo->setObjectName(QStringLiteral("Ferramentas1"));
    QAction* sair = arquivo->addAction(QStringLiteral("Sair"), this, &TFrmMain::Sair1Click);
    sair->setObjectName(QStringLiteral("Sair1"));
    QMenu* ferramentas = MainMenu1->addMenu(QStringLiteral("Ferramentas"));
    ferramentas->setObjectName(QStringLiteral("Ferramentas2"));
    QAction* padrao = ferramentas->addAction(QStringLiteral("Restaurar Configuração Padrão"), this,
                                             &TFrmMain::ConfiguraesPadro1Click);
    padrao->setObjectName(QStringLiteral("ConfiguraesPadro1"));
    QMenu* ajuda = MainMenu1->addMenu(QStringLiteral("Ajuda"));
    ajuda->setObjectName(QStringLiteral("Ajuda1"));
    QAction* sobre = ajuda->addAction(QStringLiteral("Sobre"), this, &TFrmMain::Sobre1Click);
    sobre->setObjectName(QStringLiteral("Sobre1"));
    QAction* manual = ajuda->addAction(QStringLiteral("Manual do Simulador de Bombas Qev"), this,
                                       &TFrmMain::ManualdoSimuladordeBombasQev1Click);
    manual->setObjectName(QStringLiteral("ManualdoSimuladordeBombasQev1"));

    cliente_ = new QWidget(this);
    setCentralWidget(cliente_);

    // One panel per slave.
    const int esquerdas[sim::kNumSlaves] = {1, 167, 330, 495};
    for (int s = 0; s < sim::kNumSlaves; ++s) {
        const QString n = QString::number(s + 1);
        auto* g = new QGroupBox(QStringLiteral(" Qev Slave ") + n + QStringLiteral(" "), cliente_);
        g->setObjectName(QStringLiteral("GroupBox") + n);
        g->setGeometry(esquerdas[s], 8, 160, 205);
        GroupBox[s] = g;

        Rotulo(g, QStringLiteral("Modelo:"), 8, 24);
        auto* cmb = new QComboBox(g);
        cmb->setObjectName(QStringLiteral("CmbBoxSlave") + n);
        cmb->addItems(
            {QStringLiteral("Gilbarco"), QStringLiteral("Wayne"), QStringLiteral("Mecânica")});
        cmb->setGeometry(64, 20, 88, 22);
        connect(cmb, &QComboBox::currentIndexChanged, this,
                [this, s](int item) { sim_->SelecionaModelo(s, item); });
        CmbBoxSlave[s] = cmb;

        Rotulo(g, QStringLiteral("Número de Bombas:"), 8, 50);
        LblNumBombasSlave[s] =
            Valor(g, QStringLiteral("LblNumBombasSlave") + n, QStringLiteral("0"), 132, 50, 20);
        Rotulo(g, QStringLiteral("Modo de Operação:"), 8, 68);
        LblModoOpSl[s] =
            Valor(g, QStringLiteral("LblModoOpSl") + n, QStringLiteral("A"), 132, 68, 20);
        Rotulo(g, QStringLiteral("Tipo Msg Abast:"), 8, 86);
        LblTipoMsgAbastSl[s] =
            Valor(g, QStringLiteral("LblTipoMsgAbastSl") + n, QStringLiteral("1"), 132, 86, 20);
        Rotulo(g, QStringLiteral("Estado:"), 8, 104);
        LblEstadoSlave[s] = Valor(g, QStringLiteral("LblEstadoSlave") + n,
                                  QStringLiteral("DESLIGADO"), 60, 104, 92, Qt::AlignLeft);
        Cor(LblEstadoSlave[s], kVermelho);
        AjustaLinhas(
            g, {{LblNumBombasSlave[s], {QStringLiteral("16")}},
                {LblModoOpSl[s], {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}},
                {LblTipoMsgAbastSl[s], {QStringLiteral("1"), QStringLiteral("2")}},
                {LblEstadoSlave[s],
                 {QStringLiteral("LIGADA"), QStringLiteral("DESLIGADA"),
                  QStringLiteral("DESLIGADO")}}});

        auto* off = new QCheckBox(QStringLiteral("Off-Line"), g);
        off->setObjectName(QStringLiteral("ChBoxOffSlave") + n);
        off->setGeometry(8, 126, 72, 20);
        connect(off, &QCheckBox::toggled, this, [this, s](bool v) { sim_->MarcaOffLine(s, v); });
        ChBoxOffSlave[s] = off;
        auto* rapido = new QCheckBox(QStringLiteral("Rápido"), g);
        rapido->setObjectName(QStringLiteral("ChBoxModoRapido") + n);
        rapido->setGeometry(84, 126, 70, 20);
        connect(rapido, &QCheckBox::toggled, this,
                [this, s](bool v) { sim_->MarcaModoRapido(s, v); });
        ChBoxModoRapido[s] = rapido;

        auto* btn = new QPushButton(QStringLiteral("Liga"), g);
        btn->setObjectName(QStringLiteral("BtnLigarSlave") + n);
        btn->setGeometry(12, 158, 135, 35);
        connect(btn, &QPushButton::clicked, this, [this, s] { BtnLigarSlaveClick(s); });
        BtnLigarSlave[s] = btn;
    }

    // The monitor list and its buttons.
    MemoLog = new QPlainTextEdit(cliente_);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLog->setGeometry(1, 228, 649, 187);
    BtnLimpaLog = new QPushButton(QStringLiteral("Limpar Dados"), cliente_);
    BtnLimpaLog->setObjectName(QStringLiteral("BtnLimpaLog"));
    connect(BtnLimpaLog, &QPushButton::clicked, this, &TFrmMain::BtnLimpaLogClick);
    BtnSalvaLog = new QPushButton(QStringLiteral("Salvar em Arquivo"), cliente_);
    BtnSalvaLog->setObjectName(QStringLiteral("BtnSalvaLog"));
    connect(BtnSalvaLog, &QPushButton::clicked, this, &TFrmMain::BtnSalvaLogClick);
    EdtFechaLog = new QPushButton(QStringLiteral("Fechar Monitor"), cliente_);
    EdtFechaLog->setObjectName(QStringLiteral("EdtFechaLog"));
    connect(EdtFechaLog, &QPushButton::clicked, this, &TFrmMain::EdtFechaLogClick);
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // not resizable
    MostraMonitor(true);

    TimerMain = new QTimer(this);
    TimerMain->setObjectName(QStringLiteral("TimerMain"));
    TimerMain->setInterval(1000);
    connect(TimerMain, &QTimer::timeout, this, &TFrmMain::TimerMainTimer);
    // The common beat of the windows: the slave windows' fuelling steps, what the engine
    // reported since the last beat, then one repaint per window.
    Batida = new QTimer(this);
    Batida->setObjectName(QStringLiteral("Batida"));
    Batida->setInterval(100);
    Batida->setTimerType(Qt::PreciseTimer);
    connect(Batida, &QTimer::timeout, this, &TFrmMain::BatidaTimer);

    // Creation order: the engine (endpoint and receiver, not started), the slave windows,
    // the about window.
    sim_ =
        std::make_unique<sim::Simulador>(clock, udp, &fila_, opcoes_.porta, opcoes_.arquivoDados);
    // No wake-up per notification: the window thread takes what the receiver queued at the
    // next beat (at most 100 ms later), and its own calls into the engine drain the queue
    // right after them (Processa).
    for (int s = 0; s < sim::kNumSlaves; ++s)
        slaves_[static_cast<size_t>(s)] = std::make_unique<TFrmSlave1>(*this, s, caixas_);
    sobre_ = std::make_unique<TFrmSobre>();
}

TFrmMain::~TFrmMain() {
    // The receiver ends before anything it could notify goes.
    sim_.reset();
}

bool TFrmMain::FormCreate() {
    // A second instance: the lock is held by the running one.
    QString trava = opcoes_.arquivoTrava;
    if (trava.isEmpty()) {
        QString pasta = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (pasta.isEmpty()) pasta = QDir::tempPath();
        trava = pasta + QStringLiteral("/SimuladorBombasQev.lock");
    }
    trava_ = std::make_unique<QLockFile>(trava);
    trava_->setStaleLockTime(0);  // only a lock whose owner is gone is stale
    if (!trava_->tryLock(0) && trava_->error() == QLockFile::LockFailedError) {
        caixas_.Mostra(QStringLiteral("O programa já está aberto"),
                       QString::fromLatin1(kNomePrograma), Caixas::Aviso);
        return false;
    }

    setWindowTitle(QStringLiteral("Simulador de Bombas Qev - Versão ") + TextoVersao());
    MostraMonitor(false);

    // The installed concentrator driver must be of major version 3.
    uint16_t v[4] = {};
    if (!plat::FileVersion("C:\\Windows\\System32\\QevMaster.dll", v) &&
        !plat::FileVersion("C:\\Windows\\SysWOW64\\QevMaster.dll", v)) {
        caixas_.Mostra(QStringLiteral("Não localizou o arquivo QevMaster.dll"),
                       QStringLiteral("Simulador de Bombas Qev"), Caixas::Aviso);
        return false;
    }
    if (v[0] != 3) {
        caixas_.Mostra(QStringLiteral("Para utilizar o Simulador de Bombas Qev a versão do arquivo "
                                      "QevMaster.dll deve ser 3.x.x.x\nO Simulador de Bombas Qev "
                                      "será finalizado"),
                       QStringLiteral("Aviso"), Caixas::Aviso);
        return false;
    }

    if (!sim_->Inicia()) {
        caixas_.Mostra(DeWindows1252(sim_->Servidor().MensagemErro()),
                       QStringLiteral("Simulador de Bombas"), Caixas::Erro);
        return false;
    }
    iniciado_ = true;
    Processa();
    if (const QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    TimerMain->start();
    Batida->start();
    return true;
}

void TFrmMain::Processa() {
    // A local list (with the kept room): a call made while these are applied takes its own.
    std::vector<sim::Notificacao> lote;
    lote.swap(retiradas_);
    fila_.Retira(lote);
    for (sim::Notificacao& n : lote) Aplica(n);
    lote.clear();
    retiradas_.swap(lote);
    if (monitorVisivel_) DescarregaMonitor();
}

void TFrmMain::DescarregaMonitor() {
    // One append for all the new lines: one layout and one scroll instead of one per line.
    if (!sim_) return;
    const sim::Simulador::LinhasNovas novas =
        sim_->NovasLinhas(vistaMonitor_, textoMonitor_, &finsMonitor_);
    if (novas.limpou) MemoLog->clear();
    if (novas.linhas > 0) MemoLog->appendPlainText(LinhasParaMonitor(textoMonitor_, finsMonitor_));
}

QStringList TFrmMain::LinhasMonitor() const {
    sim::Simulador::VistaMonitor vista = vistaMonitor_;
    std::string texto;
    std::vector<size_t> fins;
    const sim::Simulador::LinhasNovas novas = sim_->NovasLinhas(vista, texto, &fins);
    QStringList linhas;
    if (!novas.limpou && !MemoLog->document()->isEmpty())
        linhas = MemoLog->toPlainText().split(QLatin1Char('\n'));
    if (novas.linhas > 0) linhas << LinhasParaMonitor(texto, fins).split(QLatin1Char('\n'));
    return linhas;
}

void TFrmMain::Aplica(sim::Notificacao& n) {
    if (n.slave < 0 || n.slave >= sim::kNumSlaves) return;
    const size_t s = static_cast<size_t>(n.slave);
    TFrmSlave1& janela = *slaves_[s];
    switch (n.tipo) {
        case sim::Notificacao::AtualizaBico:
            janela.AtualizaBico(n);
            break;
        case sim::Notificacao::ConfiguraNumBombas:
            janela.ConfiguraNumBombas(n.numero);
            break;
        case sim::Notificacao::LblNumBombas:
            LblNumBombasSlave[s]->setText(DeWindows1252(n.texto));
            break;
        case sim::Notificacao::LblModoOp:
            LblModoOpSl[s]->setText(DeWindows1252(n.texto));
            break;
        case sim::Notificacao::LblTipoMsgAbast:
            LblTipoMsgAbastSl[s]->setText(DeWindows1252(n.texto));
            break;
        case sim::Notificacao::SlaveLigada: {
            const QString num = QString::number(n.slave + 1);
            BtnLigarSlave[s]->setText(n.ligada ? QStringLiteral("Desliga")
                                               : QStringLiteral("Liga"));
            CmbBoxSlave[s]->setEnabled(!n.ligada);
            janela.setWindowTitle(
                QStringLiteral("Qev Slave ") + num +
                (n.ligada ? QStringLiteral(" - LIGADA") : QStringLiteral(" - DESLIGADA")));
            LblEstadoSlave[s]->setText(n.ligada ? QStringLiteral("LIGADA")
                                                : QStringLiteral("DESLIGADA"));
            Cor(LblEstadoSlave[s], n.ligada ? kVerde : kVermelho);
            break;
        }
        case sim::Notificacao::MostraJanelaSlave:
            if (!janela.isVisible()) janela.show();
            break;
        case sim::Notificacao::RestauraPainel: {
            // The engine has set these already: no call back into it.
            const QSignalBlocker b1(CmbBoxSlave[s]);
            const QSignalBlocker b2(ChBoxOffSlave[s]);
            CmbBoxSlave[s]->setCurrentIndex(0);
            ChBoxOffSlave[s]->setChecked(false);
            break;
        }
        case sim::Notificacao::BotaoBico:
            janela.BotaoBico(n.bomba, n.bico, n.ligada);
            break;
        case sim::Notificacao::TimerBomba:
            janela.TimerBomba(n.bomba, n.ligada);
            break;
    }
}

void TFrmMain::MostraMonitor(bool mostra) {
    monitorVisivel_ = mostra;
    if (mostra) DescarregaMonitor();
    MemoLog->setVisible(mostra);
    const int topo = mostra ? kTopoBotoesComMonitor : kTopoBotoesSemMonitor;
    BtnLimpaLog->setGeometry(4, topo, 130, 25);
    BtnSalvaLog->setGeometry(145, topo, 130, 25);
    EdtFechaLog->setGeometry(518, topo, 130, 25);
    EdtFechaLog->setText(mostra ? QStringLiteral("Fechar Monitor")
                                : QStringLiteral("Abrir Monitor"));
    cliente_->setFixedSize(kLargura, mostra ? kAlturaComMonitor : kAlturaSemMonitor);
    layout()->activate();  // the window follows at once
}

void TFrmMain::BtnLigarSlaveClick(int slave) {
    sim_->AlternaSlave(slave);
    Processa();
}

void TFrmMain::DesligaSlave(int slave) {
    sim_->DesligaSlave(slave);
    Processa();
}

void TFrmMain::BtnLimpaLogClick() {
    sim_->LimpaMonitor();
    Processa();
}

void TFrmMain::BtnSalvaLogClick() {
    sim_->SalvaMonitor(opcoes_.pastaLog);
}

void TFrmMain::EdtFechaLogClick() {
    MostraMonitor(!monitorVisivel_);
}

void TFrmMain::Sair1Click() {
    // Ends the message loop at once. No window is asked to close (the application's quit
    // would ask them all): the close handler does not run, the pump data file stays as it
    // was and no slave window asks its question.
    QCoreApplication::exit(0);
}

void TFrmMain::ConfiguraesPadro1Click() {
    if (!caixas_.Pergunta(QStringLiteral("Tem certeza que deseja restaurar a configuração Padrão?"),
                          QStringLiteral("Simulador de Bombas")))
        return;
    sim_->RestauraPadrao();
    Processa();
    // The reset puts every slave back in mode A without telling the label.
    const sim::DadosSimulador d = sim_->Dados();
    for (size_t s = 0; s < sim::kNumSlaves; ++s)
        LblModoOpSl[s]->setText(TextoModo(d.Slaves[s].ModoOperacao));
}

void TFrmMain::Sobre1Click() {
    if (!sobre_->isVisible()) {
        if (const QScreen* tela = screen())
            sobre_->move(tela->availableGeometry().center() - sobre_->rect().center());
    }
    sobre_->show();
    sobre_->raise();
}

void TFrmMain::ManualdoSimuladordeBombasQev1Click() {
    const QString pasta = opcoes_.pastaPrograma.isEmpty() ? QCoreApplication::applicationDirPath()
                                                          : opcoes_.pastaPrograma;
    const QString manual = QDir(pasta).filePath(QStringLiteral("Manual_SimuladorBombasQev.htm"));
    // Where the desktop cannot open it, the user learns where it is.
    const auto falhou = [this, manual] {
        caixas_.Mostra(QStringLiteral("Não foi possível abrir o manual. Abra no navegador o "
                                      "arquivo\n") +
                           QDir::toNativeSeparators(manual),
                       QStringLiteral("Simulador de Bombas"), Caixas::Aviso);
    };
    if (opcoes_.abridor.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(manual))) falhou();
        return;
    }
    // The desktop's opener, with the file as one argument: no command line is built. It may
    // run as long as the viewer it starts; how it ends tells whether the file was opened.
    auto* abridor = new QProcess(this);
    abridor->setProcessChannelMode(QProcess::ForwardedChannels);
    connect(abridor, &QProcess::errorOccurred, this,
            [abridor, falhou](QProcess::ProcessError erro) {
                if (erro != QProcess::FailedToStart) return;
                abridor->deleteLater();
                falhou();
            });
    connect(abridor, &QProcess::finished, this,
            [abridor, falhou](int codigo, QProcess::ExitStatus estado) {
                abridor->deleteLater();
                if (estado != QProcess::NormalExit || codigo != 0) falhou();
            });
    abridor->start(opcoes_.abridor.first(), opcoes_.abridor.mid(1) << manual);
}

void TFrmMain::TimerMainTimer() {
    sim_->AvancaSegundo();
    Processa();
}

void TFrmMain::BatidaTimer() {
    std::array<uint16_t, sim::kNumSlaves> bombas{};
    for (size_t s = 0; s < slaves_.size(); ++s) bombas[s] = slaves_[s]->BombasAtivas();
    sim_->AvancaAbastecimentos(bombas);
    Processa();
    for (auto& janela : slaves_) janela->Repinta();
}

void TFrmMain::closeEvent(QCloseEvent* event) {
    if (!fechado_) {
        fechado_ = true;
        TimerMain->stop();
        Batida->stop();
        if (iniciado_) {
            sim_->Fecha();
            Processa();
        }
        for (auto& janela : slaves_) janela->FechaSemPerguntar();
        sobre_->hide();
    }
    event->accept();
    emit Terminar();
}

}  // namespace ui
