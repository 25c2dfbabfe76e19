// Pump states: the one-second main timer with the off-line watchdog, the state step, the
// nozzle buttons and the 100 ms fuelling step, and the main window's slave controls.
#include <algorithm>

#include "campos.h"
#include "common/qev_frames.h"
#include "simulator/simulador.h"

namespace sim {

namespace {
bool BicoAtivoValido(const DadosBomba& P) {
    return P.BicoAtivo >= 1 && P.BicoAtivo <= kNumBicos;
}
}  // namespace

void Simulador::AvancaSegundo() {
    const Passo passo(*this);
    if (memoLog_.size() > kMaxLinhasMonitor) memoLog_.clear();
    for (int s = 0; s < kNumSlaves; ++s) {
        DadosSlave& S = d_.Slaves[s];
        if (!S.Ligada) continue;
        Notificacao n;
        n.tipo = Notificacao::MostraJanelaSlave;
        n.slave = s;
        Notifica(n);
        if (S.ContadorWatchdog < 2) {
            ++S.ContadorWatchdog;
        } else {
            S.OffLine = 1;
        }
        for (int b = 0; b < S.NumBombas && b < kNumBombas; ++b) {
            DadosBomba& P = S.Bombas[b];
            if (S.OffLine) P.RespostaPendente = 0;
            if (P.RespostaPendente == 0) AtualizaEstadoBomba(s, b);
        }
    }
}

// Takes the fuelling of the pump's active nozzle as it closes: its volume goes to the
// totaliser here and nowhere else.
void Simulador::FechaAbastecimento(int s, int b) {
    DadosBomba& P = d_.Slaves[s].Bombas[b];
    DadosBico& B = P.Bicos[P.BicoAtivo - 1];
    P.VolumeUltimoAbast = B.Volume;
    P.ValorUltimoAbast = B.Valor;
    if (B.Volume != 0) {
        B.Totalizador = SomaTotal(B.Totalizador, B.Volume);
        AtualizaBico(s, b, P.BicoAtivo);
    }
    if (P.PrePagoAtivo) {
        P.PrePagoAtivo = 0;
        P.LimitePrePago = 0;
    }
    RegistroAbastecimento r;
    r.Bomba = b;
    r.Bico = P.BicoAtivo;
    r.Volume = B.Volume;
    r.TotalFinal = B.Totalizador;
    r.TotalInicial = B.TotalizadorInicial;
    r.PrecoPorLitro = B.PrecoPorLitro;
    P.Fechamento = Carimbo(r);
    EsqueceFechamento(P);
    P.AbastecimentoFechado = 1;
}

// The pump is done with its closed fuelling: acknowledged, stored in the ring, or refused
// and stored there by the refusal.
void Simulador::EsqueceFechamento(DadosBomba& P) {
    P.AbastecimentoFechado = 0;
    P.AbastecimentoGuardado = 0;
    P.TamResposta04 = 0;
}

// The pump is back at rest with no nozzle in use; while it is blocked, the status that the
// unblock restores is rest instead.
void Simulador::VoltaAoRepouso(DadosBomba& P) {
    (P.Estado == kBloqueado ? P.EstadoSalvo : P.Estado) = kRepouso;
    P.BicoAtivo = 0;
}

// After a closed fuelling went out (answer 04 built, or stored in the ring) the pump whose
// fuelling ended is free; one already lifted again keeps its nozzle.
void Simulador::LiberaBombaTerminada(DadosBomba& P) {
    if (P.Estado == kTerminou || (P.Estado == kBloqueado && P.EstadoSalvo == kTerminou))
        VoltaAoRepouso(P);
}

// The step of an ended fuelling: it is taken whole, and on-line the pre-authorisation it
// used is spent.
void Simulador::EncerraAbastecimento(int s, int b) {
    FechaAbastecimento(s, b);
    if (!d_.Slaves[s].OffLine) {
        d_.PreAut.Pendente = 0;
        d_.PreAut.LevantouSemAutorizacao = 0;
    }
}

// A closed fuelling that no report carries now: on-line it is reported (again) as answer
// 04; off-line it goes to the ring and the pump is free.
void Simulador::ResolveFechamento(int s, int b) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    if (!S.OffLine) {
        P.RespostaPendente = qev::RESP_ABASTECEU;
        return;
    }
    GuardaAbastecimento(s, P.Fechamento);
    EsqueceFechamento(P);
    LiberaBombaTerminada(P);
}

