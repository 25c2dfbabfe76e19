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

// Pump characters '1'-'9', 'A'-'G' (16 pumps); -1 for any other byte.
int IndiceBomba(uint8_t c) {
    // For example, 'C' gives 2 + 9 = 11. '0' gives -1, which makes TrataComando drop the requests
    // that need a pump.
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
    // '1' (0x31) gives 0 and 'A' (0x41) gives 9. '0' (0x30) wraps to 248 as uint8_t and so yields
    // 0, which tests pump 0. 'H' gives 16, and the bound check in TrataComando skips it.
    const int i = (c >= 0x31 && c <= 0x3F) ? c - 0x31 : static_cast<uint8_t>(c - 0x38);
    return i > 16 ? 0 : i;
}

}  // namespace

// Each pump starts with the reset report as its last answer, and each nozzle starts at price 1000.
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
    // Without a sink nothing is batched, so Passo has nothing to send.
    if (sink_) lote_.push_back(std::move(n));
}

Simulador::Passo::~Passo() {
    // Flushes the whole batch in one NotificaLote call when the datagram's scope ends, then
    // empties lote_ so the next datagram starts afresh.
    if (s_.lote_.empty()) return;
    s_.sink_->NotificaLote(s_.lote_);
    s_.lote_.clear();
}

void Simulador::AdicionaLinha(std::string_view linha) {
    // Appends at the current end of the log.
    memoLog_.Insere(memoLog_.size(), linha);
}

void Simulador::InsereLinhaQuadro(size_t marca, const char* prefixo, const uint8_t* bytes,
                                  size_t n) {
    // Inserts at a position taken earlier with Marca, so this line can land above lines added
    // since then.
    memoLog_.Insere(marca, prefixo, std::string_view(reinterpret_cast<const char*>(bytes), n));
}

// bico is 1-based. The notification carries a snapshot of the nozzle's value, volume, price and
// totaliser, together with the slave's pump model.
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

// Stamps the record with the clock's local time. The year is kept whole here; only the writer of
// the frame cuts it to two digits.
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

// Waits until the running total of handled datagrams (tratados_) reaches n. It returns false on
// timeout.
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
        // Oversized or truncated datagrams get one log line and no answer, but they still count as
        // handled below.
        if (truncado || size > kTamanhoBuffer) {
            AdicionaLinha("ERRO DATAGRAMA MAIOR QUE 4096 BYTES - DESCARTADO");
        } else if (size > 0) {
            // The "RX:" line goes before this datagram's other lines, but is written once
            // the answer went: the answer does not wait for it.
            const size_t rx = Marca();
            // ACK and NAK frames are checked by their first two bytes only: address '1' gives
            // slave 0.
            const int slave = data[0] - '1';
            if (size >= 2 && data[1] == qev::ACK) {
                if (SlaveValido(slave)) TrataAck(slave);
            } else if (size >= 2 && data[1] == qev::NAK) {
                if (SlaveValido(slave)) TrataNak(slave);
            } else {
                // AnalisaRx copies the frame into BufferQuadro_; Pedido() reads that copy from
                // here on.
                const int resultado = AnalisaRx(data, size);
                const int s = Pedido().Endereco() - '1';
                // A slave that is off-line gets nothing back, whatever the frame.
                if (resultado != 4 && SlaveValido(s) && !d_.Slaves[s].OffLine) {
                    if (resultado == 0) {
                        // TrataComando returns true only for a poll. Every other request is
                        // answered later, through the pending report of a poll.
                        if (TrataComando()) {
                            // tamTx_ ends at the ETX. The XOR covers bytes 1 through the ETX, its
                            // two characters follow, and the length grows by 2. For example, a
                            // length of 10 puts ETX at index 9, the check characters at 10 and 11,
                            // and gives a length of 12.
                            const size_t etx = tamTx_ - 1;
                            qev::HexByte(qev::XorBytes(BufferTx_ + 1, etx), BufferTx_ + etx + 1);
                            tamTx_ = etx + 3;
                            // A failed send is only logged; the slave is still marked as waiting
                            // for its ACK.
                            if (!envia(BufferTx_, tamTx_)) AdicionaLinha("ERRO AO ENVIAR RESPOSTA");
                            InsereLinhaQuadro(Marca(), "TX: ", BufferTx_, tamTx_);
                            // SlaveUltimaResposta was set by TrataComando to the polled slave, so
                            // the right slave waits for the ACK.
                            d_.Slaves[d_.SlaveUltimaResposta].AguardaAck = 1;
                        }
                    } else if (resultado == 1) {
                        // The check-character errors go back as plain text, with no frame and no
                        // checksum.
                        envia(reinterpret_cast<const uint8_t*>("Erro LRC1"), 9);
                    } else if (resultado == 2) {
                        envia(reinterpret_cast<const uint8_t*>("Erro LRC2"), 9);
                    }
                }
            }
            // The "RX:" line shows the datagram only up to its first zero byte.
            const void* nul = std::memchr(data, 0, size);
            const size_t texto =
                nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - data) : size;
            InsereLinhaQuadro(rx, "RX: ", data, texto);
        }
    }
    {
        // The count is raised under muTratados_ so that a waiter in EsperaDatagramas cannot test
        // the old value and then miss the notify.
        std::lock_guard<std::mutex> lock(muTratados_);
        tratados_.fetch_add(1);
    }
    cvTratados_.notify_all();
}

