// The answers of the modules turned into the host's window messages, on ThreadMain.
#include <string>

#include "analysis_helpers.h"
#include "answer_address.h"
#include "answer_tables.h"
#include "driver_sim.h"

namespace vormicsim {

using namespace analise;

namespace {

// One answer as read: module, code, and the packed address when it carries one.
struct Resposta {
    // The reader over the frame. The fields below are all filled from the same frame when
    // AnalisaRxJex builds the Resposta.
    jex::LeitorResposta l;
    // Module number, already checked against the tables, so it can index VERSAO_LOGADA.
    int m;
    int codigo;
    bool tem_bobi;  // 0xF7 at 5 with a sound pump and nozzle
    // The packed pump and nozzle address, sent as wParam by the events that have one. Module-level
    // events send m * 100 instead, e.g. module 3 gives 300.
    uint32_t w;
    std::string rx;  // " - RX " + the frame
    std::string Frame() const { return std::string(l.TextoFrame()); }
};

// The line of a field that is there but holds no number.
std::string ValorInvalido(const Resposta& r) {
    return "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI " + qev::Num(r.w) + r.rx;
}

// Checks run in order, each logging its own refusal and returning false: a sound address, then the
// marker byte named by the ValorBico entry, then a field that holds a number. Only after all three
// is the event posted with the address and the value.
bool AnalisaValor(Driver& d, const Resposta& r, const vormic::ValorBico& v) {
    if (!r.tem_bobi) {
        d.Log(v.sem_endereco);
        return false;
    }
    if (r.l.Byte(jex::resp::kMarcaDado.pos) != v.marca) {
        d.Log(v.sem_marca + qev::Num(r.w));
        return false;
    }
    // A negative result is how Numero reports a field without a number.
    const long valor = r.l.Numero(v.campo);
    if (valor < 0) {
        d.Log(ValorInvalido(r));
        return false;
    }
    d.EnviaEvento(v.evento, r.w, static_cast<int32_t>(valor));
    d.Log(v.texto + qev::Num(r.w) + " LPARAM " + qev::Num(valor) + r.rx);
    return true;
}

// Same order of checks as AnalisaValor. The status number picks both the event and its text from
// the VormicSim table, and the event carries 0 as lParam.
bool AnalisaStatus(Driver& d, const Resposta& r) {
    if (!r.tem_bobi) {
        d.Log("AnalisaRxJex - ERRO_MSG_STATUS_BO");
        return false;
    }
    if (r.l.Byte(jex::resp::kMarcaDado.pos) != jex::MARCA_STATUS) {
        d.Log("AnalisaRxJex - ERRO_RESP_STATUS_BO: " + r.Frame());
        return false;
    }
    const long status = r.l.Numero(jex::resp::kStatus);
    if (status < 0) {
        d.Log(ValorInvalido(r));
        return false;
    }
    const vormic::StatusBomba& s = vormic::StatusDe(vormic::Variante::VormicSim, status);
    d.EnviaEvento(s.evento, r.w, 0);
    d.Log(s.texto + qev::Num(r.w) + r.rx);
    return true;
}

// There is no pump and nozzle check, since the configuration is per module. The value is read as
// hex, and the log shows the raw characters of three fields, one byte each.
bool AnalisaConfig(Driver& d, const Resposta& r) {
    if (r.l.Byte(jex::resp::kMarcaConfig.pos) != jex::MARCA_CONFIG) {
        d.Log("AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX_BO_BI - " + qev::Num(r.w) + r.rx);
        return false;
    }
    const long valor = r.l.Hex(jex::resp::kConfig);
    if (valor < 0) {
        d.Log(ValorInvalido(r));
        return false;
    }
    d.EnviaEvento(MM_JEX_EVENTO_CONFIG, static_cast<uint32_t>(r.m * 100),
                  static_cast<int32_t>(valor));
    auto c = [&](jex::Campo campo) {
        return std::string(1, static_cast<char>(r.l.Byte(campo.pos)));
    };
    d.Log("AnalisaRxJex - RESP_CMD_OBTEM_CONFIG_JEX - JEX " + qev::Num(r.m) +
          " - NUM_BO: " + c(jex::resp::kNumBo) + " - MODO_OP: " + c(jex::resp::kModoOp) +
          " - TIPO_BO: " + c(jex::resp::kTipoBo) + r.rx);
    return true;
}

// Per module like AnalisaConfig, but the count is read as a decimal number.
bool AnalisaNumAbastOff(Driver& d, const Resposta& r) {
    if (r.l.Byte(jex::resp::kMarcaNum.pos) != jex::MARCA_NUM) {
        d.Log("AnalisaRxJex - RESP_CMD_OBTEM_NUM_ABAST_OFF - 0" + r.rx);
        return false;
    }
    const long num = r.l.Numero(jex::resp::kNumAbastOff);
    if (num < 0) {
        d.Log(ValorInvalido(r));
        return false;
    }
    d.EnviaEvento(MM_JEX_EVENTO_NUM_ABAST_OFF, static_cast<uint32_t>(r.m * 100),
                  static_cast<int32_t>(num));
    d.Log("MM_JEX_EVENTO_BOMBA_NUM_ABAST_OFF   JEX_BO_BI " + qev::Num(r.m * 100) + " LPARAM " +
          qev::Num(num));
    return true;
}

// Uses the status marker, not a separate event marker, before reading the event code. The code is
// cast to uint8_t only to look up its name.
bool AnalisaEvento(Driver& d, const Resposta& r) {
    if (!r.tem_bobi) {
        d.Log("AnalisaRxJex - ERRO_MSG_INFO_EVENTO");
        return false;
    }
    if (r.l.Byte(jex::resp::kMarcaDado.pos) != jex::MARCA_STATUS) {
        d.Log("AnalisaRxJex - ERRO_RRESP_INFO_EVENTO: " + r.Frame());
        return false;
    }
    const long codigo = r.l.Numero(jex::resp::kEvento);
    if (codigo < 0) {
        d.Log(ValorInvalido(r));
        return false;
    }
    d.EnviaEvento(JEX_INFORMOU_EVENTO, r.w, static_cast<int32_t>(codigo));
    d.Log("***JEX_INFORMOU_EVENTO              JEX_BO_BI " + qev::Num(r.w) + " EVENTO 0" +
          qev::Num(codigo) + " = " + jex::kVormicSim.NomeEventoJex(static_cast<uint8_t>(codigo)) +
          " RX " + r.Frame());
    return true;
}

bool AnalisaErroCrcTab(Driver& d, const Resposta& r) {
    // The log names the module by its raw character in the frame rather than by r.m.
    const std::string jex(1, static_cast<char>(r.l.Byte(jex::resp::kModulo.pos)));
    if (r.l.Byte(jex::resp::kMarcaCrc.pos) != jex::MARCA_CRC) {
        d.Log("AnalisaRxJex - ERRO_OBTEM_ERRO_CRC_TAB - JEX " + jex);
        return false;
    }
    const long valor = r.l.Hex(jex::resp::kCrcTab);
    if (valor < 0) {
        d.Log(ValorInvalido(r));
        return false;
    }
    d.EnviaEvento(MM_JEX_EVENTO_ERRO_CRC_TAB, static_cast<uint32_t>(r.m * 100),
                  static_cast<int32_t>(valor));
    d.Log("MM_JEX_EVENTO_ERRO_CRC_TAB       JEX " + jex + " LPARAM " + qev::Num(valor) + r.rx);
    return true;
}

// The acknowledgement awaited came: whatever awaited it is done.
void ConcluiAck(Driver& d, int m) {
    // lParam 6 marks the ACK as taken, while AnalisaPolling sends 7 when the wait is given up.
    d.espera_ack.AckRecebido();
    d.EnviaEvento(MM_RESPONDEU_ACK, static_cast<uint32_t>(m * 100), 6);
    d.Log("MM_RESPONDEU_ACK\t\t\t JEX_BO_BI " + qev::Num(m * 100));
}

// A NAK is only logged and leaves the ACK wait as it is. Both branches count as handled.
bool AnalisaAckNak(Driver& d, const Resposta& r) {
    if (r.l.Byte(jex::resp::kAckNak.pos) == jex::NAK) {
        d.Log("***JEX_INFORMOU_NAK\t         JEX_BO_BI " + qev::Num(r.m * 100) + " RX " +
              r.Frame());
        return true;
    }
    ConcluiAck(d, r.m);
    return true;
}

bool AnalisaPolling(Driver& d, const Resposta& r) {
    EstadoAnalise& a = d.analise;
    // While an ACK is awaited, a poll from a module is taken to mean the ACK was not received.
    if (d.espera_ack.AGUARDA_ACK()) {
        // The module polls on without having taken the ACK: send it again, up to five times.
        if (d.espera_ack.PodeReenviar()) {
            d.EnviaAckNak(r.m, jex::ACK);
            const uint8_t tentativa = d.espera_ack.AckReenviado();
            d.Log("***TENTATIVA_ESPERA_ACK - JEX: " + qev::Num(r.m) +
                  " NUM_TENT: " + qev::Num(tentativa));
        } else {
            // The event with 7 is posted only when Desiste returns true; otherwise only the log
            // line is written.
            if (d.espera_ack.Desiste()) {
                d.EnviaEvento(MM_RESPONDEU_ACK, static_cast<uint32_t>(r.m * 100), 7);
            }
            d.Log("***ERRO_MAX_TENTATIVA_ESPERA_ACK - JEX: " + qev::Num(r.m) + " NUM_MAX: 4");
        }
        return true;
    }
    if (r.l.Byte(jex::resp::kMarcaVersao.pos) != jex::MARCA_VERSAO) {
        d.Log("AnalisaRxJex - ERRO_MSG_RESP_POLLING");
        return true;
    }
    // Each module's version is logged once. VERSAO_LOGADA stays set, so later polls from that
    // module return here.
    if (a.VERSAO_LOGADA[r.m]) return true;
    a.VERSAO_LOGADA[r.m] = true;
    std::string versao;
    // The version characters are joined with dots: with a width of 3, the bytes '3', '1', '0' give
    // "3.1.0".
    for (size_t i = 0; i < jex::resp::kVersao.largura; ++i) {
        if (i > 0) versao += '.';
        versao += static_cast<char>(r.l.Byte(jex::resp::kVersao.pos + i));
    }
    d.Log("JEX_VORMIC " + qev::Num(r.m) + " - VERSAO " + versao);
    d.Log("VORMIC VERSAO 3.1.0.1");
    return true;
}

}  // namespace

// Refusals log and return false: a missing answer marker, a bad module, or an out-of-table address
// for a code that carries one. Every other answer, unknown codes included, returns its handler's
// result or true. A null frame is given size 0 before the reader sees it.
bool Driver::AnalisaRxJex(const uint8_t* frame, size_t size) {
    if (frame == nullptr) size = 0;
    const jex::LeitorResposta l(frame, size, jex::kVormicSim);
    const std::string texto(l.TextoFrame());
    if (l.Byte(jex::resp::kMarcaResp.pos) != jex::MARCA_RESP) {
        Log("blAnalisaRxJex - ***MSG_FORA_DE_PADRAO:" + texto);
        return false;
    }
    // Module, pump and nozzle index the tables: an answer outside them is malformed.
    const vormic::EnderecoResposta e(frame, size);
    if (!e.modulo_ok) {
        Log(EnderecoInvalido(texto));
        return false;
    }
    // tem_bobi comes from bo_bi_ok and w from the table lookup, before the per-code check below.
    const Resposta r{l, e.m, l.Codigo(), e.bo_bi_ok, e.JexBoBiNaTabela(), " - RX " + texto};
    // Only codes that carry a pump and nozzle are refused for an out-of-table address. The others
    // pass with the module check alone.
    if (vormic::RespostaComBoBi(r.codigo) && e.BoBiForaDaTabela()) {
        Log(EnderecoInvalido(texto));
        return false;
    }
    switch (r.codigo) {
        case jex::RESP_POLLING:
            return AnalisaPolling(*this, r);
        case jex::RESP_STATUS_BO:
            return AnalisaStatus(*this, r);
        case jex::RESP_OBTEM_VOL:
        case jex::RESP_OBTEM_TOT:
        case jex::RESP_OBTEM_PPL:
        case jex::RESP_INFO_VALOR_ABAST:
            // ValorDe supplies the marker, field, event and texts for each of these four codes.
            return AnalisaValor(*this, r, *vormic::ValorDe(r.codigo));
        case jex::RESP_CMD_TIPO_BO:
            Log("AnalisaRxJex - NAO_IMPLEMENTADO - RESP_CMD_TIPO_BO");
            return true;
        case jex::RESP_CMD_OBTEM_CONFIG_JEX:
            return AnalisaConfig(*this, r);
        case jex::RESP_CMD_OBTEM_NUM_ABAST_OFF:
            return AnalisaNumAbastOff(*this, r);
        case jex::RESP_ABAST_BO:
        case jex::RESP_ABAST_FLASH:
            // Fuelling answers get the raw frame and module rather than the Resposta.
            return AnalisaAbastecimento(*this, frame, size, r.m);
        case jex::RESP_INFO_EVENTO:
            return AnalisaEvento(*this, r);
        case jex::RESP_ERRO_CRC_TAB:
            return AnalisaErroCrcTab(*this, r);
        case jex::RESP_ACK_NAK:
            return AnalisaAckNak(*this, r);
        default:
            break;
    }
    Log("blAnalisaRxJex - ***MSG_INDEFINIDA:" + texto);
    return true;
}

// The frame is built in analise.buf_ack. With no link, the send counts as failed and only the
// error line is logged. PARAM shows the byte as two characters, high nibble first: 0x15 gives
// NumParaCarac(1) then NumParaCarac(5).
void Driver::EnviaAckNak(int modulo, uint8_t byte) {
    jex::Frame& f = analise.buf_ack;
    const size_t size = jex::MontaFrameAckNak(f, modulo, byte);
    const bool ok = link != nullptr && link->blMensagemTxJex(f, size);
    const std::string param{static_cast<char>(jex::NumParaCarac(byte >> 4)),
                            static_cast<char>(jex::NumParaCarac(byte & 0x0F))};
    Log((ok ? "EnviaAckNakJex - ENVIOU_ACK_NAK_JEX: "
            : "EnviaAckNak - ***ERRO_ENVIOU_ACK_NAK_JEX: ") +
        qev::Num(modulo) + " PARAM: " + param);
}

// Called for an ACK the link read while waiting. Only the module is checked, and then the wait
// ends as in AnalisaAckNak.
void Driver::AckLidoNaEspera(const uint8_t* frame, size_t size) {
    const vormic::EnderecoResposta e(frame, size);
    if (!e.modulo_ok) {
        Log(EnderecoInvalido(jex::LeitorResposta(frame, size, jex::kVormicSim).TextoFrame()));
        return;
    }
    ConcluiAck(*this, e.m);
}

}  // namespace vormicsim
