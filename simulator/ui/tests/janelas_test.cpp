// The main window and the slave windows driven as a user does, with the engine behind them.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <fstream>
#include <sstream>

#include "apoio.h"
#include "arquivo_dados.h"
#include "campo.h"
#include "formato.h"
#include "frm_slave.h"
#include "frm_sobre.h"
#include "simulator/linhas_monitor.h"
#include "simulator/registros.h"
#include "testsupport/frames.h"

namespace {

using namespace std::string_literals;

// STX, the bytes, ETX and the two check characters over the bytes and ETX.
std::string Quadro(const std::string& corpo) {
    return testsupport::FrameWithCheck(corpo);
}

// Request 09 to a slave (0-3): `n` pumps, mode A (10), B or C, short layout.
std::string Configura(int n, int slave = 0, int modo = 10) {
    return Quadro(std::string(1, static_cast<char>('1' + slave)) + "09"s +
                  static_cast<char>('0' + n) + static_cast<char>(modo << 4 | 1));
}

class Janelas : public uitest::Bancada {
  protected:
    void SetUp() override {
        frm = Abre();
        ASSERT_FALSE(HasFailure());
        // The one-second timer runs once started; the tests tick it themselves, so that a
        // slow run cannot slip a tick in between.
        auto* timer = Acha<QTimer>(frm.get(), "TimerMain");
        ASSERT_TRUE(timer && timer->isActive());
        EXPECT_EQ(timer->interval(), 1000);
        timer->stop();
        cliente = plat::SystemUdp().Open();
        ASSERT_TRUE(cliente && cliente->Bind(0));
    }

    ui::TFrmSlave1& Slave(int s) { return frm->FrmSlave(s); }
    QString Texto(QWidget* em, const QString& nome) {
        if (auto* e = em->findChild<ui::CampoBico*>(nome)) return e->Texto();
        if (auto* l = em->findChild<QLabel*>(nome)) return l->text();
        if (auto* b = em->findChild<QAbstractButton*>(nome)) return b->text();
        ADD_FAILURE() << "no " << nome.toStdString();
        return {};
    }
    void Envia(const std::string& d) {
        ASSERT_TRUE(cliente->SendTo(frm->Motor().Porta(), d.data(), d.size()));
    }
    // Sends a request, waits until the engine has handled it and applies all it reported.
    void Trata(const std::string& d) {
        const uint64_t antes = frm->Motor().DatagramasTratados();
        Envia(d);
        ASSERT_TRUE(frm->Motor().EsperaDatagramas(antes + 1, 5000));
        frm->Processa();
    }
    sim::DadosBomba Bomba(int s, int b) { return frm->Motor().Dados().Slaves[s].Bombas[b]; }

    // The driver's part: slave 1 polled and its answer acknowledged, so that the next pump
    // report can be made.
    void PollAck() {
        const uint64_t antes = frm->Motor().DatagramasTratados();
        Envia(Quadro("101140509030225"));
        Envia("1\x06");
        ASSERT_TRUE(frm->Motor().EsperaDatagramas(antes + 2, 5000));
    }
    // One tick of the main timer, then the driver.
    void Tick() {
        frm->TimerMainTimer();
        PollAck();
    }

