// Fuelling records (answers 09 and 13): the record taken apart, the totals check of answer 09,
// the fifteen events and the acknowledgement. Vormic puts the decimals into the values, tries
// the volume again on a failed check, keeps the totals in its cache and tells records from the
// flash memory apart; the simulator build sends the values as received.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "driver.h"
#include "record_messages.h"
#include "totals.h"

namespace vormic {

namespace {

using qev::Num;
namespace campo = jex::resp::abast;

// The number of decimals goes into a value's last digit when that digit is 0.
uint32_t ComDecimais(uint32_t v, uint32_t casas) {
    return v % 10 == 0 ? v + casas : v;
}

// The volume of an amount record at price `preco` (its decimals digit included), in 32-bit
// floating point as the module's own firmware counts; false when the price leaves no divisor
// or the result does not fit.
bool VolumeDoValor(uint32_t valor, uint32_t preco, uint32_t& volume) {
    const uint32_t p_int = preco / 10;
    if (p_int == 0) return false;
    const float v = static_cast<float>(valor);
    const float p = static_cast<float>(p_int);
    const float razao = v / p;
    const float escala = razao * 10000.0f;
    float q = std::floor(escala);
    uint32_t casas = 3;
    if (!(q < 1000000.0f)) {
        const float decimo = q * 0.1f;
        q = std::trunc(decimo);
        casas = 2;
    }
    const float dez = q * 10.0f;
    const float r = std::trunc(dez);
    if (!(r >= 0.0f && r < 4294967040.0f)) return false;
    volume = static_cast<uint32_t>(r) + casas;
    return true;
}

// A six-character field as the checks below read it: its bytes, zeros past the frame's end.
std::array<uint8_t, 6> Seis(const jex::LeitorResposta& r, jex::Campo c) {
    std::array<uint8_t, 6> t = {};
    const std::string_view parte = r.TextoParcial(c);
    std::copy_n(parte.begin(), std::min(parte.size(), t.size()), t.begin());
    return t;
}

bool Digito(uint8_t c) {
    return c >= '0' && c <= '9';
}

// hhmmss that a clock can show.
bool HoraValida(const uint8_t* h) {
    if (h[0] < '0' || h[0] > '2' || !Digito(h[1])) return false;
    if (h[0] == '2' && h[1] > '3') return false;
    if (h[2] < '0' || h[2] > '5' || !Digito(h[3])) return false;
    if (h[4] < '0' || h[4] > '5' || !Digito(h[5])) return false;
    return true;
}

// ddmmyy of a calendar (day 00 and month 00 let through).
bool DataValida(const uint8_t* d) {
    if (!Digito(d[4]) || !Digito(d[5]) || !Digito(d[3]) || !Digito(d[1])) return false;
    if (d[2] != '0' && d[2] != '1') return false;
    if (d[2] == '1' && d[3] > '2') return false;
    if (d[0] < '0' || d[0] > '3') return false;
    if (d[0] == '3' && d[1] > '1') return false;
    const int dia = (d[0] - '0') * 10 + (d[1] - '0');
    const int mes = (d[2] - '0') * 10 + (d[3] - '0');
    const int ano = (d[4] - '0') * 10 + (d[5] - '0');
    if (dia == 31 &&
        !(mes == 1 || mes == 3 || mes == 5 || mes == 7 || mes == 8 || mes == 10 || mes == 12))
        return false;
    if (mes == 2 && (dia == 30 || dia == 31)) return false;
    if (mes == 2 && dia == 29 && ano % 4 != 0) return false;
    return true;
}

// The record's day after the PC's day (years 00-99 taken as 2000-2099).
bool DataFutura(const uint8_t* d, const plat::LocalTime& agora) {
    const int dia = (d[0] - '0') * 10 + (d[1] - '0');
    const int mes = (d[2] - '0') * 10 + (d[3] - '0');
    const int ano = 2000 + (d[4] - '0') * 10 + (d[5] - '0');
    const long registro = ano * 10000L + mes * 100L + dia;
    const long hoje = agora.year * 10000L + agora.month * 100L + agora.day;
    return registro > hoje;
}

}  // namespace

bool Driver::blConfereTotaisAbast(int m, int p, int n, uint32_t& volume, uint32_t& total_ini,
                                  uint32_t total_fin) {
    RegrasTotais regras = perfil.totais;
    regras.cache = [&](uint32_t fim, uint32_t vt, uint32_t& arquivo) {
        return ConfereTotalBicoIni(m, p, n, fim, vt, arquivo);
    };
    return ConfereTotaisAbast(
        regras, [this](const std::string& l) { Log(l); },
        static_cast<uint32_t>(m * 100 + p * 10 + n), analise.TOT_ANTERIOR(m, p, n), volume,
        total_ini, total_fin);
}

bool Driver::CampoAbast(const jex::LeitorResposta& r, jex::Campo marca_pos, uint8_t marca,
                        jex::Campo campo_valor, const char* nome, uint32_t w, const std::string& rx,
                        long& valor) {
    valor = r.Valor(campo_valor);
    if (r.Byte(marca_pos.pos) == marca && valor >= 0) return true;
    Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - " + std::string(nome) + " - JEX_BO_BI " + Num(w) +
        " - RX " + rx);
    return false;
}

