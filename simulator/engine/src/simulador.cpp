// Datagrams: ACK and NAK, the request parse, the dispatcher, the request handlers and the
// poll answer with its fuelling ring.
#include "simulator/simulador.h"

#include <cstring>

#include "campos.h"
#include "common/qev_frames.h"

namespace sim {

using qev::ETX;
using qev::STX;

namespace {

bool SlaveValido(int s) {
    return s >= 0 && s < kNumSlaves;
}

// Pump characters '1'-'9', 'A'-'G' (16 pumps); -1 for any other byte.
int IndiceBomba(uint8_t c) {
    if (c >= '1' && c <= '9') return c - '1';
    if (c >= 'A' && c <= 'G') return c - 'A' + 9;
    return -1;
}

bool BicoValido(uint8_t c) {
    return c >= '1' && c <= '4';
}

// How position 4 is read for the pending-04 test of every request, also where it holds no
// pump: 0x31-0x3F from '1', anything else from '8' (so 'A' is 9), above 16 gives 0.
int IndiceDecodificado(uint8_t c) {
    const int i = (c >= 0x31 && c <= 0x3F) ? c - 0x31 : static_cast<uint8_t>(c - 0x38);
    return i > 16 ? 0 : i;
}

}  // namespace

Simulador::Simulador(plat::Clock& clock, plat::Udp& udp, JanelaSink* sink, uint16_t porta,
                     std::string arquivo_dados)
    : clock_(clock),
      sink_(sink),
      portaPedida_(porta),
      arquivoDados_(std::move(arquivo_dados)),
      server_(udp) {
    // The records as the start-up reset leaves them when no file is read.
    std::lock_guard<std::mutex> lock(mu_);
    for (auto& s : d_.Slaves)
        for (auto& b : s.Bombas) {
            b.UltimaResposta = qev::RESP_RESET_SLAVE;
            for (auto& bi : b.Bicos) bi.PrecoPorLitro = 1000;
        }
}

void Simulador::Notifica(Notificacao n) {
    if (sink_) lote_.push_back(std::move(n));
}

Simulador::Passo::~Passo() {
    if (s_.lote_.empty()) return;
    s_.sink_->NotificaLote(s_.lote_);
    s_.lote_.clear();
}

void Simulador::AdicionaLinha(std::string linha) {
    memoLog_.push_back(linha);
    Notificacao n;
    n.tipo = Notificacao::LinhaMonitor;
    n.texto = std::move(linha);
    Notifica(std::move(n));
}

void Simulador::AtualizaBico(int slave, int bomba, int bico, int campos) {
    const DadosSlave& S = d_.Slaves[slave];
    const DadosBico& B = S.Bombas[bomba].Bicos[bico - 1];
    Notificacao n;
    n.tipo = Notificacao::AtualizaBico;
    n.slave = slave;
    n.bomba = bomba;
    n.bico = bico;
    n.campos = campos;
    n.valor = B.Valor;
    n.volume = B.Volume;
    n.preco = B.PrecoPorLitro;
    n.totalizador = B.Totalizador;
    n.modelo = S.ModeloBomba;
    Notifica(std::move(n));
}

RegistroAbastecimento Simulador::Carimbo(RegistroAbastecimento r) {
    const plat::LocalTime t = clock_.Now();
    r.Hora = static_cast<uint16_t>(t.hour);
    r.Minuto = static_cast<uint16_t>(t.minute);
    r.Segundo = static_cast<uint16_t>(t.second);
    r.Milisegundo = static_cast<uint16_t>(t.millisecond);
    r.Ano = static_cast<uint16_t>(t.year);
    r.Mes = static_cast<uint16_t>(t.month);
    r.Dia = static_cast<uint16_t>(t.day);
    return r;
}

bool Simulador::EsperaDatagramas(uint64_t n, int timeout_ms) {
    std::unique_lock<std::mutex> lock(muTratados_);
    return cvTratados_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                [&] { return tratados_.load() >= n; });
}

