// Feeds arbitrary file texts, names and values to the INI engine: it reads keys, sets one and
// reads it back. A key set to a value a line can hold reads back as that value, and setting
// it changes no line but that key's (a last line without a line end may gain one).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ini_file.h"

namespace {

using qev::ini::Apara;
using qev::ini::MesmoNome;

// Lines with their "\n".
std::vector<std::string_view> Linhas(std::string_view t) {
    std::vector<std::string_view> linhas;
    for (size_t at = 0; at < t.size();) {
        const size_t nl = t.find('\n', at);
        const size_t fim = nl == std::string_view::npos ? t.size() : nl + 1;
        linhas.push_back(t.substr(at, fim - at));
        at = fim;
    }
    return linhas;
}

// A "key=value" line (not a section header) of that key.
bool LinhaDaChave(std::string_view linha, std::string_view chave) {
    if (!linha.empty() && linha.back() == '\n') linha.remove_suffix(1);
    const std::string_view t = Apara(linha);
    if (!t.empty() && t[0] == '[' && t.find(']') != std::string_view::npos) return false;
    const size_t igual = linha.find('=');
    return igual != std::string_view::npos &&
           MesmoNome(Apara(linha.substr(0, igual)), Apara(chave));
}

void ConfereLinhas(std::string_view antes, std::string_view depois, std::string_view chave) {
    const auto a = Linhas(antes);
    const auto d = Linhas(depois);
    size_t inicio = 0;
    while (inicio < a.size() && inicio < d.size() && a[inicio] == d[inicio]) ++inicio;
    size_t fim = 0;
    while (fim < a.size() - inicio && fim < d.size() - inicio &&
           a[a.size() - 1 - fim] == d[d.size() - 1 - fim])
        ++fim;
    const size_t perdidas = a.size() - inicio - fim;
    if (perdidas == 0) return;
    if (perdidas > 1) __builtin_trap();
    const std::string_view x = a[inicio];
    if (LinhaDaChave(x, chave)) return;
    // The last line without a line end gains one before a line added after it.
    const bool ultima_sem_fim = inicio + 1 == a.size() && x.back() != '\n';
    const std::string_view y = inicio < d.size() ? d[inicio] : std::string_view();
    if (ultima_sem_fim && y.substr(0, x.size()) == x &&
        (y.size() == x.size() + 1 || y.size() == x.size() + 2))
        return;
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const std::string secao = fdp.ConsumeRandomLengthString(24);
    const std::string chave = fdp.ConsumeRandomLengthString(24);
    const std::string valor = fdp.ConsumeRandomLengthString(48);
    const std::string texto = fdp.ConsumeRemainingBytesAsString();

    std::string lido;
    if (qev::ini::Busca(texto, secao, chave, lido)) (void)qev::ini::LeNumero(lido);
    (void)qev::ini::LeNumero(valor);

    const std::string novo = qev::ini::Altera(texto, secao, chave, valor);
    if (!qev::ini::Gravavel(secao, chave, valor)) {
        if (novo != texto) __builtin_trap();
        return 0;
    }
    if (!qev::ini::Busca(novo, secao, chave, lido) || lido != Apara(valor)) __builtin_trap();
    ConfereLinhas(texto, novo, chave);
    // Setting the same value again changes nothing.
    if (qev::ini::Altera(novo, secao, chave, valor) != novo) __builtin_trap();
    return 0;
}