bool Driver::LeCamposAbast(const jex::LeitorResposta& r, const std::string& rx, int m,
                           CamposAbast& c) {
    c.num = r.Numero(campo::kNumAbast);
    if (r.Byte(campo::kMarcaNum.pos) != jex::MARCA_NUM || (!perfil.usb && c.num < 0)) {
        Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - NUM_ABAST - " + Num(0) + " - RX " + rx);
        return false;
    }
    if (r.Byte(campo::kMarcaBoBi.pos) != jex::MARCA_BO_BI) {
        Log("AnalisaRxJex - ERRO_MSG_ABAST_BO END_BO_BI - JEX_BO_BI " + Num(0) + " - RX " + rx);
        return false;
    }
    // Pump and nozzle index the tables.
    const uint8_t cb = r.Byte(campo::kBomba.pos);
    const uint8_t cn = r.Byte(campo::kBico.pos);
    if (!jex::DigitoBoBiValido(cb) || !jex::DigitoBoBiValido(cn)) {
        Log(LinhaBoBiInvalido(m, rx));
        return false;
    }
    c.p = cb - '0';
    c.n = cn - '0';
    c.w = static_cast<uint32_t>(m * 100 + c.p * 10 + c.n);
    // The simulator build checks the volume before the totals; Vormic once it knows how to
    // read it.
    if (!perfil.usb && !CampoAbast(r, campo::kMarcaVol, jex::MARCA_VOL, campo::kVolume, "VOL", c.w,
                                   rx, c.volume)) {
        return false;
    }
    return CampoAbast(r, campo::kMarcaTotIni, jex::MARCA_TOT, campo::kTotIni, "TOT_INI_VOL", c.w,
                      rx, c.ini) &&
           CampoAbast(r, campo::kMarcaTotFin, jex::MARCA_TOT, campo::kTotFin, "TOT_VOL", c.w, rx,
                      c.fim) &&
           CampoAbast(r, campo::kMarcaPpl, jex::MARCA_PPL, campo::kPreco, "PPL", c.w, rx, c.preco);
}

