#pragma once
// The engine of the pump simulator: four concentrator slaves of up to 16 pumps of 4 nozzles,
// answering a concentrator driver over UDP on 127.0.0.1 (one datagram per frame, the
// address after STX). It holds every record; the windows only call its methods and show
// what it queues to its sink. One lock makes each step (one datagram, one timer tick, one
// user action, the load and the save) whole with respect to the other thread; each step's
// notifications reach the sink together when it ends.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/qev_frames.h"
#include "platform/clock.h"
#include "platform/udp.h"
#include "simulator/linhas_monitor.h"
#include "simulator/notificacoes.h"
#include "simulator/registros.h"
#include "simulator/server.h"

namespace sim {

constexpr uint16_t kPortaPadrao = 20000;
constexpr const char* kArquivoDados = "DadosBombas.txt";
constexpr size_t kMaxLinhasMonitor = 1000;

class Simulador {
  public:
    // `arquivo_dados` is the pump data file (relative: the current folder). `sink` may be
    // null (nothing shown).
    Simulador(plat::Clock& clock, plat::Udp& udp, JanelaSink* sink, uint16_t porta = kPortaPadrao,
              std::string arquivo_dados = kArquivoDados);
    ~Simulador();  // stops the receiver; does not save (as leaving through "Sair")
    Simulador(const Simulador&) = delete;
    Simulador& operator=(const Simulador&) = delete;

    // Start-up: opens the endpoint (false: Servidor().MensagemErro() is the box's text),
    // resets the records with the pump data file, and starts the receiver thread.
    bool Inicia();
    // Close of the main window: stops, wakes and joins the receiver, closes the endpoint,
    // then saves the pump data file.
    void Fecha();
    uint16_t Porta() const { return server_.Porta(); }
    const Server& Servidor() const { return server_; }

    // One datagram, as the receiver thread handles it; `envia` sends an answer (the fuzz
    // target and tests pass their own). A datagram larger than the buffer is `truncado`.
    using Envia = std::function<bool(const uint8_t*, size_t)>;
    void TrataDatagrama(const uint8_t* data, size_t size, bool truncado, const Envia& envia);
    // Datagrams handled so far, and a wait for a count (tests wait with it, never sleep).
    uint64_t DatagramasTratados() const { return tratados_.load(); }
    bool EsperaDatagramas(uint64_t n, int timeout_ms);

    // User actions of the main window (slave 0-3).
    void AlternaSlave(int slave);  // switches the slave off when it is on, else on
    void LigaSlave(int slave);
    void DesligaSlave(int slave);                   // also the slave window's close with Yes
    void SelecionaModelo(int slave, int item);      // CmbBoxSlave, read when switched on
    void MarcaOffLine(int slave, bool marcado);     // ChBoxOffSlave
    void MarcaModoRapido(int slave, bool marcado);  // ChBoxModoRapido
    void RestauraPadrao();                          // "Restaurar Configuracao Padrao", Yes
    void LimpaMonitor();                            // empties the monitor lines ("Limpar Dados")
    // Writes the monitor lines, as the list shows them (LinhaVisivel), to a file named by
    // the clock in `pasta` (empty: current folder) ("Salvar em Arquivo"); returns its path,
    // empty when it could not be written.
    std::string SalvaMonitor(const std::string& pasta = {});

    // Slave window actions: the nozzle button (pump 1-16, nozzle 1-4) and the 100 ms step
    // of a pump (index 0-15) while its timer runs.
    void AcionaBico(int slave, int bomba, int bico);
    void AvancaAbastecimento(int slave, int bomba);
    // The windows' common beat: the 100 ms step of every pump whose bit is set (bit k of
    // bombas[slave]: pump index k), in pump order, slave by slave, as one step.
    void AvancaAbastecimentos(const std::array<uint16_t, kNumSlaves>& bombas);
    // One second (the main window's timer): the monitor's size limit, the slaves' windows
    // and watchdogs, and one state step of every pump without a pending report.
    void AvancaSegundo();

    // Pump data file.
    void IniciaDadosSlaves(bool carrega);
    bool SalvaDadosBombas();

    // A copy of the records and of the monitor lines, taken under the lock.
    DadosSimulador Dados() const;
    std::vector<std::string> MemoLog() const;

    // Where the monitor list stands: the clearings it has seen and the lines it shows since.
    struct VistaMonitor {
        uint64_t limpezas = 0;
        size_t linhas = 0;
    };
    struct LinhasNovas {
        bool limpou = false;  // the list was emptied since: it empties its own first
        size_t linhas = 0;    // how many lines follow in the text
    };
    // The monitor lines not in the list yet, joined by '\n' into `texto` (emptied first), and
    // where each of them ends in it into `fins` (emptied first) when given; `vista` moves on
    // past them.
    LinhasNovas NovasLinhas(VistaMonitor& vista, std::string& texto,
                            std::vector<size_t>* fins = nullptr) const;