void Simulador::TrataDatagrama(const uint8_t* data, size_t size, bool truncado,
                               const Envia& envia) {
    {
        // What the window side is told of this datagram reaches it after the answer went.
        const Passo passo(*this);
        if (truncado || size > kTamanhoBuffer) {
            AdicionaLinha("ERRO DATAGRAMA MAIOR QUE 4096 BYTES - DESCARTADO");
        } else if (size > 0) {
            const void* nul = std::memchr(data, 0, size);
            const size_t texto =
                nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
            AdicionaLinha("RX: " + std::string(reinterpret_cast<const char*>(data), texto));
            const int slave = data[0] - '1';
            if (size >= 2 && data[1] == qev::ACK) {
                if (SlaveValido(slave)) TrataAck(slave);
            } else if (size >= 2 && data[1] == qev::NAK) {
                if (SlaveValido(slave)) TrataNak(slave);
            } else {
                const int resultado = AnalisaRx(data, size);
                const int s = BufferQuadro_[0] - '1';
                // A slave that is off-line gets nothing back, whatever the frame.
                if (resultado != 4 && SlaveValido(s) && !d_.Slaves[s].OffLine) {
                    if (resultado == 0) {
                        if (TrataComando()) {
                            const size_t etx = tamTx_ - 1;
                            qev::HexByte(qev::XorBytes(BufferTx_ + 1, etx), BufferTx_ + etx + 1);
                            tamTx_ = etx + 3;
                            if (!envia(BufferTx_, tamTx_)) AdicionaLinha("ERRO AO ENVIAR RESPOSTA");
                            AdicionaLinha(
                                "TX: " +
                                std::string(reinterpret_cast<const char*>(BufferTx_), tamTx_));
                            d_.Slaves[d_.SlaveUltimaResposta].AguardaAck = 1;
                        }
                    } else if (resultado == 1) {
                        envia(reinterpret_cast<const uint8_t*>("Erro LRC1"), 9);
                    } else if (resultado == 2) {
                        envia(reinterpret_cast<const uint8_t*>("Erro LRC2"), 9);
                    }
                }
            }
        }
    }
    {
        std::lock_guard<std::mutex> lock(muTratados_);
        tratados_.fetch_add(1);
    }
    cvTratados_.notify_all();
}

// 0 good frame for a switched-on slave, 1 and 2 wrong first or second check character,
// 3 slave switched off or its "Off-Line" box ticked, 4 no complete frame or an address that
// names no slave (nothing goes back for it).
int Simulador::AnalisaRx(const uint8_t* data, size_t size) {
    std::memset(BufferQuadro_, 0, sizeof BufferQuadro_);
    int estado = 0;
    size_t tam = 0;
    uint8_t lrc = 0;
    for (size_t i = 0; i < size && i < kTamanhoBuffer; ++i) {
        const uint8_t c = data[i];
        if (c == 0) break;
        switch (estado) {
            case 0:
                if (c == STX) {
                    lrc = 0;
                    tam = 0;
                    estado = 1;
                }
                break;
            case 1:
                if (tam >= kTamanhoBuffer - 1) return 4;
                BufferQuadro_[tam++] = c;
                lrc ^= c;
                if (c == ETX) {
                    if (!SlaveValido(BufferQuadro_[0] - '1')) return 4;
                    estado = 2;
                }
                break;
            case 2:
                if (qev::HexValue(c) != (lrc >> 4)) return 1;
                estado = 3;
                break;
            case 3: {
                if (qev::HexValue(c) != (lrc & 0x0F)) return 2;
                const int s = BufferQuadro_[0] - '1';
                DadosSlave& S = d_.Slaves[s];
                if (!S.Ligada) return 3;
                if (d_.Paineis[s].OffLineMarcado) {
                    S.OffLine = 1;
                    return 3;
                }
                S.ContadorWatchdog = 0;
                S.OffLine = 0;
                return 0;
            }
        }
    }
    return 4;
}