// 0 good frame for a switched-on slave, 1 and 2 wrong first or second check character,
// 3 slave switched off or its "Off-Line" box ticked, 4 no complete frame or an address that
// names no slave (nothing goes back for it).
int Simulador::AnalisaRx(const uint8_t* data, size_t size) {
    // Past the request the buffer reads as zeros: only what the last one may have written
    // needs clearing (never more than its own length).
    std::memset(BufferQuadro_, 0, usadoQuadro_);
    usadoQuadro_ = std::min(size, kTamanhoBuffer);
    size_t tam = 0;
    const qev::Quadro q =
        qev::LeQuadroPedido(data, usadoQuadro_, BufferQuadro_, sizeof BufferQuadro_, tam);
    // A frame that is not complete yields 4 before the address is even read.
    if (q == qev::Quadro::Incompleto) return 4;
    const int s = Pedido().Endereco() - '1';
    // The address is checked before the check characters, so a bad check at an unknown address
    // gets nothing back rather than an error text.
    if (!SlaveValido(s)) return 4;
    if (q == qev::Quadro::ErroLrc1) return 1;
    if (q == qev::Quadro::ErroLrc2) return 2;
    DadosSlave& S = d_.Slaves[s];
    // A slave that is switched off is not marked OffLine; only the ticked panel box sets OffLine
    // here.
    if (!S.Ligada) return 3;
    if (d_.Paineis[s].OffLineMarcado) {
        S.OffLine = 1;
        return 3;
    }
    // A good frame resets the watchdog and clears OffLine; this is how a slave that went off-line
    // comes back.
    S.ContadorWatchdog = 0;
    S.OffLine = 0;
    return 0;
}