    // The record handling, exposed for tests; each takes the lock.
    bool CarregaDadosBombas();

  private:
    // Everything below runs with mu_ held.
    int AnalisaRx(const uint8_t* data, size_t size);
    bool TrataComando();
    void MontaRespostaPolling(int slave);
    void MontaRespostaAbastecimento(int slave);
    void MontaResposta04(int slave, int bomba);
    void EscreveAbastecimento(qev::EscritorResposta& w, int slave, const RegistroAbastecimento& r,
                              bool off);
    // False when the ring is full (the fuelling was not stored).
    bool GuardaAbastecimento(int slave, const RegistroAbastecimento& reg);
    void AtualizaEstadoBomba(int slave, int bomba);
    void FechaAbastecimento(int slave, int bomba);
    void AvancaAbastecimentoLocked(int slave, int bomba);
    void EncerraAbastecimento(int slave, int bomba);
    static void VoltaAoRepouso(DadosBomba& P);
    static void EsqueceFechamento(DadosBomba& P);
    static void LiberaBombaTerminada(DadosBomba& P);
    void ResolveFechamento(int slave, int bomba);
    void TrataAck(int slave);
    void TrataNak(int slave);
    void TrataTrocaPreco(int s, int b, int n);
    void TrataLePreco(int s, int b, int n);
    void TrataLeTotalizador(int s, int b, int n);
    void TrataAutoriza(int s, int b, int n);
    void TrataPrePago(int s, int b);
    void TrataTravaDestrava(int s, int b);
    void TrataAbastecimentoAtual(int s, int b);
    void TrataConfiguraSlave(int s);
    void TrataVersao(int s);
    void TrataComando11(int s);
    void TrataTrocaTotalizador(int s, int b);
    void TrataRepeteEstado(int s, int b);
    bool CarregaDadosBombasLocked();
    bool SalvaDadosBombasLocked();
    void IniciaDadosSlavesLocked(bool carrega);
    void LigaSlaveLocked(int slave);
    void DesligaSlaveLocked(int slave);

    void AtualizaBico(int slave, int bomba, int bico, int campos = Notificacao::kTodos);
    void Botao(int slave, int bomba, int bico, bool desliga);
    // A line at the end of the monitor. The window takes the lines from the engine's list:
    // none travels as a notification.
    void AdicionaLinha(std::string_view linha);
    // The monitor's size now: a line inserted there later goes before those added meanwhile.
    size_t Marca() const { return memoLog_.size(); }
    // The line of a frame: the prefix ("RX: ", "TX: ") and its bytes.
    void InsereLinhaQuadro(size_t marca, const char* prefixo, const uint8_t* bytes, size_t n);
    void Notifica(Notificacao n);
    RegistroAbastecimento Carimbo(RegistroAbastecimento r);
    void ReportaBomba(int s, int b, int codigo) {
        d_.Slaves[s].Bombas[b].RespostaPendente = codigo;
    }

    // The request taken out of the last datagram (held from STX), read by field.
    qev::LeitorPedido Pedido() const {
        return {BufferQuadro_, sizeof BufferQuadro_, qev::Variante::Enderecada};
    }

    plat::Clock& clock_;
    JanelaSink* sink_;
    uint16_t portaPedida_;
    std::string arquivoDados_;
    Server server_;

    // One step: the lock over the records is held for its whole length, and what it
    // notifies goes to the sink as one batch at its end, still under the lock.
    class Passo {
      public:
        explicit Passo(Simulador& s) : s_(s), lock_(s.mu_) {}
        ~Passo();
        Passo(const Passo&) = delete;
        Passo& operator=(const Passo&) = delete;

      private:
        Simulador& s_;
        std::lock_guard<std::mutex> lock_;
    };

    mutable std::mutex mu_;
    std::vector<Notificacao> lote_;  // the current step's notifications, in order
    DadosSimulador d_;
    LinhasMonitor memoLog_;
    bool naoGravarDados_ = false;  // the unreadable file could not be set aside
    uint8_t BufferQuadro_[kTamanhoBuffer] = {};
    size_t usadoQuadro_ = 0;  // how much of BufferQuadro_ the last request may have written
    uint8_t BufferTx_[kTamanhoBuffer] = {};
    size_t tamTx_ = 0;

    std::atomic<uint64_t> tratados_{0};
    std::mutex muTratados_;
    std::condition_variable cvTratados_;

    // Receiver thread (ThreadSimuladorBomba).
    void Execute();
    // Stops, wakes and joins it, then closes the endpoint.
    void ParaReceptor();
    std::thread thread_;
    std::atomic<bool> terminar_{false};
    uint8_t BufferRx_[kTamanhoBuffer] = {};
};

}  // namespace sim