    std::unique_ptr<ui::TFrmMain> frm;
    std::unique_ptr<plat::UdpSocket> cliente;
};

TEST_F(Janelas, SwitchingASlaveOnAndOff) {
    QWidget* m = frm.get();
    EXPECT_EQ(Texto(m, "LblEstadoSlave2"), "DESLIGADA");
    EXPECT_FALSE(Slave(1).isVisible());

    Clica(m, "BtnLigarSlave2");
    EXPECT_EQ(Texto(m, "BtnLigarSlave2"), "Desliga");
    EXPECT_EQ(Texto(m, "LblEstadoSlave2"), "LIGADA");
    EXPECT_EQ(Acha<QLabel>(m, "LblEstadoSlave2")->palette().color(QPalette::WindowText),
              QColor(0, 0x80, 0));
    EXPECT_EQ(Texto(m, "LblNumBombasSlave2"), "1");
    EXPECT_FALSE(Acha<QComboBox>(m, "CmbBoxSlave2")->isEnabled());
    EXPECT_EQ(Slave(1).windowTitle(), "Qev Slave 2 - LIGADA");
    EXPECT_TRUE(frm->Motor().Dados().Slaves[1].Ligada);

    // The main timer shows the window of a switched-on slave; the others stay hidden.
    frm->TimerMainTimer();
    EXPECT_TRUE(Slave(1).isVisible());
    EXPECT_FALSE(Slave(0).isVisible());
    EXPECT_EQ(Slave(1).frameGeometry().topLeft(), QPoint(300, 0));

    Clica(m, "BtnLigarSlave2");
    EXPECT_EQ(Texto(m, "BtnLigarSlave2"), "Liga");
    EXPECT_EQ(Texto(m, "LblEstadoSlave2"), "DESLIGADA");
    EXPECT_EQ(Acha<QLabel>(m, "LblEstadoSlave2")->palette().color(QPalette::WindowText),
              QColor(0xFF, 0, 0));
    EXPECT_TRUE(Acha<QComboBox>(m, "CmbBoxSlave2")->isEnabled());
    EXPECT_EQ(Slave(1).windowTitle(), "Qev Slave 2 - DESLIGADA");
    EXPECT_TRUE(Slave(1).isVisible());  // stays where it is
    EXPECT_FALSE(frm->Motor().Dados().Slaves[1].Ligada);
}

TEST_F(Janelas, TheModelIsReadWhenTheSlaveIsSwitchedOn) {
    QWidget* m = frm.get();
    auto* cmb = Acha<QComboBox>(m, "CmbBoxSlave3");
    ASSERT_EQ(cmb->count(), 3);
    EXPECT_EQ(cmb->itemText(2), "Mecânica");
    cmb->setCurrentIndex(2);
    Clica(m, "BtnLigarSlave3");
    sim::DadosSlave s = frm->Motor().Dados().Slaves[2];
    EXPECT_EQ(s.ModeloBomba, 2);
    EXPECT_EQ(s.CaracModelo, '6');
    // A mechanical pump shows no price and works only with nozzle 1.
    EXPECT_EQ(Texto(&Slave(2), "EdtPplBo1Bi1"), "0.000");
    Clica(&Slave(2), "BtnLigaBo1Bi2");
    EXPECT_EQ(Bomba(2, 0).Estado, sim::kRepouso);
    EXPECT_EQ(Texto(&Slave(2), "BtnLigaBo1Bi2"), "Liga");

    // Back to Wayne while off: the engine takes it at the next switch-on.
    Clica(m, "BtnLigarSlave3");
    cmb->setCurrentIndex(1);
    Clica(m, "BtnLigarSlave3");
    s = frm->Motor().Dados().Slaves[2];
    EXPECT_EQ(s.ModeloBomba, 1);
    EXPECT_EQ(s.CaracModelo, '2');
    EXPECT_EQ(Texto(&Slave(2), "EdtPplBo1Bi1"), "1.000");
}

TEST_F(Janelas, LiftFuelAndHangUpANozzle) {
    Clica(frm.get(), "BtnLigarSlave1");
    ui::TFrmSlave1& j = Slave(0);
    auto* timer = Acha<ui::TemporizadorBomba>(&j, "TimerBomba1");
    EXPECT_EQ(Texto(&j, "EdtPplBo1Bi1"), "1.000");
    EXPECT_EQ(Texto(&j, "EdtTotBo1Bi1"), "0.00");

    Tick();  // the idle pump reported
    Clica(&j, "BtnLigaBo1Bi1");
    EXPECT_EQ(Bomba(0, 0).Estado, sim::kLevantado);
    EXPECT_EQ(Texto(&j, "BtnLigaBo1Bi1"), "Desl");
    for (const char* outro : {"BtnLigaBo1Bi2", "BtnLigaBo1Bi3", "BtnLigaBo1Bi4"})
        EXPECT_FALSE(Acha<QPushButton>(&j, outro)->isEnabled()) << outro;
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);

    // Mode A: the lifted nozzle is released, then fuels.
    Tick();
    Tick();
    ASSERT_EQ(Bomba(0, 0).Estado, sim::kAbastecendo);
    j.TimerBombaTimer(1);
    EXPECT_EQ(Texto(&j, "EdtVolumeBo1Bi1"), "0.122");
    EXPECT_EQ(Texto(&j, "EdtValorBo1Bi1"), "0.12");
    j.TimerBombaTimer(1);
    EXPECT_EQ(Texto(&j, "EdtVolumeBo1Bi1"), "0.244");
    EXPECT_EQ(Texto(&j, "EdtValorBo1Bi1"), "0.24");

    // Fast mode: 6.1 l a tick.
    Acha<QCheckBox>(frm.get(), "ChBoxModoRapido1")->setChecked(true);
    j.TimerBombaTimer(1);
    EXPECT_EQ(Texto(&j, "EdtVolumeBo1Bi1"), "6.344");
    EXPECT_EQ(Texto(&j, "EdtValorBo1Bi1"), "6.34");

    // The real timer moves it on by itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Texto(&j, "EdtVolumeBo1Bi1") != "6.344"; }, 5000));

    Clica(&j, "BtnLigaBo1Bi1");
    EXPECT_EQ(Bomba(0, 0).Estado, sim::kTerminou);
    EXPECT_EQ(Texto(&j, "BtnLigaBo1Bi1"), "Liga");
    for (const char* outro : {"BtnLigaBo1Bi2", "BtnLigaBo1Bi3", "BtnLigaBo1Bi4"})
        EXPECT_TRUE(Acha<QPushButton>(&j, outro)->isEnabled()) << outro;
    EXPECT_FALSE(timer->isActive());

    // The main timer closes the fuelling: the totaliser takes the volume.
    const uint32_t volume = Bomba(0, 0).Bicos[0].Volume;
    frm->TimerMainTimer();
    uint32_t t = volume / 10 + (volume % 10 >= 5 ? 1 : 0);
    EXPECT_EQ(Texto(&j, "EdtTotBo1Bi1"),
              QStringLiteral("%1.%2").arg(t / 100).arg(t % 100, 2, 10, QLatin1Char('0')));
    EXPECT_EQ(frm->Motor().Dados().Slaves[0].Bombas[0].Bicos[0].Totalizador, volume);
}