bool Simulador::TrataComando() {
    const qev::LeitorPedido pedido = Pedido();
    const int s = pedido.Endereco() - '1';
    // Code "13" gives hi 1 and lo 3, so 0x13. Non-digit characters give other values, which reach
    // the default case and are dropped.
    const uint8_t hi = static_cast<uint8_t>(pedido.Byte(qev::ped::kCodigo) - '0');
    const uint8_t lo = static_cast<uint8_t>(pedido.Byte({qev::ped::kCodigo.pos + 1, 1}) - '0');
    const uint8_t codigo = static_cast<uint8_t>((hi << 4) | lo);  // the two digits as BCD

    // Clears the first 64 bytes of the answer buffer, so no bytes from the previous answer remain
    // in it.
    std::memset(BufferTx_, 0, 64);
    if (codigo == 0x01) {
        MontaRespostaPolling(s);
        d_.SlaveUltimaResposta = s;
        return true;
    }

    // Every byte that picks a record is checked first; a request that fails is dropped.
    const uint8_t carac_bomba = pedido.Byte(qev::ped::kBomba);
    const uint8_t carac_bico = pedido.Byte(qev::ped::kBico);
    const int bomba = IndiceBomba(carac_bomba);
    // Holds the pump whose pending 04 blocks this request. Only 09, 10, 11 and a '0' for request
    // 13 read it in a different way.
    int decodificada = bomba;
    switch (codigo) {
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x08:
        case 0x12:
            if (bomba < 0 || !BicoValido(carac_bico)) return false;
            break;
        case 0x07:
            if (bomba < 0) return false;
            break;
        case 0x13:
            // Pump '0' in request 13 means every pump. The blocking test then looks at pump 0.
            if (carac_bomba == '0') {
                decodificada = 0;
            } else if (bomba < 0) {
                return false;
            }
            break;
        case 0x09:
            // The pump count must run from '1' to '0' + kNumBombas, which lets TrataConfiguraSlave
            // trust it.
            if (pedido.Byte(qev::ped::kNumBombas) < '1' ||
                pedido.Byte(qev::ped::kNumBombas) > '0' + kNumBombas)
                return false;
            decodificada = IndiceDecodificado(carac_bomba);
            break;
        case 0x10:
        case 0x11:
            decodificada = IndiceDecodificado(carac_bomba);
            break;
        default:
            return false;  // no handler (14 among them)
    }
    // A fuelling waiting for its ACK blocks every request to its pump.
    if (decodificada >= 0 && decodificada < kNumBombas &&
        d_.Slaves[s].Bombas[decodificada].RespostaPendente == qev::RESP_ABASTECEU)
        return false;

    // n is meaningful only for the codes whose nozzle was checked above.
    const int n = carac_bico - '0';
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
            TrataRepeteEstado(s, carac_bomba == '0' ? -1 : bomba);
            break;
        default:
            break;
    }
    // Handled requests send nothing now; their answer waits in RespostaPendente for the next poll.
    return false;
}

void Simulador::TrataTrocaPreco(int s, int b, int n) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[b];
    // Model 2 changes no price and only repeats the pump's last report.
    if (S.ModeloBomba == 2) {
        P.RespostaPendente = P.UltimaResposta;
        return;
    }
    // While the pump is fuelling, a price change is ignored and no report is set.
    if (P.UltimaResposta == qev::RESP_ABASTECENDO) return;
    uint32_t preco = 0;
    // A price field that does not parse leaves everything unchanged.
    if (!Pedido().Digitos(qev::ped::kPreco, preco)) return;
    // BicoResposta tells the poll answer which nozzle the report is about.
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
    // Only a lifted pump is authorised; model 1 also requires the request's nozzle to be the
    // lifted one.
    if (P.Estado == kLevantado && (S.ModeloBomba != 1 || P.BicoAtivo == n)) {
        P.Estado = kAutorizado;
        P.RespostaPendente = P.UltimaResposta = qev::RESP_LIBERADA;
    } else if (S.ModoOperacao == 11 || S.ModoOperacao == 12) {
        d_.PreAut.Pendente = 1;
        d_.PreAut.Bomba = b;
        d_.PreAut.Slave = s;
        d_.PreAut.Bico = n;
        // No report is set when the nozzle was lifted without an authorisation.
        if (!d_.PreAut.LevantouSemAutorizacao)
            P.RespostaPendente = P.UltimaResposta = qev::RESP_LIBERADA;
    }
}

void Simulador::TrataPrePago(int s, int b) {
    DadosBomba& P = d_.Slaves[s].Bombas[b];
    // A preset is refused during a fuelling and the fuelling report goes instead.
    if (P.UltimaResposta == qev::RESP_ABASTECENDO) {
        P.RespostaPendente = qev::RESP_ABASTECENDO;
        return;
    }
    uint32_t limite = 0;
    if (!Pedido().Digitos(qev::ped::kVolume, limite)) return;
    P.LimitePrePago = limite;
    P.PrePagoAtivo = 1;
    P.RespostaPendente = qev::RESP_RESERVADA_PREPAG;
}

void Simulador::TrataTravaDestrava(int s, int b) {
    DadosBomba& P = d_.Slaves[s].Bombas[b];
    // Locking saves the state and sets no report; unlocking restores that state and reports it.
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
        // The volume is refreshed only while fuelling with a valid nozzle; otherwise the last
        // fuelling's volume is sent.
        if (P.Estado == kAbastecendo && P.BicoAtivo >= 1 && P.BicoAtivo <= kNumBicos)
            P.VolumeUltimoAbast = P.Bicos[P.BicoAtivo - 1].Volume;
        P.RespostaPendente = qev::RESP_ENVIOU_VOLUME;
    }
}

