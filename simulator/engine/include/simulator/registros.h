#pragma once
// The records of the four simulated slaves, held by value in the engine. Quantities are
// unsigned: volumes and totalisers in ml, prices per litre in thousandths, money values in
// millionths of the money unit.
#include <array>
#include <cstdint>

namespace sim {

constexpr int kNumSlaves = 4;
constexpr int kNumBombas = 16;
constexpr int kNumBicos = 4;
constexpr int kTamanhoRing = 50;
constexpr size_t kTamanhoBuffer = 4096;

// Pump status characters.
constexpr char kRepouso = '0';    // nozzle hung up
constexpr char kLevantado = '1';  // nozzle lifted, not authorised
constexpr char kAutorizado = '2';
constexpr char kAbastecendo = '3';
constexpr char kTerminou = '4';  // fuelling ended, not yet closed
constexpr char kBloqueado = '5';

struct DadosBico {
    uint32_t Totalizador = 0;
    uint32_t TotalizadorInicial = 0;
    uint32_t PrecoPorLitro = 0;
    uint32_t Volume = 0;
    uint32_t Valor = 0;
    bool operator==(const DadosBico&) const = default;
};

struct RegistroAbastecimento {
    int32_t Bomba = 0;  // pump index 0-15
    int32_t Bico = 0;   // 1-4
    uint32_t Volume = 0;
    uint32_t TotalFinal = 0;
    uint32_t TotalInicial = 0;
    uint32_t PrecoPorLitro = 0;
    uint16_t Hora = 0, Minuto = 0, Segundo = 0, Milisegundo = 0;
    uint16_t Ano = 0, Mes = 0, Dia = 0;
    bool operator==(const RegistroAbastecimento&) const = default;
};

struct DadosBomba {
    std::array<DadosBico, kNumBicos> Bicos{};
    char Estado = kRepouso;
    char EstadoSalvo = kRepouso;
    int32_t RespostaPendente = 0;
    int32_t UltimaResposta = 0;
    uint32_t VolumeUltimoAbast = 0;
    uint32_t ValorUltimoAbast = 0;
    uint32_t LimitePrePago = 0;
    uint8_t PrePagoAtivo = 0;
    int32_t BicoAtivo = 0;
    uint8_t BicoResposta = 0;

    // A fuelling is taken whole when it closes, so that its answer 04 can be sent again
    // unchanged and the totaliser is raised once, whatever happens to the pending report.
    uint8_t AbastecimentoFechado = 0;
    RegistroAbastecimento Fechamento{};
    // A NAK of its answer 04 stored it in the ring: once that 04 is no longer pending, the
    // ring reports it and nothing more comes of it.
    uint8_t AbastecimentoGuardado = 0;
    // The answer 04 as first built (0 bytes: not built yet); repeats send these bytes.
    std::array<uint8_t, 64> Resposta04{};
    uint8_t TamResposta04 = 0;

    bool operator==(const DadosBomba&) const = default;
};

struct DadosSlave {
    std::array<DadosBomba, kNumBombas> Bombas{};
    uint8_t ModeloBomba = 0;  // 0 Gilbarco, 1 Wayne, 2 Mecanica
    int32_t NumBombas = 1;
    uint8_t AguardaAck = 0;
    int32_t BombaAguardaAck = 0;
    std::array<RegistroAbastecimento, kTamanhoRing> Abastecimentos{};
    uint8_t OffLine = 0;
    int32_t ContadorWatchdog = 0;
    int32_t IndiceGravacao = 0;
    int32_t IndiceLeitura = 0;
    char CaracModelo = '1';
    uint8_t ModoOperacao = 10;
    char TipoMsgAbast = 0;
    uint8_t Ligada = 0;

    // Answer code of the last poll answer sent to this slave (what its ACK or NAK refers
    // to) and the number of stored fuellings not yet acknowledged.
    int32_t CodigoAguardaAck = -1;
    int32_t NumAbastecimentos = 0;

    bool operator==(const DadosSlave&) const = default;
};

struct PreAutorizacao {
    uint8_t Pendente = 0;
    uint8_t LevantouSemAutorizacao = 0;
    int32_t Bomba = 0;
    int32_t Slave = 0;
    int32_t Bico = 0;
    bool operator==(const PreAutorizacao&) const = default;
};

// What the main window's controls of one slave hold (model combo, boxes).
struct PainelSlave {
    int ItemModelo = 0;           // CmbBoxSlave: 0 Gilbarco, 1 Wayne, 2 Mecanica
    bool OffLineMarcado = false;  // ChBoxOffSlave
    bool ModoRapido = false;      // ChBoxModoRapido
    bool operator==(const PainelSlave&) const = default;
};

// Everything the two threads share.
struct DadosSimulador {
    std::array<DadosSlave, kNumSlaves> Slaves{};
    PreAutorizacao PreAut{};
    std::array<PainelSlave, kNumSlaves> Paineis{};
    int32_t SlaveUltimaResposta = 0;
    bool operator==(const DadosSimulador&) const = default;
};

}  // namespace sim