TEST_F(Janelas, HangingUpBeforeFuellingReturnsThePumpToIdle) {
    Clica(frm.get(), "BtnLigarSlave1");
    ui::TFrmSlave1& j = Slave(0);
    Clica(&j, "BtnLigaBo1Bi3");
    EXPECT_EQ(Bomba(0, 0).BicoAtivo, 3);
    // Any of the pump's enabled buttons hangs up; here the same one.
    Clica(&j, "BtnLigaBo1Bi3");
    const sim::DadosBomba p = Bomba(0, 0);
    EXPECT_EQ(p.Estado, sim::kRepouso);
    EXPECT_EQ(p.BicoAtivo, 0);
    EXPECT_EQ(p.UltimaResposta, 0);
    EXPECT_FALSE(Acha<ui::TemporizadorBomba>(&j, "TimerBomba1")->isActive());
}

TEST_F(Janelas, TheCloseQuestion) {
    Clica(frm.get(), "BtnLigarSlave1");
    frm->TimerMainTimer();
    ui::TFrmSlave1& j = Slave(0);
    ASSERT_TRUE(j.isVisible());

    caixas.respostas = {false};
    EXPECT_FALSE(j.close());
    ASSERT_EQ(caixas.caixas.size(), 1u);
    EXPECT_TRUE(caixas.caixas[0].pergunta);
    EXPECT_EQ(caixas.caixas[0].texto, "Tem certeza que deseja fechar a Janela?");
    EXPECT_EQ(caixas.caixas[0].titulo, "Simulador de Bombas");
    EXPECT_TRUE(j.isVisible());
    EXPECT_TRUE(frm->Motor().Dados().Slaves[0].Ligada);

    caixas.respostas = {true};
    EXPECT_TRUE(j.close());
    EXPECT_FALSE(j.isVisible());
    EXPECT_FALSE(frm->Motor().Dados().Slaves[0].Ligada);
    EXPECT_EQ(Texto(frm.get(), "BtnLigarSlave1"), "Liga");
    EXPECT_EQ(Texto(frm.get(), "LblEstadoSlave1"), "DESLIGADA");
    EXPECT_TRUE(Acha<QComboBox>(frm.get(), "CmbBoxSlave1")->isEnabled());
    EXPECT_EQ(j.windowTitle(), "Qev Slave 1 - DESLIGADA");
    // Off, the timer leaves it hidden.
    frm->TimerMainTimer();
    EXPECT_FALSE(j.isVisible());
}

TEST_F(Janelas, TheConfigureRequestLaysTheWindowOut) {
    Clica(frm.get(), "BtnLigarSlave1");
    ui::TFrmSlave1& j = Slave(0);
    QWidget* m = frm.get();

    Trata(Configura(5));
    EXPECT_EQ(Texto(m, "LblNumBombasSlave1"), "5");
    for (int k = 1; k <= 16; ++k) {
        auto* box = Acha<QGroupBox>(&j, QStringLiteral("BoxBomba%1").arg(k));
        EXPECT_EQ(box->isEnabled(), k <= 5) << k;
        EXPECT_EQ(box->title(), k <= 5 ? QStringLiteral("Bomba %1").arg(k)
                                       : QStringLiteral("Bomba %1 - DESABILITADA").arg(k));
        // Boxes 6-8 lie inside the window, 9-16 outside.
        EXPECT_EQ(QRect(QPoint(), j.size()).contains(box->geometry()), k <= 8) << k;
    }
    // A disabled pump's buttons take no click.
    Clica(&j, "BtnLigaBo6Bi1");
    EXPECT_EQ(Bomba(0, 5).Estado, sim::kRepouso);
    EXPECT_EQ(Bomba(0, 5).BicoAtivo, 0);

    Trata(Configura(16));
    EXPECT_EQ(Texto(m, "LblNumBombasSlave1"), "16");
    EXPECT_EQ(Acha<QGroupBox>(&j, "BoxBomba16")->title(), "Bomba 16");
    EXPECT_TRUE(Acha<QGroupBox>(&j, "BoxBomba16")->isEnabled());
    EXPECT_EQ(Texto(&j, "EdtPplBo16Bi4"), "1.000");
    EXPECT_EQ(Texto(m, "LblModoOpSl1"), "A");
    Clica(&j, "BtnLigaBo16Bi4");
    EXPECT_EQ(Bomba(0, 15).BicoAtivo, 4);
}

TEST_F(Janelas, MonitorListSavedClearedHiddenAndShown) {
    QWidget* m = frm.get();
    auto* memo = Acha<QPlainTextEdit>(m, "MemoLog");
    Envia("1\x06");  // an ACK: shown, nothing else
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frm->LinhasMonitor() == QStringList{QStringLiteral("RX: 1<ACK>")}; }, 5000));

    // 5 March 2024, 09:07:03.
    clock.Set(2024, 3, 5, 9, 7, 3);
    Clica(m, "BtnSalvaLog");
    const auto arquivo = drive.root() / "LogSimuladorBomba_240305_090703.txt";
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    std::ifstream f(arquivo, std::ios::binary);
    std::stringstream conteudo;
    conteudo << f.rdbuf();
    EXPECT_EQ(conteudo.str(), "RX: 1<ACK>\r\n");

    Clica(m, "BtnLimpaLog");
    EXPECT_TRUE(memo->toPlainText().isEmpty());
    EXPECT_TRUE(frm->Motor().MemoLog().empty());

    // At start the list is hidden; its button brings it back and hides it again.
    EXPECT_FALSE(memo->isVisible());
    const int baixa = frm->height();
    Clica(m, "EdtFechaLog");
    EXPECT_TRUE(memo->isVisible());
    EXPECT_EQ(Texto(m, "EdtFechaLog"), "Fechar Monitor");
    EXPECT_GT(frm->height(), baixa);
    EXPECT_EQ(memo->geometry(), QRect(1, 228, 649, 187));
    Clica(m, "EdtFechaLog");
    EXPECT_FALSE(memo->isVisible());
    EXPECT_EQ(frm->height(), baixa);
}