void Simulador::AtualizaEstadoBomba(int s, int b) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    if (P.AbastecimentoFechado) {
        if (!P.AbastecimentoGuardado) {
            ResolveFechamento(s, b);
            return;
        }
        // Its answer 04 went and was refused, and the refusal put it in the ring; the 04 was
        // dropped or replaced since: the ring's answer 20 is its report, and the pump steps on.
        EsqueceFechamento(P);
    }
    // A status that needs a nozzle without one (an unblock that restores it after the
    // nozzle went) returns the pump to idle rather than read a nozzle that is not there.
    if ((P.Estado == kLevantado || P.Estado == kAutorizado || P.Estado == kAbastecendo ||
         P.Estado == kTerminou) &&
        !BicoAtivoValido(P)) {
        VoltaAoRepouso(P);
        P.UltimaResposta = 0;
        return;
    }
    switch (P.Estado) {
        case kRepouso:
            if (P.UltimaResposta != qev::RESP_BOMBA_PRONTA)
                P.RespostaPendente = P.UltimaResposta = qev::RESP_BOMBA_PRONTA;
            break;
        case kLevantado:
            P.BicoResposta = static_cast<uint8_t>(P.BicoAtivo);
            if (P.PrePagoAtivo) {
                P.Estado = kAutorizado;
            } else if (S.OffLine) {
                if (S.ModoOperacao == 10 || S.ModoOperacao == 11) {
                    P.Estado = kAutorizado;
                    P.RespostaPendente = qev::RESP_LIBERADA;
                }
            } else if (S.ModoOperacao == 10) {
                P.Estado = kAutorizado;
                P.RespostaPendente = P.UltimaResposta = qev::RESP_LIBERADA;
            } else {
                P.RespostaPendente = qev::RESP_PEDE_AUTORIZACAO;
            }
            break;
        case kAutorizado: {
            DadosBico& B = P.Bicos[P.BicoAtivo - 1];
            P.VolumeUltimoAbast = 0;
            P.ValorUltimoAbast = 0;
            B.Volume = 0;
            B.Valor = 0;
            B.TotalizadorInicial = B.Totalizador;
            P.Estado = kAbastecendo;
            if (P.UltimaResposta != qev::RESP_LIBERADA) {
                P.RespostaPendente = P.UltimaResposta = qev::RESP_LIBERADA;
                P.BicoResposta = static_cast<uint8_t>(P.BicoAtivo);
            }
            break;
        }
        case kAbastecendo:
            if (P.UltimaResposta != qev::RESP_ABASTECENDO) {
                P.RespostaPendente = P.UltimaResposta = qev::RESP_ABASTECENDO;
                P.BicoResposta = static_cast<uint8_t>(P.BicoAtivo);
            }
            break;
        case kTerminou:
            EncerraAbastecimento(s, b);
            ResolveFechamento(s, b);
            break;
        case kBloqueado:
            if (P.UltimaResposta != qev::RESP_BLOQUEADA)
                P.RespostaPendente = P.UltimaResposta = qev::RESP_BLOQUEADA;
            break;
        default:
            break;
    }
}

void Simulador::Botao(int slave, int bomba, int bico, bool desliga) {
    Notificacao n;
    n.tipo = Notificacao::BotaoBico;
    n.slave = slave;
    n.bomba = bomba;
    n.bico = bico;
    n.ligada = desliga;
    Notifica(n);
    n.tipo = Notificacao::TimerBomba;
    n.bico = 0;
    Notifica(n);
}

void Simulador::AcionaBico(int slave, int bomba, int bico) {
    if (!SlaveValido(slave) || bomba < 1 || bomba > kNumBombas || bico < 1 || bico > kNumBicos)
        return;
    const Passo passo(*this);
    DadosSlave& S = d_.Slaves[slave];
    DadosBomba& P = S.Bombas[bomba - 1];
    if (S.ModeloBomba == 2 && bico != 1) return;
    if (P.BicoAtivo != 0) {
        if (P.Estado == kAbastecendo) {
            P.Estado = kTerminou;
        } else if (P.Estado == kBloqueado) {
            // Blocked while fuelling, or after the fuelling ended: that fuelling closes.
            // Blocked before any fuel ran: nothing happened, the pump stays blocked and
            // comes back idle when unblocked.
            if (P.EstadoSalvo == kAbastecendo || P.EstadoSalvo == kTerminou) {
                P.Estado = kTerminou;
            } else {
                VoltaAoRepouso(P);
            }
        } else {
            // Pressed again before the step closed the fuelling that just ended: it is
            // closed first (the next step reports it), so that going idle cannot lose it.
            if (P.Estado == kTerminou && !P.AbastecimentoFechado && BicoAtivoValido(P))
                EncerraAbastecimento(slave, bomba - 1);
            VoltaAoRepouso(P);
            P.UltimaResposta = 0;
        }
        Botao(slave, bomba - 1, bico, false);
        return;
    }
    if (P.Estado != kRepouso) return;
    const PreAutorizacao& A = d_.PreAut;
    const bool casa = A.Pendente == 1 && A.Slave == slave && A.Bomba == bomba - 1 &&
                      (S.ModeloBomba != 1 || A.Bico == bico);
    if (casa) {
        P.Estado = kAutorizado;
    } else {
        P.Estado = kLevantado;
        d_.PreAut.LevantouSemAutorizacao = 1;
    }
    Botao(slave, bomba - 1, bico, true);
    P.BicoAtivo = bico;
}

void Simulador::AvancaAbastecimento(int slave, int bomba) {
    if (!SlaveValido(slave) || bomba < 0 || bomba >= kNumBombas) return;
    const Passo passo(*this);
    AvancaAbastecimentoLocked(slave, bomba);
}