void Simulador::TrataConfiguraSlave(int s) {
    DadosSlave& S = d_.Slaves[s];
    const qev::LeitorPedido pedido = Pedido();
    S.NumBombas = pedido.Byte(qev::ped::kNumBombas) - '0';  // 1-16, checked by the dispatcher
    uint8_t modo;
    // Where the ETX sits tells the long layout from the short one. Only the long layout sets the
    // message type; the short one leaves it as it was.
    if (pedido.EtxEm(qev::ped::kEtx09Longo)) {
        modo = pedido.Byte(qev::ped::kModoLongo);
        const uint8_t tipo = pedido.Byte(qev::ped::kTipoMsgLongo);
        S.TipoMsgAbast = (tipo == '1' || tipo == '2') ? static_cast<char>(tipo) : '1';
    } else {
        // The short layout carries the mode in the high nibble; for example, byte 0xB0 gives 11.
        modo = static_cast<uint8_t>(pedido.Byte(qev::ped::kModo) >> 4);
    }
    // Any mode outside 10-12 keeps the previous one.
    if (modo >= 10 && modo <= 12) S.ModoOperacao = modo;

    Notificacao n;
    n.slave = s;
    n.tipo = Notificacao::LblNumBombas;
    n.numero = S.NumBombas;
    n.texto = std::to_string(S.NumBombas);
    Notifica(n);
    n.tipo = Notificacao::LblModoOp;
    // Mode 10 shows "A", 11 shows "B" and 12 shows "C".
    n.texto = std::string(1, static_cast<char>('A' + (S.ModoOperacao - 10)));
    Notifica(n);
    n.tipo = Notificacao::LblTipoMsgAbast;
    n.texto = S.TipoMsgAbast ? std::string(1, S.TipoMsgAbast) : std::string();
    Notifica(n);
    n.tipo = Notificacao::ConfiguraNumBombas;
    n.texto.clear();
    Notifica(n);
    // Refreshes every nozzle of each configured pump in the window.
    for (int b = 0; b < S.NumBombas; ++b)
        for (int bi = 1; bi <= kNumBicos; ++bi) AtualizaBico(s, b, bi);

    for (auto& P : S.Bombas) {
        // A pending fuelling 04 is spared by this reset, while every other pending report is
        // cleared.
        if (P.RespostaPendente != qev::RESP_ABASTECEU) {
            P.RespostaPendente = 0;
            P.UltimaResposta = qev::RESP_RESET_SLAVE;
        }
    }
    // This write also replaces a pending 04 of the first pump, which the loop above had spared.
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
    // Only model 2 accepts a new totaliser. It is stored times ten on nozzle 1, so 1234 becomes
    // 12340.
    if (S.ModeloBomba != 2) return;
    uint32_t total = 0;
    if (!Pedido().Digitos(qev::ped::kTotal, total)) return;
    S.Bombas[b].Bicos[0].Totalizador = total * 10;
    AtualizaBico(s, b, 1);
    ReportaBomba(s, 0, qev::RESP_SLAVE_CONFIG);
}

void Simulador::TrataRepeteEstado(int s, int b) {
    DadosSlave& S = d_.Slaves[s];
    if (b < 0) {
        // A negative pump (request 13 with '0') makes every pump repeat its last report.
        for (auto& P : S.Bombas) P.RespostaPendente = P.UltimaResposta;
    } else {
        S.Bombas[b].RespostaPendente = S.Bombas[b].UltimaResposta;
    }
}