TEST_F(Janelas, RestoringTheDefaultsAsksFirst) {
    QWidget* m = frm.get();
    Acha<QComboBox>(m, "CmbBoxSlave1")->setCurrentIndex(1);
    Clica(m, "BtnLigarSlave1");
    Trata(Configura(3, 0, 11));  // mode B
    ASSERT_EQ(Texto(m, "LblModoOpSl1"), "B");
    Acha<QCheckBox>(m, "ChBoxOffSlave1")->setChecked(true);

    caixas.respostas = {false};
    frm->ConfiguraesPadro1Click();
    ASSERT_EQ(caixas.caixas.size(), 1u);
    EXPECT_EQ(caixas.caixas[0].texto, "Tem certeza que deseja restaurar a configuração Padrão?");
    EXPECT_EQ(caixas.caixas[0].titulo, "Simulador de Bombas");
    EXPECT_TRUE(frm->Motor().Dados().Slaves[0].Ligada);

    caixas.respostas = {true};
    frm->ConfiguraesPadro1Click();
    EXPECT_FALSE(frm->Motor().Dados().Slaves[0].Ligada);
    EXPECT_EQ(Acha<QComboBox>(m, "CmbBoxSlave1")->currentIndex(), 0);
    EXPECT_FALSE(Acha<QCheckBox>(m, "ChBoxOffSlave1")->isChecked());
    EXPECT_FALSE(frm->Motor().Dados().Paineis[0].OffLineMarcado);
    EXPECT_EQ(Texto(m, "BtnLigarSlave1"), "Liga");
    // The mode is A again, and so is its label.
    EXPECT_EQ(frm->Motor().Dados().Slaves[0].ModoOperacao, 10);
    EXPECT_EQ(Texto(m, "LblModoOpSl1"), "A");
    EXPECT_EQ(Texto(m, "LblNumBombasSlave1"), "1");
}

// The slave window's size table is for the whole window: no sliver of a box of a column or
// row not in use shows (boxes 6-8 of five pumps are whole and disabled, as designed), and a
// window that would reach past the screen (1600 x 1000 here) is moved back onto it.
TEST_F(Janelas, SlaveWindowSizeAndPlace) {
    struct Caso {
        int slave, bombas;
        QSize tabela;
    } casos[] = {
        {0, 1, {277, 193}},   {1, 2, {277, 353}},   {2, 3, {277, 511}},   {3, 4, {277, 670}},
        {0, 5, {540, 670}},   {1, 8, {540, 670}},   {2, 9, {802, 670}},   {3, 12, {802, 670}},
        {0, 13, {1065, 670}}, {1, 16, {1065, 670}}, {2, 16, {1065, 670}}, {3, 16, {1065, 670}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << "slave " << c.slave + 1 << ", " << c.bombas);
        ui::TFrmSlave1& j = Slave(c.slave);
        if (!frm->Motor().Dados().Slaves[c.slave].Ligada)
            Clica(frm.get(), QStringLiteral("BtnLigarSlave%1").arg(c.slave + 1));
        Trata(Configura(c.bombas, c.slave));
        frm->TimerMainTimer();
        ASSERT_TRUE(j.isVisible());
        const QRect f = j.frameGeometry();
        EXPECT_LE(f.width(), c.tabela.width());
        EXPECT_LE(f.height(), c.tabela.height());
        const int colunas = (c.bombas + 3) / 4, linhas = std::min(c.bombas, 4);
        for (int k = 1; k <= 16; ++k) {
            const QRect box = Acha<QGroupBox>(&j, QStringLiteral("BoxBomba%1").arg(k))->geometry();
            const QRect dentro(QPoint(), j.size());
            const bool usada = (k - 1) / 4 < colunas && (k - 1) % 4 < linhas;
            if (usada) {
                EXPECT_TRUE(dentro.contains(box)) << "box " << k;
            } else {
                EXPECT_FALSE(dentro.intersects(box)) << "box " << k;
            }
        }
        // The form's place (300 per slave, top 0) while the window fits there.
        const int x = std::min(300 * c.slave, 1600 - f.width());
        EXPECT_EQ(f.topLeft(), QPoint(x, 0));
        EXPECT_TRUE(QRect(0, 0, 1600, 1000).contains(f));
    }
}

