#pragma once
// TFrmMain: the simulator's main window. Start-up checks (FormCreate), one panel per slave,
// the monitor list and its buttons, the menu; it owns the engine, the slave windows and the
// about window, and applies on the window thread what the engine reports.
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/udp.h"
#include "simulator/notificacoes.h"
#include "simulator/simulador.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLockFile;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ui {

class Caixas;
class TFrmSlave1;
class TFrmSobre;

// The program's file name, the caption of the second-instance box.
#ifdef _WIN32
inline constexpr const char* kNomePrograma = "SimuladorBombasQev.exe";
#else
inline constexpr const char* kNomePrograma = "SimuladorBombasQev";
#endif

// Where the program keeps and looks for things; the defaults are the program's own.
struct OpcoesPrograma {
    std::string arquivoDados = sim::kArquivoDados;  // the pump data file
    uint16_t porta = sim::kPortaPadrao;
    QString arquivoTrava;   // the single-instance lock; empty: the user's runtime folder
    QString pastaPrograma;  // where the manual lies; empty: the program's own folder
    std::string pastaLog;   // where "Salvar em Arquivo" writes; empty: the current folder
    // The program that opens the manual and its first arguments (the file's path follows);
    // empty: the desktop services of Qt.
#ifdef _WIN32
    QStringList abridor;
#else
    QStringList abridor{QStringLiteral("xdg-open")};
#endif
};

class TFrmMain : public QMainWindow {
    Q_OBJECT

  public:
    TFrmMain(plat::Clock& clock, plat::Udp& udp, Caixas& caixas, OpcoesPrograma opcoes = {});
    ~TFrmMain() override;

    // The start-up checks, the endpoint and the data load. False: a box was shown and the
    // program ends with exit code 0.
    bool FormCreate();

    sim::Simulador& Motor() { return *sim_; }
    // Applies what the engine has queued (window thread).
    void Processa();
    TFrmSlave1& FrmSlave(int slave) { return *slaves_[static_cast<size_t>(slave)]; }
    TFrmSobre& FrmSobre() { return *sobre_; }
    bool MonitorVisivel() const { return monitorVisivel_; }
    // The monitor's lines, those shown and those not in the list yet (it is hidden, or they
    // came since the last beat).
    QStringList LinhasMonitor() const;

    // Handlers (slave 0-3).
    void BtnLigarSlaveClick(int slave);
    void DesligaSlave(int slave);
    void BtnLimpaLogClick();
    void BtnSalvaLogClick();
    void EdtFechaLogClick();
    void Sair1Click();
    void ConfiguraesPadro1Click();
    void Sobre1Click();
    void ManualdoSimuladordeBombasQev1Click();
    void TimerMainTimer();
    void BatidaTimer();

  signals:
    // The message loop should end: the window was closed. ("Sair" ends the loop itself.)
    void Terminar();

  protected:
    // FormClose: saves the pump data, closes the endpoint and stops the receiver.
    void closeEvent(QCloseEvent* event) override;

  private:
    void Aplica(sim::Notificacao& n);
    void MostraMonitor(bool mostra);
    void DescarregaMonitor();

    Caixas& caixas_;
    OpcoesPrograma opcoes_;
    sim::FilaNotificacoes fila_;               // outlives the engine that pushes into it
    std::vector<sim::Notificacao> retiradas_;  // the last ones taken, kept for their room
    std::unique_ptr<sim::Simulador> sim_;
    std::unique_ptr<QLockFile> trava_;
    bool iniciado_ = false;
    bool fechado_ = false;
    bool monitorVisivel_ = true;
    // The monitor list: where it stands in the engine's lines, and the text of the new ones.
    sim::Simulador::VistaMonitor vistaMonitor_;
    std::string textoMonitor_;
    std::vector<size_t> finsMonitor_;

    std::array<QGroupBox*, sim::kNumSlaves> GroupBox{};
    std::array<QComboBox*, sim::kNumSlaves> CmbBoxSlave{};
    std::array<QLabel*, sim::kNumSlaves> LblNumBombasSlave{}, LblModoOpSl{}, LblTipoMsgAbastSl{},
        LblEstadoSlave{};
    std::array<QCheckBox*, sim::kNumSlaves> ChBoxOffSlave{}, ChBoxModoRapido{};
    std::array<QPushButton*, sim::kNumSlaves> BtnLigarSlave{};
    QWidget* cliente_ = nullptr;
    QPlainTextEdit* MemoLog = nullptr;
    QPushButton* BtnLimpaLog = nullptr;
    QPushButton* BtnSalvaLog = nullptr;
    QPushButton* EdtFechaLog = nullptr;
    QTimer* TimerMain = nullptr;
    QTimer* Batida = nullptr;

    std::array<std::unique_ptr<TFrmSlave1>, sim::kNumSlaves> slaves_;
    std::unique_ptr<TFrmSobre> sobre_;
};

}  // namespace ui