// The answer to a poll: the lowest pump with a pending report, else the oldest stored
// fuelling, else "no event".
void Simulador::MontaRespostaPolling(int s) {
    DadosSlave& S = d_.Slaves[s];
    const uint8_t endereco = Pedido().Endereco();
    qev::EscritorResposta w(BufferTx_, sizeof BufferTx_);
    // The first pump in order, within NumBombas, with a pending code is answered; the rest wait
    // for later polls.
    for (int i = 0; i < S.NumBombas && i < kNumBombas; ++i) {
        DadosBomba& P = S.Bombas[i];
        const int codigo = P.RespostaPendente;
        if (codigo == 0) continue;
        if (codigo == qev::RESP_ABASTECEU && !P.AbastecimentoFechado) {
            P.RespostaPendente = 0;  // no fuelling to report: never rebuild one
            continue;
        }
        // The pump (1-based) and the code are recorded so that the ACK or NAK acts on exactly this
        // answer.
        S.BombaAguardaAck = i + 1;
        S.CodigoAguardaAck = codigo;
        const uint8_t bicoResposta = static_cast<uint8_t>('0' + P.BicoResposta);
        // Without a valid nozzle the price or total field is written as 0.
        const DadosBico* B = (P.BicoResposta >= 1 && P.BicoResposta <= kNumBicos)
                                 ? &P.Bicos[P.BicoResposta - 1]
                                 : nullptr;
        // Only the last two decimal digits of the code go into the frame.
        w.Inicio(endereco, static_cast<uint8_t>(qev::NumParaCarac(i + 1)), '1', codigo % 100);
        // By default the ETX follows the code field, so codes with no data give a short frame.
        size_t etx = qev::Apos(qev::resp::kCodigo);
        switch (codigo) {
            case qev::RESP_LIBERADA:
            case qev::RESP_ABASTECENDO:
            case qev::RESP_PEDE_AUTORIZACAO:
                if (S.ModeloBomba == 1) w.Byte(qev::resp::kBico, bicoResposta);
                break;
            case qev::RESP_ABASTECEU:
                // MontaResposta04 sets tamTx_ itself, hence the return without Fim.
                MontaResposta04(s, i);
                return;
            case qev::RESP_ENVIOU_PRECO:
                w.Byte(qev::resp::kBico, bicoResposta);
                CampoPreco(w, qev::resp::kPreco, B ? B->PrecoPorLitro : 0);
                etx = qev::Apos(qev::resp::kPreco);
                break;
            case qev::RESP_ENVIOU_TOTAL:
                w.Byte(qev::resp::kBico, bicoResposta);
                CampoTotal(w, qev::resp::kTotal, B ? B->Totalizador : 0);
                etx = qev::Apos(qev::resp::kTotal);
                break;
            case qev::RESP_ENVIOU_VOLUME:
            case qev::RESP_CANCELOU_PREPAG:
                // The running or last volume as answer 04 writes it: six digits do not hold
                // 1,000,000 ml and more, which go out in centilitres.
                CampoVolume(w, qev::resp::kVolume, P.VolumeUltimoAbast);
                etx = qev::Apos(qev::resp::kVolume);
                break;
            case qev::RESP_TROCOU_PRECO:
                w.Byte(qev::resp::kBico, bicoResposta);
                break;
            case qev::RESP_SLAVE_VERSAO:
                w.Texto(qev::resp::kVersao, std::string(1, S.CaracModelo) + "301");
                etx = qev::Apos(qev::resp::kVersao);
                break;
            default:
                break;
        }
        tamTx_ = w.Fim(etx);
        return;
    }
    // With no pump pending, BombaAguardaAck is 0, so the ACK of this answer touches no pump.
    S.BombaAguardaAck = 0;
    // The oldest ring record goes only when no pump has a pending report.
    if (S.NumAbastecimentos > 0) {
        S.CodigoAguardaAck = qev::RESP_ABASTECEU_OFF;
        MontaRespostaAbastecimento(s);
        return;
    }
    S.CodigoAguardaAck = qev::RESP_SEM_EVENTO;
    // "No event" uses '0' for pump and nozzle. Its ACK only clears AguardaAck.
    tamTx_ = w.Inicio(endereco, '0', '0', qev::RESP_SEM_EVENTO)
                 .Byte(qev::resp::kTipoBomba, static_cast<uint8_t>(S.CaracModelo))
                 .Texto(qev::resp::kVersaoSlave, "301")
                 .Texto(qev::resp::kSerie, "00012345")
                 .Texto(qev::resp::kFixo00, "000000")
                 .Fim(qev::Apos(qev::resp::kFixo00));
}