// The monitor list keeps the lines that come while it is hidden and shows them, in order,
// when it is opened; a clear while hidden drops them; the main timer empties it above 1000
// lines either way.
TEST_F(Janelas, MonitorLinesWhileHiddenAndShown) {
    auto* memo = Acha<QPlainTextEdit>(frm.get(), "MemoLog");
    auto mostradas = [&] {
        return memo->document()->isEmpty() ? QStringList() : memo->toPlainText().split('\n');
    };
    auto esperadas = [&] {
        QStringList l;
        for (const std::string& s : frm->Motor().MemoLog()) {
            std::string visivel;
            sim::LinhaVisivel(s, visivel);
            l << ui::DeWindows1252(visivel);
        }
        return l;
    };
    auto envia = [&](int n) {
        for (int i = 0; i < n;) {
            const uint64_t antes = frm->Motor().DatagramasTratados();
            const int lote = std::min(n - i, 100);
            for (int k = 0; k < lote; ++k) Envia(k % 2 ? "2\x06" : "1\x15");
            ASSERT_TRUE(frm->Motor().EsperaDatagramas(antes + static_cast<uint64_t>(lote), 5000));
            i += lote;
        }
        EXPECT_EQ(frm->LinhasMonitor(), esperadas());
        // A list in view takes the new lines at the window's next beat.
        if (frm->MonitorVisivel()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return mostradas() == esperadas(); }, 5000));
        }
    };

    ASSERT_FALSE(frm->MonitorVisivel());
    envia(7);
    Clica(frm.get(), "EdtFechaLog");
    EXPECT_EQ(mostradas(), esperadas());
    EXPECT_EQ(mostradas().size(), 7);
    envia(3);  // shown as they come
    EXPECT_EQ(mostradas(), esperadas());
    Clica(frm.get(), "EdtFechaLog");
    envia(2);
    Clica(frm.get(), "BtnLimpaLog");
    envia(4);
    Clica(frm.get(), "EdtFechaLog");
    EXPECT_EQ(mostradas(), esperadas());
    EXPECT_EQ(mostradas().size(), 4);

    struct Caso {
        bool visivel;
        int linhas;
        bool limpa;
    } casos[] = {
        {false, 1000, false}, {false, 1001, true}, {true, 1000, false}, {true, 1001, true}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(testing::Message() << c.linhas << (c.visivel ? " shown" : " hidden"));
        Clica(frm.get(), "BtnLimpaLog");
        if (frm->MonitorVisivel() != c.visivel) Clica(frm.get(), "EdtFechaLog");
        envia(c.linhas);
        frm->TimerMainTimer();
        if (!frm->MonitorVisivel()) Clica(frm.get(), "EdtFechaLog");
        EXPECT_EQ(mostradas().size(), c.limpa ? 0 : c.linhas);
        EXPECT_EQ(mostradas(), esperadas());
    }
}

// Control bytes in a datagram show as marks that any font draws, and a raw carriage-return
// or line-feed byte (the mode byte 10 of a long request 09 in mode A is a line feed) does not
// break the line: the list keeps one line per monitor line, as the 1000-line rule counts
// them, and the saved file holds the lines as the list shows them.
TEST_F(Janelas, ControlBytesShowAsMarksInTheMonitorListAndItsFile) {
    auto* memo = Acha<QPlainTextEdit>(frm.get(), "MemoLog");
    Clica(frm.get(), "EdtFechaLog");
    ASSERT_TRUE(frm->MonitorVisivel());
    const std::string longo = Quadro(
        "1091\xA1"
        "1\x0A"
        "2");
    const uint64_t antes = frm->Motor().DatagramasTratados();
    Envia(longo);
    Envia("x\ry\n");
    ASSERT_TRUE(frm->Motor().EsperaDatagramas(antes + 2, 5000));
    frm->Processa();

    const std::string marcado =
        "RX: <STX>1091\xA1"
        "1<LF>2<ETX>" +
        longo.substr(longo.size() - 2);
    const QStringList esperadas = {ui::DeWindows1252(marcado), "RX: x<CR>y<LF>"};
    EXPECT_EQ(memo->document()->blockCount(), 2);
    EXPECT_EQ(memo->toPlainText().split('\n'), esperadas);
    EXPECT_EQ(frm->LinhasMonitor(), esperadas);
    EXPECT_EQ(frm->Motor().MemoLog().size(), 2u);

    clock.Set(2024, 3, 5, 9, 7, 4);
    Clica(frm.get(), "BtnSalvaLog");
    std::ifstream f(drive.root() / "LogSimuladorBomba_240305_090704.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}),
              marcado + "\r\nRX: x<CR>y<LF>\r\n");
}