void Simulador::AvancaAbastecimentos(const std::array<uint16_t, kNumSlaves>& bombas) {
    const Passo passo(*this);
    for (int s = 0; s < kNumSlaves; ++s)
        for (int b = 0; b < kNumBombas; ++b)
            if (bombas[static_cast<size_t>(s)] & (1u << b)) AvancaAbastecimentoLocked(s, b);
}

void Simulador::AvancaAbastecimentoLocked(int slave, int bomba) {
    DadosSlave& S = d_.Slaves[slave];
    DadosBomba& P = S.Bombas[bomba];
    if (P.Estado != kAbastecendo || !BicoAtivoValido(P)) return;
    DadosBico& B = P.Bicos[P.BicoAtivo - 1];
    uint64_t volume = static_cast<uint64_t>(B.Volume) + (d_.Paineis[slave].ModoRapido ? 6100 : 122);
    volume = std::min<uint64_t>(volume, 9999999);
    if (P.PrePagoAtivo && volume > P.LimitePrePago) volume = P.LimitePrePago;
    B.Volume = static_cast<uint32_t>(volume);
    if (S.ModeloBomba != 2) {
        const uint64_t valor = static_cast<uint64_t>(B.Volume) * B.PrecoPorLitro;
        B.Valor = static_cast<uint32_t>(std::min<uint64_t>(valor, UINT32_MAX));
    }
    AtualizaBico(slave, bomba, P.BicoAtivo, Notificacao::kValor | Notificacao::kVolume);
}

void Simulador::AlternaSlave(int slave) {
    if (!SlaveValido(slave)) return;
    const Passo passo(*this);
    if (d_.Slaves[slave].Ligada) {
        DesligaSlaveLocked(slave);
    } else {
        LigaSlaveLocked(slave);
    }
}

void Simulador::LigaSlave(int slave) {
    if (!SlaveValido(slave)) return;
    const Passo passo(*this);
    LigaSlaveLocked(slave);
}

void Simulador::DesligaSlave(int slave) {
    if (!SlaveValido(slave)) return;
    const Passo passo(*this);
    DesligaSlaveLocked(slave);
}

void Simulador::LigaSlaveLocked(int slave) {
    DadosSlave& S = d_.Slaves[slave];
    S.Ligada = 1;
    const int item = d_.Paineis[slave].ItemModelo;
    S.ModeloBomba = static_cast<uint8_t>(item);
    S.CaracModelo = item == 2 ? '6' : static_cast<char>('1' + item);
    Notificacao n;
    n.tipo = Notificacao::SlaveLigada;
    n.slave = slave;
    n.ligada = true;
    Notifica(n);
    n.tipo = Notificacao::LblNumBombas;
    n.numero = S.NumBombas;
    n.texto = std::to_string(S.NumBombas);
    Notifica(n);
    for (int s = 0; s < kNumSlaves; ++s)
        for (int b = 0; b < 4; ++b)
            for (int bi = 1; bi <= kNumBicos; ++bi) AtualizaBico(s, b, bi);
}

void Simulador::DesligaSlaveLocked(int slave) {
    d_.Slaves[slave].Ligada = 0;
    Notificacao n;
    n.tipo = Notificacao::SlaveLigada;
    n.slave = slave;
    n.ligada = false;
    Notifica(n);
}

void Simulador::SelecionaModelo(int slave, int item) {
    if (!SlaveValido(slave) || item < 0 || item > 2) return;
    const Passo passo(*this);
    if (!d_.Slaves[slave].Ligada) d_.Paineis[slave].ItemModelo = item;  // disabled while on
}

void Simulador::MarcaOffLine(int slave, bool marcado) {
    if (!SlaveValido(slave)) return;
    const Passo passo(*this);
    d_.Paineis[slave].OffLineMarcado = marcado;
}

void Simulador::MarcaModoRapido(int slave, bool marcado) {
    if (!SlaveValido(slave)) return;
    const Passo passo(*this);
    d_.Paineis[slave].ModoRapido = marcado;
}

DadosSimulador Simulador::Dados() const {
    std::lock_guard<std::mutex> lock(mu_);
    return d_;
}

std::vector<std::string> Simulador::MemoLog() const {
    std::lock_guard<std::mutex> lock(mu_);
    return memoLog_.Copia();
}

void Simulador::LimpaMonitor() {
    std::lock_guard<std::mutex> lock(mu_);
    memoLog_.clear();
}

Simulador::LinhasNovas Simulador::NovasLinhas(VistaMonitor& vista, std::string& texto,
                                              std::vector<size_t>* fins) const {
    texto.clear();
    if (fins) fins->clear();
    LinhasNovas novas;
    std::lock_guard<std::mutex> lock(mu_);
    if (vista.limpezas != memoLog_.Limpezas()) {
        novas.limpou = true;
        vista = {memoLog_.Limpezas(), 0};
    }
    memoLog_.Junta(vista.linhas, texto, fins);
    novas.linhas = memoLog_.size() - vista.linhas;
    vista.linhas = memoLog_.size();
    return novas;
}

}  // namespace sim
