// What the polling cycle does with an answer: one analysis per answer code, the events to the
// host's window and the driver's acknowledgement. The simulator build reads its numbers by its
// own rule, refuses a field that holds no number, pauses nowhere and writes its own lines; the
// nozzle table, the cache and the price queue are Vormic's.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "answer_address.h"
#include "answer_tables.h"
#include "driver.h"

namespace vormic {

namespace {

using qev::Num;
namespace resp = jex::resp;

// Writes a byte as two uppercase hex digits for the ACK/NAK log lines, e.g. 0x06 gives "06". The
// buffer holds the two digits and the terminating zero.
std::string Hex2(uint8_t b) {
    char t[3];
    std::snprintf(t, sizeof t, "%02X", b);
    return t;
}

// 1812 as "1.8.1.2".
std::string VersaoComPontos(int32_t v) {
    return Num(v / 1000) + "." + Num(v / 100 % 10) + "." + Num(v / 10 % 10) + "." + Num(v % 10);
}

}  // namespace

namespace {
// The refusal line for an address outside the tables. The simulator build uses it for every kind
// of bad address; Vormic uses it only from AckLidoNaEspera.
std::string ForaDaTabela(std::string_view rx) {
    return "AnalisaRxJex - ERRO_ENDERECO_FORA_DA_TABELA - RX " + std::string(rx);
}
}  // namespace

// Only the Vormic build (perfil.usb) names the module in this line; the simulator build writes the
// generic out-of-table line.
std::string Driver::LinhaBoBiInvalido(int m, const std::string& rx) const {
    return perfil.usb
               ? "AnalisaRxJex - *** ENDERECO_BOMBA_BICO_INVALIDO - JEX " + Num(m) + " - RX " + rx
               : ForaDaTabela(rx);
}

// Only the simulator build refuses a negative reading here; Vormic passes it on to the host
// unchanged.
bool Driver::NumeroRecusado(long valor, uint32_t w, std::string_view rx) {
    return !perfil.usb && ValorRecusado(valor, w, rx);
}

// Used by both builds. Zero is accepted and only values below it are refused, with the nozzle
// address w in the log.
bool Driver::ValorRecusado(long valor, uint32_t w, std::string_view rx) {
    if (valor >= 0) return false;
    Log("AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI " + Num(w) + " - RX " + std::string(rx));
    return true;
}

// Reached both from the RESP_ACK_NAK analysis and from AckLidoNaEspera. The event's wParam is the
// module alone, e.g. module 3 gives 300, and lParam 6 means acknowledged.
void Driver::ConcluiAck(int m) {
    // Only the waits of the module that answered end; the event goes for every ACK.
    espera_ack.AckRecebido(m);
    const auto wm = static_cast<uint32_t>(m * 100);
    host.EnviaEvento(MM_RESPONDEU_ACK, wm, 6);
    Log(perfil.Texto("JEX_RESPONDEU_ACK\t\t\t        JEX_BO_BI ",
                     "MM_RESPONDEU_ACK\t\t\t JEX_BO_BI ") +
        Num(wm));
}

// An ACK read while the driver waits outside the analysis. Only the module character is checked,
// not the answer code. A bad module is only logged, and the waits stay open.
void Driver::AckLidoNaEspera(const uint8_t* frame, size_t size) {
    const EnderecoResposta e(frame, size);
    if (!e.modulo_ok) {
        Log(ForaDaTabela(jex::LeitorResposta(frame, size, perfil.jex).TextoFrame()));
        return;
    }
    ConcluiAck(e.m);
}

// Both builds wait 100 ms here. A test that sets analise.pausa is called instead of the thread
// being put to sleep.
void Driver::PausaAnalise() {
    if (analise.pausa) {
        analise.pausa(100);
    } else {
        PausaDaThread(100);
    }
}

// A failed send is only logged and is not repeated here. Both lines carry the module and the sent
// byte in hex.
void Driver::EnviaAckNak(int modulo, uint8_t byte) {
    // Built apart from the poll buffer, which holds the poll until the cycle ends.
    jex::Frame frame = {};
    const size_t n = jex::MontaFrameAckNak(frame, modulo, byte);
    if (link->blMensagemTxJex(frame, n)) {
        Log(perfil.Texto("EnviaAckNakJex  - ENVIOU_ACK_NAK_JEX: ",
                         "EnviaAckNakJex - ENVIOU_ACK_NAK_JEX: ") +
            Num(modulo) + " PARAM: " + Hex2(byte));
    } else {
        Log(perfil.Texto("EnviaAckNak - *** ERRO_ENVIOU_ACK_NAK_JEX: ",
                         "EnviaAckNak - ***ERRO_ENVIOU_ACK_NAK_JEX: ") +
            Num(modulo) + " PARAM: " + Hex2(byte));
    }
}

bool Driver::AnalisaRxJex(const uint8_t* recebido, size_t size) {
    // The answer under analysis is the analysis's own: the host may close and open the driver
    // inside any of its messages, and the link's buffer is then the next run's.
    uint8_t frame[jex::kTamRx + 1] = {};
    // A null pointer counts as an empty answer, and longer input is cut to kTamRx. The zero-filled
    // copy makes every position past the answer read 0.
    size = recebido == nullptr ? 0 : std::min(size, jex::kTamRx);
    if (size != 0) std::memcpy(frame, recebido, size);
    const jex::LeitorResposta r(frame, size, perfil.jex);
    const std::string rx(r.TextoFrame());
    // The answer marker is checked before anything else. Only the simulator build logs the
    // refusal; both return false.
    if (r.Byte(resp::kMarcaResp.pos) != jex::MARCA_RESP) {
        if (!perfil.usb) Log("blAnalisaRxJex - ***MSG_FORA_DE_PADRAO:" + rx);
        return false;
    }

    // An address outside the tables names no module, pump or nozzle: refused.
    const EnderecoResposta e(frame, r.Tamanho());
    if (!e.modulo_ok) {
        Log(perfil.usb ? "AnalisaRxJex - *** ENDERECO_JEX_INVALIDO - RX " + rx : ForaDaTabela(rx));
        return false;
    }
    const int m = e.m;
    // Only the low byte of the reading is kept, through unsigned long, so a reading of -1 becomes
    // 255.
    const int codigo = static_cast<int>(static_cast<unsigned long>(r.Numero(resp::kCodigo)) & 0xFF);
    const bool com_bo_bi = e.com_bo_bi;
    // Only answers that carry a pump and nozzle are refused for digits outside the tables. Other
    // codes pass with the same bytes.
    if (RespostaComBoBi(codigo) && e.BoBiForaDaTabela()) {
        Log(LinhaBoBiInvalido(m, rx));
        return false;
    }
    const int p = e.p;
    const int n = e.n;
    // The simulator build names no pump or nozzle that the tables do not hold.
    const uint32_t w = perfil.usb ? e.JexBoBi() : e.JexBoBiNaTabela();
    // The module-wide address, e.g. 200 for module 2, while w for pump 1, nozzle 3 there would be
    // 213.
    const uint32_t wm = e.JexModulo();

    // Any answer that passes the address checks clears the module's failure mark, even one whose
    // data is refused further down.
    polling.LimpaFalhaJex(m);

    switch (codigo) {
        case jex::RESP_POLLING: {
            // While an ACK is awaited, each polling answer either resends the ACK or, once
            // PodeReenviar refuses, gives up the wait.
            if (espera_ack.AGUARDA_ACK()) {
                if (espera_ack.PodeReenviar()) {
                    EnviaAckNak(m, jex::ACK);
                    const uint8_t tentativa = espera_ack.AckReenviado();
                    Log(perfil.Texto("*** TENTATIVA_ESPERA_ACK - JEX: ",
                                     "***TENTATIVA_ESPERA_ACK - JEX: ") +
                        Num(m) + " NUM_TENT: " + Num(tentativa));
                } else {
                    // The command that awaited is told under its own module.
                    const int cmd = espera_ack.Desiste();
                    if (cmd >= 0) {
                        // lParam 7 tells the host that the command was not acknowledged. A
                        // negative cmd means there is no command to report.
                        host.EnviaEvento(MM_RESPONDEU_ACK, static_cast<uint32_t>(cmd * 100), 7);
                    }
                    Log(perfil.Texto("*** ERRO_MAX_TENTATIVA_ESPERA_ACK - JEX: ",
                                     "***ERRO_MAX_TENTATIVA_ESPERA_ACK - JEX: ") +
                        Num(m) + " NUM_MAX: " + Num(4));
                }
            } else if (r.Byte(resp::kMarcaVersao.pos) == jex::MARCA_VERSAO) {
                // Vormic writes a module's version every 15 minutes; the simulator build once
                // per loaded library.
                bool escreve;
                if (perfil.usb) {
                    const uint32_t agora = relogio.Agora();
                    const uint32_t tick = polling.TICK_VERSAO(m);
                    // Ticks are in milliseconds, so 900 s is 15 minutes. For example, now 1000000
                    // and tick 99000 give 901 s, so the version is written. A stored tick below
                    // 100, read as signed, also writes.
                    escreve = (agora - tick) * 0.001 > 900 || static_cast<int32_t>(tick) < 100;
                    if (escreve) polling.DefineTickVersao(m, agora);
                } else {
                    escreve = analise.PrimeiraVersao(m);
                }
                if (escreve) {
                    std::string v;
                    // A short field ends at the frame's end marker, which is no digit.
                    std::string digitos(r.TextoParcial(resp::kVersao));
                    // For example, a field "21" followed by 0xF0 is cut to "21" and written as
                    // "2.1".
                    digitos.resize(
                        std::min(digitos.find(static_cast<char>(jex::MARCA_FIM)), digitos.size()));
                    for (size_t i = 0; i < digitos.size(); ++i) {
                        if (i > 0) v += '.';
                        v += digitos[i];
                    }
                    Log("JEX_VORMIC " + Num(m) + " - VERSAO " + v);
                    // The driver's own version follows the module's. Only the Vormic build adds "
                    // R1".
                    Log(perfil.Texto("VORMIC.DLL     VERSAO ", "VORMIC VERSAO ") +
                        VersaoComPontos(perfil.versao) + (perfil.usb ? " R1" : ""));
                }
            } else {
                Log("AnalisaRxJex - ERRO_MSG_RESP_POLLING");
            }
            return true;
        }

        case jex::RESP_STATUS_BO: {
            if (!com_bo_bi) {
                Log("AnalisaRxJex - ERRO_MSG_STATUS_BO");
                return false;
            }
            // The second reading of the file, at the first status answer after the open.
            if (perfil.usb && !config.INI_RELIDO() && !config.FLAG_ABAST_HOST()) {
                config.MarcaReleitura();
                LeArquivoIni();
            }
            if (r.Byte(resp::kMarcaDado.pos) != jex::MARCA_STATUS) {
                if (!perfil.usb) Log("AnalisaRxJex - ERRO_RESP_STATUS_BO: " + rx);
                return false;
            }
            const long status = r.Numero(resp::kStatus);
            if (NumeroRecusado(status, w, rx)) return false;
            // The status number selects a table entry that holds the event, the log text, a status
            // code and a cache value.
            const StatusBomba& s = StatusDe(perfil.tabelas, status);
            // A fuelling status waits while a price change is under way.
            const bool retem = perfil.usb && s.codigo == 6 && !precos.TROCA_PRECO_LIBERADA();
            // An entry whose event is 0 sends no message but is still logged.
            if (s.evento != 0 && !retem) host.EnviaEvento(s.evento, w, 0);
            Log(s.texto + Num(w) + " - RX " + rx);
            if (!perfil.usb) return true;
            switch (s.codigo) {
                case 2:
                    bicos.BombaNaoResponde(m, p);
                    break;
                case 6:
                    bicos.BombaAbastecendo(m, p);
                    break;
                case 8:
                    // The unlock is sent on the driver's own path only when BombaBloqueada returns
                    // true, and its result is not checked.
                    if (bicos.BombaBloqueada(m, p, n)) {
                        Log("CMD_DESTRAVA_BOMBA_ENVIADO          - JEX_BO_BI " + Num(w));
                        jex::Frame cmd = {};
                        const size_t tam = jex::MontaFrameDestravaBomba(cmd, m, p, n);
                        (void)EnviaComandoProprio(cmd, tam);
                    }
                    break;
                case 12:
                    bicos.BombaPronta(m, p, n);
                    break;
                case 13: {
                    // Only the price that the module confirmed is cached.
                    if (const auto ppl = precos.Confirma(m, p, n)) {
                        SalvaDadosBicoIni(m, p, n, 0, static_cast<uint32_t>(*ppl), 0);
                    }
                    bicos.StatusMudou(m, p);
                    break;
                }
                case -1:
                    bicos.StatusMudou(m, p);
                    break;
                default:
                    break;
            }
            // The cache value is saved after the switch, so a code-13 answer may save both a
            // confirmed price and a cache value.
            if (s.cache != 0) SalvaDadosBicoIni(m, p, n, 0, 0, s.cache);
            return true;
        }

        case jex::RESP_OBTEM_VOL:
        case jex::RESP_OBTEM_TOT:
        case jex::RESP_OBTEM_PPL:
        case jex::RESP_INFO_VALOR_ABAST: {
            // The entry is used without a check, so each of these four codes needs one in ValorDe.
            const ValorBico* v = ValorDe(codigo);
            if (!com_bo_bi) {
                Log(v->sem_endereco);
                return false;
            }
            if (r.Byte(resp::kMarcaDado.pos) != v->marca) {
                Log(v->sem_marca + Num(w));
                return false;
            }
            const long valor = r.Valor(v->campo);
            if (ValorRecusado(valor, w, rx)) return false;
            // The value is narrowed to 32 bits both for lParam and for the log.
            host.EnviaEvento(v->evento, w, static_cast<int32_t>(valor));
            Log(v->texto + Num(w) + " LPARAM " + Num(static_cast<int32_t>(valor)) + " - RX " + rx);
            // Of these four values, only the totalizer goes to the cache, and only in the Vormic
            // build.
            if (perfil.usb && codigo == jex::RESP_OBTEM_TOT) {
                SalvaDadosBicoIni(m, p, n, static_cast<uint32_t>(valor), 0, 0);
            }
            return true;
        }

        // The answer is not analysed, but it returns true, so it counts as accepted.
        case jex::RESP_CMD_TIPO_BO:
            Log("AnalisaRxJex - NAO_IMPLEMENTADO - RESP_CMD_TIPO_BO");
            return true;

        case jex::RESP_CMD_OBTEM_CONFIG_JEX: {
            if (r.Byte(resp::kMarcaConfig.pos) != jex::MARCA_CONFIG) {
                Log("AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX_BO_BI - " + Num(w) + " - RX " +
                    rx);
                return false;
            }
            // The configuration is read as hex and goes to the host under the module-wide address.
            const long config_jex = r.Hex(resp::kConfig);
            if (NumeroRecusado(config_jex, w, rx)) return false;
            host.EnviaEvento(MM_JEX_EVENTO_CONFIG, wm, static_cast<int32_t>(config_jex));
            Log("AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX " + Num(m) +
                " - NUM_BO: " + std::string(r.TextoParcial(resp::kNumBo)) +
                " - MODO_OP: " + std::string(r.TextoParcial(resp::kModoOp)) +
                " - TIPO_BO: " + std::string(r.TextoParcial(resp::kTipoBo)) + " - RX " + rx);
            return true;
        }

        case jex::RESP_CMD_OBTEM_NUM_ABAST_OFF: {
            if (r.Byte(resp::kMarcaNum.pos) != jex::MARCA_NUM) {
                Log("AnalisaRxJex - RESP_CMD_OBTEM_NUM_ABAST_OFF - " + Num(0) + " - RX " + rx);
                return false;
            }
            const long conta = r.Numero(resp::kNumAbastOff);
            if (NumeroRecusado(conta, w, rx)) return false;
            // The Vormic build suspends polling and pauses before it sends the count; the
            // simulator build sends it at once.
            if (perfil.usb) {
                host.SuspendePolling();
                PausaAnalise();
            }
            host.EnviaEvento(MM_JEX_EVENTO_NUM_ABAST_OFF, wm, static_cast<int32_t>(conta));
            Log(perfil.Texto("MM_JEX_EVENTO_NUM_ABAST_OFF         JEX_BO_BI ",
                             "MM_JEX_EVENTO_BOMBA_NUM_ABAST_OFF   JEX_BO_BI ") +
                Num(wm) + " LPARAM " + Num(conta));
            return true;
        }

        case jex::RESP_ABAST_BO:
        case jex::RESP_ABAST_FLASH:
            // Both record answers share one analysis, which decides between true and false.
            return MsgAbastecimentoJex(r, rx, m, codigo);

        case jex::RESP_INFO_EVENTO: {
            if (!com_bo_bi) {
                Log("AnalisaRxJex - ERRO_MSG_INFO_EVENTO");
                return false;
            }
            if (r.Byte(resp::kMarcaDado.pos) != jex::MARCA_STATUS) {
                if (!perfil.usb) Log("AnalisaRxJex - ERRO_RRESP_INFO_EVENTO: " + rx);
                return false;
            }
            const long evento = r.Numero(resp::kEvento);
            if (NumeroRecusado(evento, w, rx)) return false;
            host.EnviaEvento(JEX_INFORMOU_EVENTO, w, static_cast<int32_t>(evento));
            // An event answer ends any loop adjustment pending for the module.
            if (link->AJUSTE_LOOP(m)) link->LimpaAjusteLoop(m);
            Log(perfil.Texto("*** JEX_INFORMOU_EVENTO             JEX_BO_BI ",
                             "***JEX_INFORMOU_EVENTO              JEX_BO_BI ") +
                Num(w) + " EVENTO 0" + Num(evento) + " = " +
                perfil.jex.NomeEventoJex(static_cast<uint8_t>(evento)) + " RX " + rx);
            if (perfil.usb) bicos.EventoInformado(m, p, n);
            return true;
        }

        case jex::RESP_ERRO_CRC_TAB: {
            // The raw module character is logged, not its number.
            const std::string end(1, static_cast<char>(r.Byte(resp::kModulo.pos)));
            if (r.Byte(resp::kMarcaCrc.pos) != jex::MARCA_CRC) {
                Log("AnalisaRxJex - ERRO_OBTEM_ERRO_CRC_TAB - JEX " + end);
                return false;
            }
            // Vormic reports one error in four and reads its CRC again; the simulator build
            // reports each.
            if (!perfil.usb || (analise.CONTA_ERRO_CRC() & 3) == 0) {
                const long crc = r.Hex(resp::kCrcTab);
                if (NumeroRecusado(crc, w, rx)) return false;
                host.EnviaEvento(MM_JEX_EVENTO_ERRO_CRC_TAB, wm, static_cast<int32_t>(crc));
                Log(perfil.Texto("MM_JEX_EVENTO_ERRO_CRC_TAB          JEX ",
                                 "MM_JEX_EVENTO_ERRO_CRC_TAB       JEX ") +
                    end + " LPARAM " + Num(crc) + " - RX " + rx);
                if (perfil.usb) config.RelerCrc();
            }
            if (perfil.usb) analise.ContaErroCrc();
            return true;
        }

        case jex::RESP_ACK_NAK: {
            // A NAK is only logged. The ACK wait stays open, so the polling-answer path above
            // resends or gives up.
            if (r.Byte(resp::kAckNak.pos) == jex::NAK) {
                Log(perfil.Texto("*** JEX_INFORMOU_NAK\t             JEX_BO_BI ",
                                 "***JEX_INFORMOU_NAK\t         JEX_BO_BI ") +
                    Num(wm) + " RX " + rx);
                return true;
            }
            ConcluiAck(m);
            return true;
        }

        case jex::RESP_ESPECIAL: {
            // The simulator build knows no special answer.
            if (!perfil.usb) {
                Log("blAnalisaRxJex - ***MSG_INDEFINIDA:" + rx);
                return true;
            }
            if (r.Byte(resp::kMarcaEspecial.pos) != jex::MARCA_ESPECIAL) {
                Log("AnalisaRxJex - JEX_INFO_VAL_LOOP_CORRENTE   - JEX_BO_BI " + Num(w));
                return false;
            }
            // A negative return is not refused. It goes to the host as read.
            const long retorno = r.Numero(resp::kEspecial);
            const std::string prefixo = " JEX_BO_BI " + Num(wm) + " LPARAM ";
            // The four events go out in a fixed order: code 1, the return, then 0 twice. Each one
            // is preceded by a polling suspension and a pause.
            host.SuspendePolling();
            PausaAnalise();
            host.EnviaEvento(MM_EVENTO_CODIGO_ESPECIAL, wm, 1);
            Log("MM_EVENTO_CODIGO_ESPECIAL          " + prefixo + Num(1));
            host.SuspendePolling();
            PausaAnalise();
            host.EnviaEvento(MM_EVENTO_RETORNO_ESPECIAL_1, wm, static_cast<int32_t>(retorno));
            Log("MM_EVENTO_RETORNO_ESPECIAL_1       " + prefixo + Num(retorno) + " - RX " + rx);
            host.SuspendePolling();
            PausaAnalise();
            host.EnviaEvento(MM_EVENTO_RETORNO_ESPECIAL_2, wm, 0);
            Log("MM_EVENTO_RETORNO_ESPECIAL_2       " + prefixo + Num(0) + " - RX " + Num(0));
            host.SuspendePolling();
            PausaAnalise();
            host.EnviaEvento(MM_EVENTO_RETORNO_ESPECIAL, wm, 0);
            Log("MM_EVENTO_RETORNO_ESPECIAL         " + prefixo + Num(0) + " - RX " + Num(0));
            return true;
        }

        default:
            // Unknown codes are logged and accepted. Only the simulator build's line includes the
            // frame.
            Log(perfil.usb ? std::string("blAnalisaRxJex - *** MSG_INDEFINIDA!")
                           : "blAnalisaRxJex - ***MSG_INDEFINIDA:" + rx);
            return true;
    }
}

}  // namespace vormic
