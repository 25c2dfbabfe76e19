// The main window and the slave windows driven as a user does, with the engine behind them.
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <fstream>
#include <sstream>

#include "apoio.h"
#include "campo.h"
#include "frm_slave.h"
#include "frm_sobre.h"
#include "simulator/registros.h"

namespace {

using namespace std::string_literals;

// STX, the bytes, ETX and the two check characters over the bytes and ETX.
std::string Quadro(const std::string& corpo) {
    uint8_t x = 0x03;
    for (unsigned char c : corpo) x ^= c;
    const char* h = "0123456789ABCDEF";
    return "\x02"s + corpo + "\x03"s + h[x >> 4] + h[x & 15];
}

// Request 09 to slave 1: `n` pumps, mode A, short layout.
std::string Configura(int n) {
    return Quadro("109"s + static_cast<char>('0' + n) + "\xA1"s);
}

class Janelas : public uitest::Bancada {
  protected:
    void SetUp() override {
        Instala("Windows/System32/QevMaster.dll", "3000");
        frm = Cria();
        ASSERT_TRUE(frm->FormCreate());
        frm->show();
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
        if (auto* e = em->findChild<ui::CampoBico*>(nome)) return e->text();
        if (auto* l = em->findChild<QLabel*>(nome)) return l->text();
        if (auto* b = em->findChild<QAbstractButton*>(nome)) return b->text();
        ADD_FAILURE() << "no " << nome.toStdString();
        return {};
    }
    void Envia(const std::string& d) {
        ASSERT_TRUE(cliente->SendTo(frm->Motor().Porta(), d.data(), d.size()));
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
    EXPECT_EQ(Slave(1).size(), QSize(277, 193));
    EXPECT_EQ(Slave(1).pos().x(), 300);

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

    Envia(Configura(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Texto(m, "LblNumBombasSlave1") == "5"; }, 5000));
    EXPECT_EQ(j.size(), QSize(540, 670));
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

    Envia(Configura(16));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Texto(m, "LblNumBombasSlave1") == "16"; }, 5000));
    EXPECT_EQ(j.size(), QSize(1065, 670));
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
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText().startsWith("RX: 1"); }, 5000));

    // 5 March 2024, 09:07:03.
    clock.Set(2024, 3, 5, 9, 7, 3);
    Clica(m, "BtnSalvaLog");
    const auto arquivo = drive.root() / "LogSimuladorBomba_240305_090703.txt";
    ASSERT_TRUE(std::filesystem::exists(arquivo));
    std::ifstream f(arquivo, std::ios::binary);
    std::stringstream conteudo;
    conteudo << f.rdbuf();
    EXPECT_EQ(conteudo.str(), "RX: 1\x06\r\n");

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
    Acha<QCheckBox>(m, "ChBoxOffSlave1")->setChecked(true);
    Clica(m, "BtnLigarSlave1");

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
}

class AbreUrl : public QObject {
    Q_OBJECT
  public slots:
    void Abre(const QUrl& url) { urls.push_back(url); }

  public:
    std::vector<QUrl> urls;
};

TEST_F(Janelas, MenuOpensTheManualAndTheAboutWindow) {
    AbreUrl abre;
    QDesktopServices::setUrlHandler("file", &abre, "Abre");
    frm->ManualdoSimuladordeBombasQev1Click();
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(abre.urls.size(), 1u);
    EXPECT_EQ(abre.urls[0], QUrl::fromLocalFile(QString::fromStdString(
                                (drive.root() / "Manual_SimuladorBombasQev.htm").string())));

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

}  // namespace

#include "janelas_test.moc"