// The fuelling message of answers 04 and 20 after the code: the short layout (type '1'), or
// the long one (type '2') that a driver of major version 3 reads.
void Simulador::EscreveAbastecimento(qev::EscritorResposta& w, int s,
                                     const RegistroAbastecimento& r, bool off) {
    const DadosSlave& S = d_.Slaves[s];
    const bool longo = S.TipoMsgAbast == '2';
    // A mechanical pump has no price, except in the short answer 20.
    const uint32_t preco = S.ModeloBomba == 2 && (longo || !off) ? 0 : r.PrecoPorLitro;
    // Writes hhmmss and ddmmyy, each as two digits. For example, 23:59:58 on 31/12/2024 gives
    // "235958" and "311224".
    const auto hora_data = [&](qev::Campo hora, qev::Campo data) {
        w.Numero({hora.pos, 2}, r.Hora)
            .Numero({static_cast<uint8_t>(hora.pos + 2), 2}, r.Minuto)
            .Numero({static_cast<uint8_t>(hora.pos + 4), 2}, r.Segundo)
            .Numero({data.pos, 2}, r.Dia)
            .Numero({static_cast<uint8_t>(data.pos + 2), 2}, r.Mes)
            .Numero({static_cast<uint8_t>(data.pos + 4), 2}, r.Ano % 100u);
    };
    if (longo) {
        namespace L = qev::abast_longo;
        CampoVolume(w, L::kValor, r.Volume);
        CampoTotal(w, L::kTotalInicial, r.TotalInicial);
        CampoTotal(w, L::kTotal, r.TotalFinal);
        CampoPreco(w, L::kPreco, preco);
        // In the long layout the mode is written as the raw byte, 10-12.
        w.Byte(L::kModoValor, '2').Byte(L::kUm, '1').Byte(L::kModoOperacao, S.ModoOperacao);
        hora_data(L::kHora, L::kData);
        tamTx_ = w.Fim(L::kEtx);
        return;
    }
    namespace A = qev::abast;
    CampoVolume(w, A::kValor, r.Volume);
    CampoTotal(w, A::kTotal, r.TotalFinal);
    CampoPreco(w, A::kPreco, preco);
    w.Byte(A::kModoValor, '2');
    if (off) {
        hora_data(A::kHora, A::kData);
        tamTx_ = w.Fim(A::kEtx20);
    } else {
        // In the short 04 the mode sits in the high nibble and 1 in the low one, so mode 11 gives
        // 0xB1.
        w.Byte(A::kStatus, static_cast<uint8_t>((S.ModoOperacao << 4) | 1));
        tamTx_ = w.Fim(A::kEtx04);
    }
}

// Answer 04 from the fuelling taken when it closed; once built, its bytes are kept so that
// a repeat (lost ACK, NAK) is the same answer.
void Simulador::MontaResposta04(int s, int i) {
    DadosSlave& S = d_.Slaves[s];
    DadosBomba& P = S.Bombas[i];
    // The checksum is added later by TrataDatagrama, so the kept bytes hold none and every repeat
    // gets a freshly computed one.
    if (P.TamResposta04 > 0) {
        std::memcpy(BufferTx_, P.Resposta04.data(), P.TamResposta04);
        // Only the address byte is rewritten; every other field, including time and date, stays as
        // first built.
        BufferTx_[qev::resp::kSlave.pos] = Pedido().Endereco();
        tamTx_ = P.TamResposta04;
        return;
    }
    const RegistroAbastecimento& R = P.Fechamento;
    qev::EscritorResposta w(BufferTx_, sizeof BufferTx_);
    w.Inicio(Pedido().Endereco(), static_cast<uint8_t>(qev::NumParaCarac(i + 1)),
             static_cast<uint8_t>('0' + R.Bico), qev::RESP_ABASTECEU);
    EscreveAbastecimento(w, s, R, false);
    std::memcpy(P.Resposta04.data(), BufferTx_, tamTx_);
    // The stored length is a uint8_t.
    P.TamResposta04 = static_cast<uint8_t>(tamTx_);
    LiberaBombaTerminada(P);
}