// Qt's own texts in Portuguese (the boxes' Yes and No buttons), and no caption of a slave
// panel touching or cutting its value with the fonts at hand.
TEST_F(Janelas, PortugueseButtonsAndPanelTextsThatFit) {
    QTranslator* t = ui::InstalaTraducaoQt();
    ASSERT_NE(t, nullptr) << "Qt's Portuguese translation is not installed";
    {
        QMessageBox box(QMessageBox::Warning, "Simulador de Bombas", "?",
                        QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text().remove('&'), "Sim");
        EXPECT_EQ(box.button(QMessageBox::No)->text().remove('&'), QStringLiteral("Não"));
    }
    QCoreApplication::removeTranslator(t);
    delete t;

    Clica(frm.get(), "BtnLigarSlave1");
    Trata(Configura(16, 0, 12));
    ASSERT_EQ(Texto(frm.get(), "LblNumBombasSlave1"), "16");
    for (int s = 1; s <= 4; ++s) {
        auto* g = Acha<QGroupBox>(frm.get(), QStringLiteral("GroupBox%1").arg(s));
        const QList<QLabel*> rotulos = g->findChildren<QLabel*>();
        for (QLabel* l : rotulos) {
            // The text's extent inside the label, by its alignment.
            const int w = l->fontMetrics().horizontalAdvance(l->text());
            EXPECT_LE(w, l->width()) << l->text().toStdString() << " is cut";
            const int x =
                (l->alignment() & Qt::AlignRight) ? l->geometry().right() + 1 - w : l->x();
            for (QLabel* o : rotulos) {
                if (o == l || o->y() != l->y() || o->x() <= l->x()) continue;
                const int wo = o->fontMetrics().horizontalAdvance(o->text());
                const int xo =
                    (o->alignment() & Qt::AlignRight) ? o->geometry().right() + 1 - wo : o->x();
                EXPECT_GE(xo - (x + w), 2)
                    << l->text().toStdString() << " touches " << o->text().toStdString();
            }
        }
    }
}

// The nozzle fields are read-only edits for the user: a click through the painted fields
// focuses one, Tab goes on through the row's fields and then its button, Ctrl+A, Ctrl+C and
// the context menu copy the text, and accessibility tools read a field's name and text,
// also of a field whose edit never showed itself.
TEST_F(Janelas, NozzleFieldsAreReadOnlyEditsForTheUser) {
    Clica(frm.get(), "BtnLigarSlave1");
    frm->TimerMainTimer();
    ui::TFrmSlave1& j = Slave(0);
    j.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
    Trata(
        Quadro("10212004599"
               "11"));  // price of pump 1, nozzle 2: 4.599
    auto* volume = Acha<ui::CampoBico>(&j, "EdtVolumeBo1Bi2");
    auto* ppl = Acha<ui::CampoBico>(&j, "EdtPplBo1Bi2");
    ASSERT_TRUE(volume && ppl);
    EXPECT_TRUE(ppl->isReadOnly());
    EXPECT_TRUE(ppl->alignment() & Qt::AlignRight);
    EXPECT_EQ(ppl->height(), 21);

    // The click reaches the field through the painted ones.
    const QPoint centro = volume->geometry().center();
    ASSERT_EQ(j.childAt(centro), volume);
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->mapFrom(&j, centro));
    EXPECT_TRUE(volume->hasFocus());

    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), ppl);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "4.599");

    // Then the totaliser, the row's button, the next row.
    const char* ordem[] = {"EdtTotBo1Bi2", "BtnLigaBo1Bi2", "EdtValorBo1Bi3"};
    for (const char* nome : ordem) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName(), nome);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "BtnLigaBo1Bi2");

    // Ctrl+A and Ctrl+C, then the context menu's copy.
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->rect().center());
    QTest::keyClick(volume, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(volume, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "0.000");
    QTest::mouseClick(ppl, Qt::LeftButton, {}, ppl->rect().center());
    ppl->selectAll();
    std::unique_ptr<QMenu> menu(ppl->createStandardContextMenu());
    QAction* copiar = nullptr;
    for (QAction* a : menu->actions())
        if (a->text().remove('&').startsWith("Copy")) copiar = a;
    ASSERT_NE(copiar, nullptr);
    EXPECT_TRUE(copiar->isEnabled());
    clipboard->clear();
    copiar->trigger();
    EXPECT_EQ(clipboard->text(), "4.599");

    auto* outro = Acha<ui::CampoBico>(&j, "EdtPplBo1Bi4");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(outro);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    EXPECT_TRUE(a->state().readOnly);
    EXPECT_EQ(a->text(QAccessible::Name), "Ppl da bomba 1, bico 4");
    EXPECT_EQ(a->text(QAccessible::Value), "1.000");
    ASSERT_NE(a->textInterface(), nullptr);
    EXPECT_EQ(a->textInterface()->text(0, a->textInterface()->characterCount()), "1.000");
}

// While a field has the focus, a fuelling step that changes its text keeps the user's
// selection: the whole text when it was whole (Ctrl+A, Ctrl+C copies the value of now), else
// the same characters, with the cursor where it was.
TEST_F(Janelas, AFieldThatCountsUpKeepsItsSelection) {
    Acha<QTimer>(frm.get(), "Batida")->stop();  // the steps are the test's
    Clica(frm.get(), "BtnLigarSlave1");
    frm->TimerMainTimer();
    ui::TFrmSlave1& j = Slave(0);
    Tick();
    Clica(&j, "BtnLigaBo1Bi1");
    Tick();
    Tick();
    ASSERT_EQ(Bomba(0, 0).Estado, sim::kAbastecendo);
    j.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
    auto* volume = Acha<ui::CampoBico>(&j, "EdtVolumeBo1Bi1");
    QTest::mouseClick(volume, Qt::LeftButton, {}, volume->rect().center());
    ASSERT_TRUE(volume->hasFocus());

    QTest::keyClick(volume, Qt::Key_A, Qt::ControlModifier);
    j.TimerBombaTimer(1);
    j.TimerBombaTimer(1);
    ASSERT_EQ(volume->text(), "0.244");
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    QTest::keyClick(volume, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "0.244");

    QTest::keyClick(volume, Qt::Key_End);
    QTest::keyClick(volume, Qt::Key_Left, Qt::ShiftModifier);
    QTest::keyClick(volume, Qt::Key_Left, Qt::ShiftModifier);
    j.TimerBombaTimer(1);
    ASSERT_EQ(volume->text(), "0.366");
    EXPECT_EQ(volume->selectedText(), "66");
    EXPECT_EQ(volume->cursorPosition(), 3);
}