bool Simulador::TrataComando() {
    const int s = Q(1) - '1';
    const uint8_t hi = static_cast<uint8_t>(Q(2) - '0');
    const uint8_t lo = static_cast<uint8_t>(Q(3) - '0');
    const uint8_t codigo = static_cast<uint8_t>((hi << 4) | lo);  // the two digits as BCD

    std::memset(BufferTx_, 0, 64);
    BufferTx_[0] = STX;
    BufferTx_[1] = Q(1);
    if (codigo == 0x01) {
        MontaRespostaPolling(s);
        d_.SlaveUltimaResposta = s;
        return true;
    }

    // Every byte that picks a record is checked first; a request that fails is dropped.
    const int bomba = IndiceBomba(Q(4));
    int decodificada = bomba;
    switch (codigo) {
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x08:
        case 0x12:
            if (bomba < 0 || !BicoValido(Q(5))) return false;
            break;
        case 0x07:
            if (bomba < 0) return false;
            break;
        case 0x13:
            if (Q(4) == '0') {
                decodificada = 0;
            } else if (bomba < 0) {
                return false;
            }
            break;
        case 0x09:
            if (Q(4) < '1' || Q(4) > '0' + kNumBombas) return false;
            decodificada = IndiceDecodificado(Q(4));
            break;
        case 0x10:
        case 0x11:
            decodificada = IndiceDecodificado(Q(4));
            break;
        default:
            return false;  // no handler (14 among them)
    }
    // A fuelling waiting for its ACK blocks every request to its pump.
    if (decodificada >= 0 && decodificada < kNumBombas &&
        d_.Slaves[s].Bombas[decodificada].RespostaPendente == qev::RESP_ABASTECEU)
        return false;

    const int n = Q(5) - '0';
    switch (codigo) {
        case 0x02:
            TrataTrocaPreco(s, bomba, n);
            break;
        case 0x03:
            TrataLePreco(s, bomba, n);
            break;
        case 0x04:
            TrataLeTotalizador(s, bomba, n);
            break;
        case 0x05:
            TrataAutoriza(s, bomba, n);
            break;
        case 0x06:
            TrataPrePago(s, bomba);
            break;
        case 0x07:
            TrataTravaDestrava(s, bomba);
            break;
        case 0x08:
            TrataAbastecimentoAtual(s, bomba);
            break;
        case 0x09:
            TrataConfiguraSlave(s);
            break;
        case 0x10:
            TrataVersao(s);
            break;
        case 0x11:
            TrataComando11(s);
            break;
        case 0x12:
            TrataTrocaTotalizador(s, bomba);
            break;
        case 0x13:
            TrataRepeteEstado(s, Q(4) == '0' ? -1 : bomba);
            break;
        default:
            break;
    }
    return false;
}

namespace {

// `largura` decimal digits at frame position `pos` (all digits, no sign, no blank).
bool LeDigitos(const uint8_t* quadro, int pos, int largura, uint32_t& valor) {
    uint64_t v = 0;
    for (int i = 0; i < largura; ++i) {
        const uint8_t c = quadro[pos - 1 + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    valor = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

void Simulador::TrataTrocaPreco(int s, int b, int n) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    if (S.ModeloBomba == 2) {
        P.RespostaPendente = P.UltimaResposta;
        return;
    }
    if (P.UltimaResposta == qev::RESP_ABASTECENDO) return;
    uint32_t preco = 0;
    if (!LeDigitos(BufferQuadro_, 6, 6, preco)) return;
    P.BicoResposta = static_cast<uint8_t>(n);
    P.Bicos[n - 1].PrecoPorLitro = preco;
    P.RespostaPendente = qev::RESP_TROCOU_PRECO;
    AtualizaBico(s, b, n);
}

void Simulador::TrataLePreco(int s, int b, int n) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    if (S.ModeloBomba == 2) {
        P.RespostaPendente = P.UltimaResposta;
    } else if (S.ModeloBomba == 0 && P.UltimaResposta == qev::RESP_ABASTECENDO) {
        P.RespostaPendente = qev::RESP_ABASTECENDO;
    } else {
        P.BicoResposta = static_cast<uint8_t>(n);
        P.RespostaPendente = qev::RESP_ENVIOU_PRECO;
    }
}

void Simulador::TrataLeTotalizador(int s, int b, int n) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    if (S.ModeloBomba == 0 && P.UltimaResposta == qev::RESP_ABASTECENDO) {
        P.RespostaPendente = qev::RESP_ABASTECENDO;
    } else {
        P.BicoResposta = static_cast<uint8_t>(n);
        P.RespostaPendente = qev::RESP_ENVIOU_TOTAL;
    }
}

void Simulador::TrataAutoriza(int s, int b, int n) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    if (P.Estado == kLevantado && (S.ModeloBomba != 1 || P.BicoAtivo == n)) {
        P.Estado = kAutorizado;
        P.RespostaPendente = P.UltimaResposta = qev::RESP_LIBERADA;
    } else if (S.ModoOperacao == 11 || S.ModoOperacao == 12) {
        d_.PreAut.Pendente = 1;
        d_.PreAut.Bomba = b;
        d_.PreAut.Slave = s;
        d_.PreAut.Bico = n;
        if (!d_.PreAut.LevantouSemAutorizacao)
            P.RespostaPendente = P.UltimaResposta = qev::RESP_LIBERADA;
    }
}

