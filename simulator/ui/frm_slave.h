#pragma once
// TFrmSlave1: the window of one slave (the same class for the four, objects FrmSlave1..4):
// up to 16 pump boxes of four nozzle rows, the nozzle buttons and the 100 ms fuelling
// timers. It holds no pump data: it shows what the engine reports and calls the engine for
// every button and tick.
#include <QWidget>
#include <array>
#include <utility>

#include "simulator/notificacoes.h"
#include "simulator/registros.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ui {

class Caixas;
class TFrmMain;

class TFrmSlave1 : public QWidget {
    Q_OBJECT

  public:
    TFrmSlave1(TFrmMain& main, int indice, Caixas& caixas);

    int IndiceSlave() const { return IndiceSlave_; }
    // Lays the window out for n pumps (1-16): size, enabled boxes and their captions.
    void ConfiguraNumBombas(int n);
    // Writes the nozzle fields that the notification names (AtualizaBico).
    void AtualizaBico(const sim::Notificacao& n);
    // The four buttons of a pump (index 0-15) after a lift (liga) or a hang-up of `bico`.
    void BotaoBico(int bomba, int bico, bool liga);
    void TimerBomba(int bomba, bool liga);

    // BtnLigaBo<p>Bi<n>Click (pump 1-16, nozzle 1-4) and TimerBomba<k>Timer (k 1-16).
    void BtnLigaBoClick(int bomba, int bico);
    void TimerBombaTimer(int k);

    // The program ends: the window goes without the close question.
    void FechaSemPerguntar();

  protected:
    // FormCloseQuery: asks before the slave is switched off and the window hides.
    void closeEvent(QCloseEvent* event) override;

  private:
    TFrmMain& main_;
    Caixas& caixas_;
    int IndiceSlave_;
    bool fechando_ = false;
    // Outer size {height, width} for 1-16 pumps.
    std::array<std::pair<int, int>, sim::kNumBombas> TamanhoJanela{};

    std::array<QGroupBox*, sim::kNumBombas> BoxBomba{};
    // [pump][nozzle]: amount, volume, price, totaliser, button.
    std::array<std::array<QLineEdit*, sim::kNumBicos>, sim::kNumBombas> EdtValor{}, EdtVolume{},
        EdtPpl{}, EdtTot{};
    std::array<std::array<QPushButton*, sim::kNumBicos>, sim::kNumBombas> BtnLiga{};
    std::array<QTimer*, sim::kNumBombas> Timers{};
};

}  // namespace ui