// A value wider than its field keeps its ink inside its own box, on a beat's repaint of the
// fields that changed and on a whole repaint: the neighbouring field's pixels are those of
// the same field of another row, and so are the wide field's frame; its edit holds the whole
// value when it has the focus.
class CamposLargos : public Janelas {
  protected:
    void SetUp() override {
        // Slave 1, pump 1, nozzle 2: 122 ml short of 999,999,999 ml.
        std::ofstream(opcoes.arquivoDados, std::ios::binary)
            << simtest::ArquivoDados([](int s, int b, int n) {
                   return std::pair<uint32_t, uint32_t>{
                       s == 1 && b == 1 && n == 2 ? 999999877u : 0u, 1000};
               });
        Janelas::SetUp();
    }
};

TEST_F(CamposLargos, AWideValueKeepsItsInkInsideItsOwnBox) {
    Clica(frm.get(), "BtnLigarSlave1");
    frm->TimerMainTimer();
    ui::TFrmSlave1& j = Slave(0);
    ASSERT_TRUE(j.isVisible());
    auto imagem = [&] { return j.screen()->grabWindow(j.winId()).toImage(); };
    // A field's pixels; with `moldura`, those of its frame only (the inside blanked).
    auto area = [&](const QImage& i, const char* campo, bool moldura = false) {
        const QRect r = Acha<ui::CampoBico>(&j, campo)->geometry();
        QImage parte = i.copy(r).convertToFormat(QImage::Format_RGB32);
        if (moldura)
            QPainter(&parte).fillRect(QRect(QPoint(), r.size()).adjusted(2, 2, -2, -2), Qt::black);
        return parte;
    };
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&j));
    QCoreApplication::processEvents();
    const QImage antes = imagem();

    // A price of 100.000 on nozzle 3 and the totaliser of nozzle 2 raised to 999,999,999 ml
    // by a fuelling of 122 ml: changed fields, repainted at the beat.
    Trata(
        Quadro("10213100000"
               "11"));
    Tick();
    Clica(&j, "BtnLigaBo1Bi2");
    Tick();
    Tick();
    ASSERT_EQ(Bomba(0, 0).Estado, sim::kAbastecendo);
    j.TimerBombaTimer(1);
    Clica(&j, "BtnLigaBo1Bi2");
    frm->TimerMainTimer();
    ASSERT_EQ(frm->Motor().Dados().Slaves[0].Bombas[0].Bicos[1].Totalizador, 999999999u);
    ASSERT_EQ(Texto(&j, "EdtTotBo1Bi2"), "1000000.00");
    ASSERT_EQ(Texto(&j, "EdtPplBo1Bi3"), "100.000");
    j.Repinta();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return area(imagem(), "EdtTotBo1Bi2") != area(antes, "EdtTotBo1Bi2"); }, 5000));

    struct Caso {
        const char* largo;         // the wide value
        const char* vizinho;       // the field left of it
        const char* igual;         // the same field as the neighbour, same text
        const char* molduraIgual;  // a field of the wide one's kind
    } casos[] = {
        {"EdtTotBo1Bi2", "EdtPplBo1Bi2", "EdtPplBo1Bi1", "EdtTotBo1Bi4"},
        {"EdtPplBo1Bi3", "EdtVolumeBo1Bi3", "EdtVolumeBo1Bi4", "EdtPplBo1Bi4"},
    };
    const QImage batida = imagem(), inteira = j.grab().toImage();
    for (const auto& [nome, i] : {std::pair{"beat", batida}, std::pair{"whole", inteira}}) {
        for (const Caso& c : casos) {
            SCOPED_TRACE(testing::Message() << nome << " repaint, " << c.largo);
            EXPECT_EQ(area(i, c.vizinho), area(i, c.igual));
            EXPECT_EQ(area(i, c.largo, true), area(i, c.molduraIgual, true));
            EXPECT_NE(area(i, c.largo), area(i, c.molduraIgual));  // its ink is there
        }
    }

    // With the focus its edit holds the whole value, which scrolls.
    auto* tot = Acha<ui::CampoBico>(&j, "EdtTotBo1Bi2");
    j.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&j));
    QTest::mouseClick(tot, Qt::LeftButton, {}, QPoint(4, 10));
    ASSERT_TRUE(tot->hasFocus());
    EXPECT_EQ(tot->text(), "1000000.00");
    QTest::keyClick(tot, Qt::Key_End);
    EXPECT_EQ(tot->cursorPosition(), 10);
}

