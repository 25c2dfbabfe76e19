#pragma once
// TFrmSlave1: the window of one slave (the same class for the four, objects FrmSlave1..4):
// up to 16 pump boxes of four nozzle rows, the nozzle buttons and the 100 ms fuelling
// timers. It holds no pump data: it shows what the engine reports and calls the engine for
// every button and tick.
#include <QMargins>
#include <QWidget>
#include <array>
#include <utility>

#include "simulator/notificacoes.h"
#include "simulator/registros.h"

class QGroupBox;
class QPushButton;

namespace ui {

class Caixas;
class CampoBico;
class CamposJanela;
class TFrmMain;

// TimerBomba<k>: a pump's 100 ms fuelling timer. It runs from the lift to the hang-up; the
// steps of all running pumps are made on the windows' common 100 ms beat (TFrmMain), so that
// the program wakes once per beat and not once per pump.
class TemporizadorBomba : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    bool isActive() const { return ativo_; }
    int interval() const { return 100; }
    void start() { ativo_ = true; }
    void stop() { ativo_ = false; }

  private:
    bool ativo_ = false;
};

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
    // The beat: the pumps whose timer runs (bit k: pump index k), stepped by the caller
    // together with the other windows' in one step of the engine; then the fields changed
    // since the last beat repainted.
    uint16_t BombasAtivas() const;
    void Repinta();

    // The program ends: the window goes without the close question.
    void FechaSemPerguntar();

    // The inside of the window for n pumps inside a frame of these margins.
    QSize TamanhoInterno(int n, const QMargins& moldura);

  protected:
    // FormCloseQuery: asks before the slave is switched off and the window hides.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

  private:
    void Escreve(CampoBico* campo, const QString& texto);
    // A pump box and its nozzle fields enabled or not (pump index 0-15).
    void HabilitaBomba(int i, bool habilita);
    void AplicaTamanho();
    void MantemNaTela();

    TFrmMain& main_;
    Caixas& caixas_;
    int IndiceSlave_;
    bool fechando_ = false;
    int numBombas_ = 1;
    bool mostrada_ = false;
    QMargins molduraAplicada_;
    // Outer size {height, width} for 1-16 pumps.
    std::array<std::pair<int, int>, sim::kNumBombas> TamanhoJanela{};

    std::array<QGroupBox*, sim::kNumBombas> BoxBomba{};
    CamposJanela* Campos = nullptr;  // paints every nozzle field
    // [pump][nozzle]: amount, volume, price, totaliser, button.
    std::array<std::array<CampoBico*, sim::kNumBicos>, sim::kNumBombas> EdtValor{}, EdtVolume{},
        EdtPpl{}, EdtTot{};
    std::array<std::array<QPushButton*, sim::kNumBicos>, sim::kNumBombas> BtnLiga{};
    std::array<TemporizadorBomba*, sim::kNumBombas> Timers{};
};

}  // namespace ui