bool Driver::MsgAbastecimentoJex(const jex::LeitorResposta& r, std::string_view rx_view, int m,
                                 int codigo) {
    const std::string rx(rx_view);
    CamposAbast c;
    if (!LeCamposAbast(r, rx, m, c)) return false;
    if (!perfil.usb) return AbastecimentoSim(r, rx, m, c);

    const bool online = codigo == jex::RESP_ABAST_BO;  // else answer 13, from the flash
    const long num_abast = c.num;
    const int p = c.p;
    const int n = c.n;
    const uint32_t w = c.w;
    uint32_t total_ini = static_cast<uint32_t>(c.ini);
    const uint32_t total_fin = static_cast<uint32_t>(c.fim);
    const uint32_t preco = static_cast<uint32_t>(c.preco);
    const uint8_t flag = r.Byte(campo::kFlagAbast.pos);
    const bool por_valor = r.Byte(campo::kTipoMsg.pos) == '1';

    const auto sem_cache = [&] { bicos.RegistroSemCache(m, p, n); };

    if (online) {
        // The price against the one the file keeps (logged only: the record's own is used).
        if (bicos.Bico(m, p, n).PPL_INFORMADO == 1) {
            if (const auto arquivo = ObtemDadosBicoIni(m, p, n, 0)) {
                if (*arquivo != static_cast<int32_t>(preco)) {
                    Log("DIFERENCA_ENTRE_PPL_JEX_E_ARQ_INI: " + Num(*arquivo));
                }
            } else {
                Log("NAO_FOI_POSSIVEL_FILTRAR_PRECO_VALOR_DA_JEX_MANTIDO");
            }
        } else {
            bicos.PrecoInformado(m, p, n);
        }
        // A record the module could not confirm is acknowledged at once; the same one again
        // is not reported twice.
        if (flag >= '2') {
            Log("*** FALHA_CONF_ABAST_JEX            JEX_BO_BI " + Num(w) + " - RX " + rx);
            EnviaAckNak(m, jex::ACK);
            sem_cache();
            const EstadoAnalise::UltimoAbast este{w, total_ini, total_fin};
            if (analise.ULTIMO_ABAST() == este) {
                Log("*** ABASTECIMENTO_REPETIDO_REP_DLL JEX_BO_BI " + Num(w));
                return false;
            }
            analise.DefineUltimoAbast(este);
        }
    }

    long lido = 0;
    if (!CampoAbast(r, campo::kMarcaVol, jex::MARCA_VOL, campo::kVolume, "VOL", w, rx, lido)) {
        return false;
    }
    const uint32_t campo_volume = static_cast<uint32_t>(lido);
    uint32_t volume = campo_volume;
    if (por_valor) {
        const uint32_t valor = static_cast<uint32_t>(r.Valor(campo::kValor));
        if (!VolumeDoValor(valor, preco, volume)) {
            // No price to divide by: the field is taken as a volume, as the retry would.
            Log("*** PRECO_INVALIDO_VALOR_LIDO_COMO_VOLUME JEX_BO_BI " + Num(w) + " LPARAM " +
                Num(preco));
            volume = campo_volume;
        }
    }

    if (online) {
        if (analise.TOT_ANTERIOR(m, p, n) == 0) {
            analise.DefineTotAnterior(m, p, n, LeTotalBicoIni(m, p, n));
        }
        bool ok = blConfereTotaisAbast(m, p, n, volume, total_ini, total_fin);
        if (!ok && por_valor) {
            Log("*** VERIFICA_SE_BOMBA_INFORMOU_VOLUME_NO_LUGAR_DE_VALOR");
            volume = campo_volume;
            ok = blConfereTotaisAbast(m, p, n, volume, total_ini, total_fin);
        }
        if (!ok) {
            Log("*** ALTERA_NUMERO_DE_CASAS_DECIMAIS_PARA_NOVA_CONFERENCIA");
            volume = volume / 10 * 10 + 3;
            ok = blConfereTotaisAbast(m, p, n, volume, total_ini, total_fin);
        }
        if (!ok) {
            Log("*** FALHA_CONF_ABAST                JEX_BO_BI " + Num(w) + " - RX " + rx);
            EnviaAckNak(m, jex::ACK);
            sem_cache();
            return false;
        }
    }

    // The messages, the decimals put into the last place; a record from the line gets the PC's
    // time and date where its own cannot be used.
    const uint32_t casas = online ? 3 : 2;
    const uint32_t ini_env = ComDecimais(total_ini, 2);
    const uint32_t fin_env = ComDecimais(total_fin, 2);
    const uint32_t ppl_env = ComDecimais(preco, casas);
    const uint32_t vol_env = ComDecimais(volume, casas);
    const plat::LocalTime agora = P.clock->Now();
    const std::string ww = " JEX_BO_BI " + Num(w) + " LPARAM ";
    // The time and date as received, for their checks between the messages.
    const std::array<uint8_t, 6> hora_registro = Seis(r, campo::kHora);
    const std::array<uint8_t, 6> data_registro = Seis(r, campo::kData);

    ValoresAbast v;
    v.w = w;
    v.total_ini = ini_env;
    v.total_fin = fin_env;
    v.preco = ppl_env;
    v.volume = vol_env;
    v.hora = static_cast<uint32_t>(r.Numero(campo::kHora));
    v.data = static_cast<uint32_t>(r.Numero(campo::kData));
    for (int i = 0; i < 6; ++i) v.tags[i] = static_cast<uint32_t>(r.Hex(CampoTag(i)));
    v.texto_tags[0] = std::string(r.TextoParcial(campo::kTagFrent));
    v.texto_tags[1] = std::string(r.TextoParcial(campo::kTagClient));
    v.flag_abast = static_cast<uint32_t>(r.Numero(campo::kFlagAbast));
    v.carac_flag_abast = flag;
    v.tipo_msg = r.Byte(campo::kTipoMsg.pos);
    v.modo_op = r.Byte(campo::kModoOp.pos);
    v.conta_jex_on = r.Byte(campo::kContaJexOn.pos);
    v.num_abast = num_abast;
    v.ultima = online ? MM_EVENTO_BOMBA_ABASTECEU : MM_JEX_EVENTO_RETORNO_ABAST_FLASH;
    v.rx = rx;

    SaidaAbast saida;
    saida.evento = [&](uint32_t msg, uint32_t valor) {
        host.EnviaEvento(msg, w, static_cast<int32_t>(valor));
    };
    saida.log = [this](const std::string& l) { Log(l); };
    saida.pausa = [this] { PausaAnalise(); };
    saida.online = online;
    if (online) {
        saida.ajusta_hora = [&](uint32_t& hora) {
            if (hora == 0 || !HoraValida(hora_registro.data())) {
                hora =
                    static_cast<uint32_t>(agora.hour * 10000 + agora.minute * 100 + agora.second);
                Log("***AJUSTOU_HORA_COM_PC              " + ww + Num(hora));
            }
        };
        saida.ajusta_data = [&](uint32_t& data) {
            const uint32_t hoje =
                static_cast<uint32_t>(agora.day * 10000 + agora.month * 100 + agora.year % 100);
            if (data == 0) {
                data = hoje;
            } else if (!DataValida(data_registro.data()) ||
                       DataFutura(data_registro.data(), agora)) {
                data = hoje;
                Log("***AJUSTOU_DATA_COM_PC              " + ww + Num(data));
            }
        };
    }
    EnviaMensagensAbast(v, saida);

    // A command's acknowledgement awaited meanwhile stays awaited.
    espera_ack.ArmaMantendoComando(m);
    EnviaAckNak(m, jex::ACK);

    // Also while the driver closes: a record the module delivers again after the next open
    // is then known as the one already reported.
    if (online) {
        analise.DefineTotAnterior(m, p, n, fin_env);
        SalvaDadosBicoIni(m, p, n, fin_env, ppl_env, 0);
    }
    return true;
}