void Simulador::TrataPrePago(int s, int b) {
    DadosBomba& P = d_.Slaves[s].Bombas[b];
    if (P.UltimaResposta == qev::RESP_ABASTECENDO) {
        P.RespostaPendente = qev::RESP_ABASTECENDO;
        return;
    }
    uint32_t limite = 0;
    if (!LeDigitos(BufferQuadro_, 6, 6, limite)) return;
    P.LimitePrePago = limite;
    P.PrePagoAtivo = 1;
    P.RespostaPendente = qev::RESP_RESERVADA_PREPAG;
}

void Simulador::TrataTravaDestrava(int s, int b) {
    DadosBomba& P = d_.Slaves[s].Bombas[b];
    if (P.Estado == kBloqueado) {
        P.Estado = P.EstadoSalvo;
        P.RespostaPendente = P.UltimaResposta = qev::RESP_DESBLOQUEADA;
    } else {
        P.EstadoSalvo = P.Estado;
        P.Estado = kBloqueado;
    }
}

void Simulador::TrataAbastecimentoAtual(int s, int b) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    if (S.ModeloBomba == 0 && P.UltimaResposta == qev::RESP_ABASTECENDO) {
        P.RespostaPendente = qev::RESP_ABASTECENDO;
    } else if (P.PrePagoAtivo && P.UltimaResposta != qev::RESP_ABASTECENDO) {
        P.RespostaPendente = qev::RESP_CANCELOU_PREPAG;
        P.PrePagoAtivo = 0;
        P.LimitePrePago = 0;
    } else {
        if (P.Estado == kAbastecendo && P.BicoAtivo >= 1 && P.BicoAtivo <= kNumBicos)
            P.VolumeUltimoAbast = P.Bicos[P.BicoAtivo - 1].Volume;
        P.RespostaPendente = qev::RESP_ENVIOU_VOLUME;
    }
}

void Simulador::TrataConfiguraSlave(int s) {
    DadosSlave& S = d_.Slaves[s];
    S.NumBombas = Q(4) - '0';  // 1-16, checked by the dispatcher
    uint8_t modo;
    if (Q(9) == ETX) {
        modo = Q(7);
        S.TipoMsgAbast = (Q(8) == '1' || Q(8) == '2') ? static_cast<char>(Q(8)) : '1';
    } else {
        modo = static_cast<uint8_t>(Q(5) >> 4);
    }
    if (modo >= 10 && modo <= 12) S.ModoOperacao = modo;

    Notificacao n;
    n.slave = s;
    n.tipo = Notificacao::LblNumBombas;
    n.numero = S.NumBombas;
    n.texto = std::to_string(S.NumBombas);
    Notifica(n);
    n.tipo = Notificacao::LblModoOp;
    n.texto = std::string(1, static_cast<char>('A' + (S.ModoOperacao - 10)));
    Notifica(n);
    n.tipo = Notificacao::LblTipoMsgAbast;
    n.texto = S.TipoMsgAbast ? std::string(1, S.TipoMsgAbast) : std::string();
    Notifica(n);
    n.tipo = Notificacao::ConfiguraNumBombas;
    n.texto.clear();
    Notifica(n);
    for (int b = 0; b < S.NumBombas; ++b)
        for (int bi = 1; bi <= kNumBicos; ++bi) AtualizaBico(s, b, bi);

    for (auto& P : S.Bombas) {
        if (P.RespostaPendente != qev::RESP_ABASTECEU) {
            P.RespostaPendente = 0;
            P.UltimaResposta = qev::RESP_RESET_SLAVE;
        }
    }
    S.Bombas[0].RespostaPendente = qev::RESP_SLAVE_CONFIG;
}