TEST_F(Janelas, MenuOpensTheManualAndTheAboutWindow) {
    frm->ManualdoSimuladordeBombasQev1Click();
    EXPECT_EQ(AbertoPeloAbridor(), (drive.root() / "Manual_SimuladorBombasQev.htm").string());
    // The opener ended well: no box.
    EXPECT_TRUE(QTest::qWaitFor([&] { return frm->findChildren<QProcess*>().isEmpty(); }, 5000));
    EXPECT_TRUE(caixas.caixas.empty());

    frm->Sobre1Click();
    ui::TFrmSobre& sobre = frm->FrmSobre();
    EXPECT_TRUE(sobre.isVisible());
    EXPECT_FALSE(sobre.isModal());
    EXPECT_EQ(sobre.windowTitle(), "Sobre o Simulador de Bomba");
    EXPECT_EQ(sobre.LblVersaoSlave->text(), "3.0.1");
    EXPECT_EQ(sobre.LblVersaoSimulador->text(), uitest::VersaoEsperada());
    EXPECT_EQ(
        sobre.MemoDesc->toPlainText(),
        "Simula o funcionamento da\nautomação QEV\npara gerenciamento de bombas\nGilbarco e Wayne");
    QTest::mouseClick(sobre.BtnOk, Qt::LeftButton);
    EXPECT_FALSE(sobre.isVisible());
}

// The program as built: the manual lies beside it (the tests run from the program's folder)
// and the menu asks the desktop's opener for that file.
TEST_F(Janelas, TheManualOpensFromTheProgramsFolder) {
    opcoes.pastaPrograma.clear();
    const std::unique_ptr<ui::TFrmMain> programa = Cria();
    Acha<QAction>(programa.get(), "ManualdoSimuladordeBombasQev1")->trigger();
    const QString manual =
        QDir(QCoreApplication::applicationDirPath()).filePath("Manual_SimuladorBombasQev.htm");
    EXPECT_EQ(QString::fromStdString(AbertoPeloAbridor()), manual);
    QFile f(manual);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << manual.toStdString();
    EXPECT_TRUE(f.readAll().contains("<title>Manual do Simulador de Bombas Qev</title>"));
}

// Where the desktop has no program to open the manual, or its program fails to, a box tells
// the user where the manual is.
TEST_F(Janelas, AManualThatCannotBeOpenedIsToldInABox) {
    const QString manual = QDir::toNativeSeparators(
        QString::fromStdString((drive.root() / "Manual_SimuladorBombasQev.htm").string()));
    const QStringList abridores[] = {
        {"/bin/sh", "-c", "echo 'no method available for opening' >&2; exit 3"},
        {QString::fromStdString((drive.root() / "sem-abridor").string())},
    };
    for (const QStringList& abridor : abridores) {
        SCOPED_TRACE(abridor.join(' ').toStdString());
        caixas.caixas.clear();
        opcoes.abridor = abridor;
        const std::unique_ptr<ui::TFrmMain> programa = Cria();
        programa->ManualdoSimuladordeBombasQev1Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !caixas.caixas.empty(); }, 5000));
        ASSERT_EQ(caixas.caixas.size(), 1u);
        EXPECT_EQ(caixas.caixas[0].texto,
                  "Não foi possível abrir o manual. Abra no navegador o arquivo\n" + manual);
        EXPECT_EQ(caixas.caixas[0].titulo, "Simulador de Bombas");
        EXPECT_FALSE(caixas.caixas[0].pergunta);
    }
}

TEST_F(Janelas, ClosingTheMainWindowSavesAndEndsWithoutQuestions) {
    Clica(frm.get(), "BtnLigarSlave4");
    frm->TimerMainTimer();
    ASSERT_TRUE(Slave(3).isVisible());
    EXPECT_EQ(Slave(3).pos().x(), 900);
    bool terminou = false;
    QObject::connect(frm.get(), &ui::TFrmMain::Terminar, [&] { terminou = true; });
    EXPECT_TRUE(frm->close());
    EXPECT_TRUE(terminou);
    EXPECT_TRUE(caixas.caixas.empty());
    EXPECT_FALSE(Slave(3).isVisible());
    EXPECT_TRUE(std::filesystem::exists(opcoes.arquivoDados));
}

TEST_F(Janelas, SairEndsTheMessageLoopAtOnce) {
    // A slave window showing, whose close would ask its question, and a data file that the
    // close handler would rewrite.
    Clica(frm.get(), "BtnLigarSlave2");
    frm->TimerMainTimer();
    ASSERT_TRUE(Slave(1).isVisible());
    const std::string dados = "[SLAVE 1]\r\nas the user left it\r\n";
    {
        std::ofstream f(opcoes.arquivoDados, std::ios::binary);
        f << dados;
    }
    // Wired as the program wires it.
    QObject::connect(frm.get(), &ui::TFrmMain::Terminar, qApp, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    auto* sair = Acha<QAction>(frm.get(), "Sair1");
    ASSERT_NE(sair, nullptr);
    QTimer::singleShot(0, sair, &QAction::trigger);
    QTimer prazo;  // a loop that does not end fails the test instead of hanging it
    prazo.setSingleShot(true);
    QObject::connect(&prazo, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    prazo.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    prazo.stop();

    EXPECT_TRUE(caixas.caixas.empty());
    EXPECT_TRUE(frm->isVisible());  // the close handler did not run
    EXPECT_TRUE(Slave(1).isVisible());
    frm.reset();
    std::ifstream f(opcoes.arquivoDados, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), dados);
}

}  // namespace
