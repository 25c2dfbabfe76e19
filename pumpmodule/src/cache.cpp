// The nozzle cache in the configuration file: each nozzle's last totaliser and price and each
// pump's last status message, in one section per module.
#include <string>

#include "common/ini_file.h"
#include "driver.h"
#include "export_rules.h"

namespace vormic {

using qev::Num;

namespace {

constexpr size_t kTamTexto = 10;  // the read buffer of a total or a price

std::string Secao(int m) {
    return "JEX" + Num(m);
}
std::string ChaveTotal(int p, int n) {
    return "Tot_Bo" + Num(p) + "_Bi" + Num(n);
}
std::string ChavePreco(int p, int n) {
    return "Ppl_Bo" + Num(p) + "_Bi" + Num(n);
}
std::string ChaveStatus(int p) {
    return "Est_Bo" + Num(p);
}
std::string TextoJexBoBi(int m, int p, int n) {
    return Num(JexBoBi(m, p, n));
}
// A text read: nothing, or a value beginning with '0', is nothing cached.
bool EmCache(const std::string& texto) {
    return !texto.empty() && texto[0] != '0';
}

struct StatusCache {
    uint32_t msg;
    const char* nome;
};
constexpr StatusCache kStatusCache[] = {
    {MM_EVENTO_BOMBA_PEDE_AUTORIZACAO, "MM_JEX_EVENTO_BOMBA_PEDE_AUTORIZACAO"},
    {MM_EVENTO_BOMBA_RESERVADA_PREPAGO, "MM_JEX_EVENTO_BOMBA_PROGRAMADA_PARA_ABAST"},
    {MM_EVENTO_BOMBA_ABASTECENDO, "MM_JEX_EVENTO_BOMBA_ABASTECENDO"},
    {MM_EVENTO_BOMBA_BLOQUEADA, "MM_JEX_EVENTO_BOMBA_BLOQUEADA"},
    {MM_EVENTO_BOMBA_DESBLOQUEADA, "MM_JEX_EVENTO_BOMBA_DESBLOQUEADA"},
    {MM_EVENTO_BOMBA_PRONTA, "MM_JEX_EVENTO_BOMBA_PRONTA"},
    {MM_EVENTO_BOMBA_AGUARDANDO_CARTAO, "MM_JEX_EVENTO_BOMBA_AGUARDANDO_CARTAO"},
};

const StatusCache* BuscaStatus(uint32_t msg) {
    for (const auto& s : kStatusCache) {
        if (s.msg == msg) return &s;
    }
    return nullptr;
}

}  // namespace

const char* NomeEventoStatusBomba(uint32_t msg) {
    const StatusCache* s = BuscaStatus(msg);
    return s ? s->nome : "MM_EVENTO_BOMBA_ERRO_INDEFINIDO";
}

void Driver::SalvaDadosBicoIni(int m, int p, int n, uint32_t total, uint32_t preco,
                               uint32_t status) {
    // No section or key is named after an address outside the tables. A pump's status key
    // names no nozzle: a status of nozzle 0 is kept too.
    if (!jex::ModuloValido(m) || !jex::BombaValida(p)) return;
    if (!jex::BicoValido(n)) {
        total = 0;
        preco = 0;
        if (status == 0) return;
    }
    qev::ArquivoIni ini(*P.files, config.ARQUIVO_INI());
    if (!ini.Existe()) {
        // Nothing may be answered from a cache that is not kept; a pending unlock and a price
        // change stay.
        bicos.CacheLimpo();
        Log("NAO_FOI_POSSIVEL_SALVAR_DADOS_EM " + ini.Caminho());
        return;
    }
    const std::string secao = Secao(m);
    if (total != 0) {
        const bool ok = ini.Escreve(secao, ChaveTotal(p, n), Num(total));
        bicos.TotalGravado(m, p, n, ok);
        if (!ok) Log("NAO_FOI_POSSIVEL_SALVAR_TOTALIZADOR_EM " + ini.Caminho());
    }
    if (preco != 0) {
        const bool ok = ini.Escreve(secao, ChavePreco(p, n), Num(preco));
        bicos.PrecoGravado(m, p, n, ok);
        if (!ok) Log("NAO_FOI_POSSIVEL_SALVAR_PRECO_EM " + ini.Caminho());
    }
    if (status != 0) {
        const bool ok = ini.Escreve(secao, ChaveStatus(p), Num(status));
        bicos.StatusGravado(m, p, ok);
        if (!ok) Log("NAO_FOI_POSSIVEL_SALVAR_STATUS_EM " + ini.Caminho());
    }
}

std::optional<int32_t> Driver::ObtemDadosBicoIni(int m, int p, int n, int tipo) {
    if (!jex::EnderecoValido(m, p, n)) return std::nullopt;
    qev::ArquivoIni ini(*P.files, config.ARQUIVO_INI());
    const std::string jex_bo_bi = TextoJexBoBi(m, p, n);
    const auto wparam = static_cast<uint32_t>(m * 100 + p * 10 + n);
    if (!ini.Existe()) {
        Log("*** NAO_FOI_POSSIVEL_OBTER_TOTALIZADOR  JEX_BO_BI " + jex_bo_bi +
            " EM: " + ini.Caminho());
        return std::nullopt;
    }
    const std::string secao = Secao(m);
    switch (tipo) {
        case 0: {
            const std::string texto = ini.LeTexto(secao, ChavePreco(p, n), "", kTamTexto);
            if (!EmCache(texto)) return std::nullopt;
            const int32_t preco = qev::ini::LeNumero(texto);
            // Already told: the caller compares the module's answer with it.
            if (bicos.Bico(m, p, n).PPL_INFORMADO == 1) return preco;
            host.EnviaEvento(MM_EVENTO_BOMBA_ENVIOU_PRECO, wparam, preco);
            Log("MM_EVENTO_BOMBA_ENVIOU_PRECO        JEX_BO_BI " + jex_bo_bi + " LPARAM " +
                Num(preco));
            bicos.PrecoInformado(m, p, n);
            return preco;
        }
        case 1: {
            const std::string texto = ini.LeTexto(secao, ChaveTotal(p, n), "", kTamTexto);
            if (!EmCache(texto)) return std::nullopt;
            const int32_t total = qev::ini::LeNumero(texto);
            host.EnviaEvento(MM_EVENTO_BOMBA_ENVIOU_TOTAL, wparam, total);
            Log("MM_EVENTO_BOMBA_ENVIOU_TOTAL        JEX_BO_BI " + jex_bo_bi + " LPARAM " +
                Num(total));
            return total;
        }
        case 2: {
            const int32_t valor = ini.LeInteiro(secao, ChaveStatus(p), 0);
            if (valor == 0) return std::nullopt;
            // Only a status message goes to the host: any other number from the file could
            // be any message of the host's window.
            const StatusCache* s = BuscaStatus(static_cast<uint32_t>(valor));
            if (!s) {
                Log("*** ObtemDadosBicoIni - STATUS_INVALIDO_EM_CACHE JEX_BO_BI " + jex_bo_bi +
                    " VALOR " + Num(valor));
                return std::nullopt;
            }
            host.EnviaEvento(s->msg, wparam, 0);
            Log(std::string(s->nome) + "              JEX_BO_BI " + jex_bo_bi + " LPARAM " +
                Num(valor));
            return valor;
        }
        default:
            return 0;
    }
}

bool Driver::ConfereTotalBicoIni(int m, int p, int n, uint32_t total, uint32_t volume,
                                 uint32_t& cache) {
    cache = 0;
    if (!jex::EnderecoValido(m, p, n)) return false;
    qev::ArquivoIni ini(*P.files, config.ARQUIVO_INI());
    const std::string jex_bo_bi = TextoJexBoBi(m, p, n);
    std::string texto;
    if (ini.Existe()) texto = ini.LeTexto(Secao(m), ChaveTotal(p, n), "", kTamTexto);
    if (texto.empty()) {
        Log("*** NAO_FOI_POSSIVEL_OBTER_TOTALIZADOR  JEX_BO_BI " + jex_bo_bi +
            " EM: " + ini.Caminho());
    }
    const auto g = texto.empty() ? 0u : static_cast<uint32_t>(qev::ini::LeNumero(texto));
    // The module's total counts forward and wraps at 100,000,000.
    const uint32_t anterior = g / 10;
    const uint32_t h = total >= anterior ? total - anterior : 100000000u - anterior + total;
    // A true distance: a total that moved less than the volume is as near as one that
    // moved more.
    const uint32_t distancia = h >= volume ? h - volume : volume - h;
    if (distancia <= 50) {
        cache = g;
        return true;
    }
    if (g != 0) {
        Log("*** TOTAL_NAO_CONFERE_ARQ_INI       JEX_BO_BI " + jex_bo_bi + " LPARAM " + Num(total));
        return false;
    }
    Log("*** INICIALIZA\xC7\xC3O_TOTALIZADOR_ARQ_INI   JEX_BO_BI " + jex_bo_bi);
    return true;
}

uint32_t Driver::LeTotalBicoIni(int m, int p, int n) {
    if (!jex::EnderecoValido(m, p, n)) return 0;
    qev::ArquivoIni ini(*P.files, config.ARQUIVO_INI());
    return static_cast<uint32_t>(
        qev::ini::LeNumero(ini.LeTexto(Secao(m), ChaveTotal(p, n), "0", kTamTexto)));
}

}  // namespace vormic