void Simulador::TrataVersao(int s) {
    ReportaBomba(s, 0, qev::RESP_SLAVE_VERSAO);
}

void Simulador::TrataComando11(int s) {
    ReportaBomba(s, 0, qev::RESP_SLAVE_CONFIG);
}

void Simulador::TrataTrocaTotalizador(int s, int b) {
    DadosSlave& S = d_.Slaves[s];
    if (S.ModeloBomba != 2) return;
    uint32_t total = 0;
    if (!LeDigitos(BufferQuadro_, 6, 8, total)) return;
    S.Bombas[b].Bicos[0].Totalizador = total * 10;
    AtualizaBico(s, b, 1);
    ReportaBomba(s, 0, qev::RESP_SLAVE_CONFIG);
}

void Simulador::TrataRepeteEstado(int s, int b) {
    DadosSlave& S = d_.Slaves[s];
    if (b < 0) {
        for (auto& P : S.Bombas) P.RespostaPendente = P.UltimaResposta;
    } else {
        S.Bombas[b].RespostaPendente = S.Bombas[b].UltimaResposta;
    }
}

// The answer to a poll: the lowest pump with a pending report, else the oldest stored
// fuelling, else "no event".
void Simulador::MontaRespostaPolling(int s) {
    DadosSlave& S = d_.Slaves[s];
    for (int i = 0; i < S.NumBombas && i < kNumBombas; ++i) {
        DadosBomba& P = S.Bombas[i];
        const int codigo = P.RespostaPendente;
        if (codigo == 0) continue;
        if (codigo == qev::RESP_ABASTECEU && !P.AbastecimentoFechado) {
            P.RespostaPendente = 0;  // no fuelling to report: never rebuild one
            continue;
        }
        BufferTx_[2] = static_cast<uint8_t>(qev::NumParaCarac(i + 1));
        S.BombaAguardaAck = i + 1;
        S.CodigoAguardaAck = codigo;
        BufferTx_[3] = '1';
        BufferTx_[4] = static_cast<uint8_t>('0' + (codigo / 10) % 10);
        BufferTx_[5] = static_cast<uint8_t>('0' + codigo % 10);
        BufferTx_[6] = ETX;
        tamTx_ = 7;
        const uint8_t bicoResposta = static_cast<uint8_t>('0' + P.BicoResposta);
        const DadosBico* B = (P.BicoResposta >= 1 && P.BicoResposta <= kNumBicos)
                                 ? &P.Bicos[P.BicoResposta - 1]
                                 : nullptr;
        switch (codigo) {
            case qev::RESP_LIBERADA:
            case qev::RESP_ABASTECENDO:
            case qev::RESP_PEDE_AUTORIZACAO:
                if (S.ModeloBomba == 1) BufferTx_[3] = bicoResposta;
                break;
            case qev::RESP_ABASTECEU:
                MontaResposta04(s, i);
                break;
            case qev::RESP_ENVIOU_PRECO:
                BufferTx_[3] = bicoResposta;
                CampoPreco(BufferTx_ + 6, B ? B->PrecoPorLitro : 0);
                BufferTx_[13] = ETX;
                tamTx_ = 14;
                break;
            case qev::RESP_ENVIOU_TOTAL:
                BufferTx_[3] = bicoResposta;
                CampoTotal(BufferTx_ + 6, B ? B->Totalizador : 0);
                BufferTx_[15] = ETX;
                tamTx_ = 16;
                break;
            case qev::RESP_ENVIOU_VOLUME:
            case qev::RESP_CANCELOU_PREPAG:
                EscreveNumero(BufferTx_ + 6, P.VolumeUltimoAbast, 6);
                BufferTx_[12] = '3';
                BufferTx_[13] = ETX;
                tamTx_ = 14;
                break;
            case qev::RESP_TROCOU_PRECO:
                BufferTx_[3] = bicoResposta;
                break;
            case qev::RESP_SLAVE_VERSAO:
                BufferTx_[6] = static_cast<uint8_t>(S.CaracModelo);
                std::memcpy(BufferTx_ + 7, "301", 3);
                BufferTx_[10] = ETX;
                tamTx_ = 11;
                break;
            default:
                break;
        }
        return;
    }
    S.BombaAguardaAck = 0;
    if (S.NumAbastecimentos > 0) {
        S.CodigoAguardaAck = qev::RESP_ABASTECEU_OFF;
        MontaRespostaAbastecimento(s);
        return;
    }
    S.CodigoAguardaAck = qev::RESP_SEM_EVENTO;
    std::memcpy(BufferTx_ + 2, "0000", 4);
    BufferTx_[6] = static_cast<uint8_t>(S.CaracModelo);
    std::memcpy(BufferTx_ + 7,
                "301"
                "00012345"
                "000000",
                17);
    BufferTx_[24] = ETX;
    tamTx_ = 25;
}