void Simulador::MontaRespostaAbastecimento(int s) {
    DadosSlave& S = d_.Slaves[s];
    // The read index wraps to 0 at kTamanhoRing. Reading does not advance it; only the ACK of the
    // answer 20 does.
    if (S.IndiceLeitura >= kTamanhoRing) S.IndiceLeitura = 0;
    const RegistroAbastecimento& R = S.Abastecimentos[static_cast<size_t>(S.IndiceLeitura)];
    qev::EscritorResposta w(BufferTx_, sizeof BufferTx_);
    w.Inicio(Pedido().Endereco(), static_cast<uint8_t>(qev::NumParaCarac(R.Bomba + 1)),
             static_cast<uint8_t>('0' + R.Bico), qev::RESP_ABASTECEU_OFF);
    EscreveAbastecimento(w, s, R, true);
}

bool Simulador::GuardaAbastecimento(int s, const RegistroAbastecimento& reg) {
    DadosSlave& S = d_.Slaves[s];
    // Nothing is overwritten, so the oldest unreported fuellings survive. The caller gets false
    // and the log names the lost one.
    if (S.NumAbastecimentos >= kTamanhoRing) {
        // Full: the unreported ones stay; this one is given up, and said so.
        AdicionaLinha("ERRO MEMORIA DE ABASTECIMENTOS CHEIA - SLAVE " + std::to_string(s + 1) +
                      " BOMBA " + std::to_string(reg.Bomba + 1) + " BICO " +
                      std::to_string(reg.Bico) + " VOLUME " + std::to_string(reg.Volume) +
                      " DESCARTADO");
        return false;
    }
    // Wraps before writing, so after writing at the last slot the next record goes to slot 0.
    if (S.IndiceGravacao >= kTamanhoRing) S.IndiceGravacao = 0;
    S.Abastecimentos[static_cast<size_t>(S.IndiceGravacao)] = reg;
    ++S.IndiceGravacao;
    ++S.NumAbastecimentos;
    return true;
}

// The ACK of a slave acts on that slave's own last answer only.
void Simulador::TrataAck(int s) {
    DadosSlave& S = d_.Slaves[s];
    // With no answer awaiting, as with a second ACK, nothing changes.
    if (!S.AguardaAck) return;
    // The ring advances only when the acknowledged answer was a 20, so the ACK of a 00 or a 04
    // leaves it where it is.
    if (S.CodigoAguardaAck == qev::RESP_ABASTECEU_OFF && S.NumAbastecimentos > 0) {
        if (S.IndiceLeitura >= kTamanhoRing) S.IndiceLeitura = 0;
        ++S.IndiceLeitura;
        --S.NumAbastecimentos;
    }
    S.AguardaAck = 0;
    if (S.BombaAguardaAck >= 1 && S.BombaAguardaAck <= kNumBombas) {
        DadosBomba& P = S.Bombas[S.BombaAguardaAck - 1];
        // An acknowledged 04 ends that closed fuelling, so it is neither resent nor stored again.
        if (S.CodigoAguardaAck == qev::RESP_ABASTECEU) EsqueceFechamento(P);
        if (S.CodigoAguardaAck == qev::RESP_ENVIOU_PRECO ||
            S.CodigoAguardaAck == qev::RESP_ENVIOU_TOTAL)
            P.BicoResposta = 0;
        // The pending report is cleared only if it is still the one that was sent; a report set in
        // between stays.
        if (P.RespostaPendente == S.CodigoAguardaAck) P.RespostaPendente = 0;
    }
    S.BombaAguardaAck = 0;
    S.CodigoAguardaAck = -1;
    std::memset(BufferTx_, 0, 64);
}

// A refused answer 04 is kept in the ring as well; it stays pending and goes again.
void Simulador::TrataNak(int s) {
    DadosSlave& S = d_.Slaves[s];
    // Only a refused 04 is acted on. AguardaAck and the pending 04 stay, so the next poll sends
    // the same bytes again.
    if (!S.AguardaAck || S.CodigoAguardaAck != qev::RESP_ABASTECEU) return;
    if (S.BombaAguardaAck < 1 || S.BombaAguardaAck > kNumBombas) return;
    DadosBomba& P = S.Bombas[S.BombaAguardaAck - 1];
    if (!P.AbastecimentoFechado) return;
    // Each NAK stores the fuelling once more, so two NAKs give two ring records.
    if (GuardaAbastecimento(s, P.Fechamento)) P.AbastecimentoGuardado = 1;
}

}  // namespace sim