bool Driver::AbastecimentoSim(const jex::LeitorResposta& r, const std::string& rx, int m,
                              const CamposAbast& c) {
    const std::string ww = Num(c.w) + " - RX " + rx;
    // The rest of the record is read before anything goes to the host: a short or garbled
    // tail refuses the record instead of sending values that were never received.
    const long hora = r.Numero(campo::kHora);
    const long data = r.Numero(campo::kData);
    long tags[6];
    bool ok = hora >= 0 && data >= 0 && r.Tamanho() > campo::kContaJexOn.pos;
    for (int i = 0; i < 6; ++i) {
        tags[i] = r.Hex(CampoTag(i));
        ok = ok && tags[i] >= 0;
    }
    const long flag = r.Numero(campo::kFlagAbast);
    if (!ok || flag < 0) {
        Log("AnalisaRxJex - ERRO_MSG_ABAST_BO - CAMPOS - JEX_BO_BI " + ww);
        return false;
    }

    uint32_t ini = static_cast<uint32_t>(c.ini);
    const uint32_t fim = static_cast<uint32_t>(c.fim);
    if (!ConfereTotaisAbast(
            perfil.totais, [this](const std::string& l) { Log(l); }, c.w,
            analise.TOT_ANTERIOR(m, c.p, c.n), static_cast<uint32_t>(c.volume), ini, fim)) {
        Log("***FALHA_CONF_ABAST              JEX_BO_BI " + ww);
        // Acknowledged all the same, so that the module does not send it again.
        EnviaAckNak(m, jex::ACK);
        return false;
    }
    analise.DefineTotAnterior(m, c.p, c.n, fim);

    // Sent as received.
    ValoresAbast v;
    v.w = c.w;
    v.total_ini = ini;
    v.total_fin = fim;
    v.preco = static_cast<uint32_t>(c.preco);
    v.volume = static_cast<uint32_t>(c.volume);
    v.hora = static_cast<uint32_t>(hora);
    v.data = static_cast<uint32_t>(data);
    for (int i = 0; i < 6; ++i) v.tags[i] = static_cast<uint32_t>(tags[i]);
    v.flag_abast = static_cast<uint32_t>(flag);
    v.carac_flag_abast = r.Byte(campo::kFlagAbast.pos);
    v.tipo_msg = r.Byte(campo::kTipoMsg.pos);
    v.modo_op = r.Byte(campo::kModoOp.pos);
    v.conta_jex_on = r.Byte(campo::kContaJexOn.pos);
    v.num_abast = c.num;
    v.ultima = MM_EVENTO_BOMBA_ABASTECEU;  // a record 13 too: no flash records here
    v.rx = rx;
    SaidaAbast saida;
    saida.evento = [&](uint32_t msg, uint32_t valor) {
        host.EnviaEvento(msg, c.w, static_cast<int32_t>(valor));
    };
    saida.log = [this](const std::string& l) { Log(l); };
    saida.linhas_vormic = false;
    EnviaMensagensAbast(v, saida);

    // The module keeps the record until it is acknowledged: the ACK waits for its answer 12.
    espera_ack.ArmaMantendoComando(m);
    EnviaAckNak(m, jex::ACK);
    return true;
}

}  // namespace vormic