namespace {

void HoraData(uint8_t* dest, const RegistroAbastecimento& r) {
    EscreveNumero(dest + 0, r.Hora, 2);
    EscreveNumero(dest + 2, r.Minuto, 2);
    EscreveNumero(dest + 4, r.Segundo, 2);
    EscreveNumero(dest + 6, r.Dia, 2);
    EscreveNumero(dest + 8, r.Mes, 2);
    EscreveNumero(dest + 10, r.Ano % 100, 2);
}

}  // namespace

// Answer 04 from the fuelling taken when it closed; once built, its bytes are kept so that
// a repeat (lost ACK, NAK) is the same answer.
void Simulador::MontaResposta04(int s, int i) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[i];
    if (P.TamResposta04 > 0) {
        std::memcpy(BufferTx_, P.Resposta04.data(), P.TamResposta04);
        BufferTx_[1] = Q(1);
        tamTx_ = P.TamResposta04;
        return;
    }
    const RegistroAbastecimento& R = P.Fechamento;
    const uint32_t preco = S.ModeloBomba == 2 ? 0 : R.PrecoPorLitro;
    BufferTx_[3] = static_cast<uint8_t>('0' + R.Bico);
    CampoVolume(BufferTx_ + 6, R.Volume);
    if (S.TipoMsgAbast == '2') {
        CampoTotal(BufferTx_ + 13, R.TotalInicial);
        CampoTotal(BufferTx_ + 22, R.TotalFinal);
        CampoPreco(BufferTx_ + 31, preco);
        BufferTx_[38] = '2';
        BufferTx_[39] = '1';
        BufferTx_[40] = S.ModoOperacao;
        HoraData(BufferTx_ + 41, R);
        BufferTx_[53] = ETX;
        tamTx_ = 54;
    } else {
        CampoTotal(BufferTx_ + 13, R.TotalFinal);
        CampoPreco(BufferTx_ + 22, preco);
        BufferTx_[29] = '2';
        BufferTx_[30] = static_cast<uint8_t>((S.ModoOperacao << 4) | 1);
        BufferTx_[31] = ETX;
        tamTx_ = 32;
    }
    std::memcpy(P.Resposta04.data(), BufferTx_, tamTx_);
    P.TamResposta04 = static_cast<uint8_t>(tamTx_);
    LiberaBombaTerminada(P);
}

void Simulador::MontaRespostaAbastecimento(int s) {
    DadosSlave& S = d_.Slaves[s];
    if (S.IndiceLeitura >= kTamanhoRing) S.IndiceLeitura = 0;
    const RegistroAbastecimento& R = S.Abastecimentos[static_cast<size_t>(S.IndiceLeitura)];
    BufferTx_[2] = static_cast<uint8_t>(qev::NumParaCarac(R.Bomba + 1));
    BufferTx_[3] = static_cast<uint8_t>('0' + R.Bico);
    BufferTx_[4] = '2';
    BufferTx_[5] = '0';
    CampoVolume(BufferTx_ + 6, R.Volume);
    if (S.TipoMsgAbast == '2') {
        CampoTotal(BufferTx_ + 13, R.TotalInicial);
        CampoTotal(BufferTx_ + 22, R.TotalFinal);
        CampoPreco(BufferTx_ + 31, S.ModeloBomba == 2 ? 0 : R.PrecoPorLitro);
        BufferTx_[38] = '2';
        BufferTx_[39] = '1';
        BufferTx_[40] = S.ModoOperacao;
        HoraData(BufferTx_ + 41, R);
        BufferTx_[53] = ETX;
        tamTx_ = 54;
    } else {
        CampoTotal(BufferTx_ + 13, R.TotalFinal);
        CampoPreco(BufferTx_ + 22, R.PrecoPorLitro);
        BufferTx_[29] = '2';
        HoraData(BufferTx_ + 30, R);
        BufferTx_[42] = ETX;
        tamTx_ = 43;
    }
}

void Simulador::GuardaAbastecimento(int s, const RegistroAbastecimento& reg) {
    DadosSlave& S = d_.Slaves[s];
    if (S.NumAbastecimentos >= kTamanhoRing) {
        // Full: the unreported ones stay; this one is given up, and said so.
        AdicionaLinha("ERRO MEMORIA DE ABASTECIMENTOS CHEIA - SLAVE " + std::to_string(s + 1) +
                      " BOMBA " + std::to_string(reg.Bomba + 1) + " BICO " +
                      std::to_string(reg.Bico) + " VOLUME " + std::to_string(reg.Volume) +
                      " DESCARTADO");
        return;
    }
    if (S.IndiceGravacao >= kTamanhoRing) S.IndiceGravacao = 0;
    S.Abastecimentos[static_cast<size_t>(S.IndiceGravacao)] = reg;
    ++S.IndiceGravacao;
    ++S.NumAbastecimentos;
}

// The ACK of a slave acts on that slave's own last answer only.
void Simulador::TrataAck(int s) {
    DadosSlave& S = d_.Slaves[s];
    if (!S.AguardaAck) return;
    if (S.CodigoAguardaAck == qev::RESP_ABASTECEU_OFF && S.NumAbastecimentos > 0) {
        if (S.IndiceLeitura >= kTamanhoRing) S.IndiceLeitura = 0;
        ++S.IndiceLeitura;
        --S.NumAbastecimentos;
    }
    S.AguardaAck = 0;
    if (S.BombaAguardaAck >= 1 && S.BombaAguardaAck <= kNumBombas) {
        DadosBomba& P = S.Bombas[S.BombaAguardaAck - 1];
        if (S.CodigoAguardaAck == qev::RESP_ABASTECEU) {
            P.AbastecimentoFechado = 0;
            P.TamResposta04 = 0;
        }
        if (S.CodigoAguardaAck == qev::RESP_ENVIOU_PRECO ||
            S.CodigoAguardaAck == qev::RESP_ENVIOU_TOTAL)
            P.BicoResposta = 0;
        if (P.RespostaPendente == S.CodigoAguardaAck) P.RespostaPendente = 0;
    }
    S.BombaAguardaAck = 0;
    S.CodigoAguardaAck = -1;
    std::memset(BufferTx_, 0, 64);
}

// A refused answer 04 is kept in the ring as well; it stays pending and goes again.
void Simulador::TrataNak(int s) {
    DadosSlave& S = d_.Slaves[s];
    if (!S.AguardaAck || S.CodigoAguardaAck != qev::RESP_ABASTECEU) return;
    if (S.BombaAguardaAck < 1 || S.BombaAguardaAck > kNumBombas) return;
    const DadosBomba& P = S.Bombas[S.BombaAguardaAck - 1];
    if (P.AbastecimentoFechado) GuardaAbastecimento(s, P.Fechamento);
}

}  // namespace sim
