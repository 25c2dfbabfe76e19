#include "common/ini_file.h"

#include <algorithm>

namespace qev {
namespace {

// What the private-profile calls take for blanks around names and values.
constexpr std::string_view kBrancos = " \t\v\f\r";
// A file saved by an editor as UTF-8 may start with this mark; it is not part of the first line.
constexpr std::string_view kMarcaUtf8 = "\xEF\xBB\xBF";

}  // namespace

namespace ini {

std::string_view Apara(std::string_view s) {
    const size_t inicio = s.find_first_not_of(kBrancos);
    if (inicio == std::string_view::npos) return {};
    return s.substr(inicio, s.find_last_not_of(kBrancos) - inicio + 1);
}

bool MesmoNome(std::string_view a, std::string_view b) {
    auto minuscula = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](unsigned char x, unsigned char y) {
               return minuscula(x) == minuscula(y);
           });
}

bool Gravavel(std::string_view secao, std::string_view chave, std::string_view valor) {
    constexpr std::string_view kQuebras("\r\n\0", 3);
    secao = Apara(secao);
    chave = Apara(chave);
    return !secao.empty() && !chave.empty() && secao.find_first_of(kQuebras) == secao.npos &&
           chave.find_first_of(kQuebras) == chave.npos &&
           valor.find_first_of(kQuebras) == valor.npos && secao.find(']') == secao.npos &&
           chave.find('=') == chave.npos && chave[0] != '[';
}

}  // namespace ini

namespace {

using ini::Apara;
using ini::Gravavel;
using ini::MesmoNome;

// One line of a text, by offsets into it. Lines end at "\n"; a "\r" just before it belongs to
// the line end, not to the line.
struct Linha {
    enum class Tipo { Branca, Secao, Chave, Outra };
    Tipo tipo = Tipo::Outra;
    size_t inicio = 0;   // first byte of the line
    size_t fim = 0;      // end of its contents
    size_t proxima = 0;  // first byte of the next line
    bool terminada = false;
    std::string_view nome;   // of the section or the key
    std::string_view valor;  // of the key, blanks around it removed
    size_t igual = 0;        // offset of the key's '='
};

class Leitor {
  public:
    explicit Leitor(std::string_view texto)
        : texto_(texto), pos_(texto.substr(0, kMarcaUtf8.size()) == kMarcaUtf8 ? 3 : 0) {}

    bool Proxima(Linha& l) {
        if (pos_ >= texto_.size()) return false;
        l = Linha{};
        l.inicio = pos_;
        const size_t nl = texto_.find('\n', pos_);
        l.terminada = nl != std::string_view::npos;
        l.proxima = l.terminada ? nl + 1 : texto_.size();
        l.fim = l.terminada ? nl : texto_.size();
        if (l.terminada && l.fim > l.inicio && texto_[l.fim - 1] == '\r') --l.fim;
        pos_ = l.proxima;

        const std::string_view conteudo = texto_.substr(l.inicio, l.fim - l.inicio);
        const std::string_view t = Apara(conteudo);
        const size_t fecha = t.rfind(']');
        if (t.empty()) {
            l.tipo = Linha::Tipo::Branca;
        } else if (t[0] == '[' && fecha != std::string_view::npos) {
            // Whatever follows the last ']' is not part of the name.
            l.tipo = Linha::Tipo::Secao;
            l.nome = Apara(t.substr(1, fecha - 1));
        } else if (const size_t igual = conteudo.find('='); igual != std::string_view::npos) {
            l.tipo = Linha::Tipo::Chave;
            l.nome = Apara(conteudo.substr(0, igual));
            l.valor = Apara(conteudo.substr(igual + 1));
            l.igual = l.inicio + igual;
        }
        return true;
    }

  private:
    std::string_view texto_;
    size_t pos_;
};

// The file's own line end: that of its first line; CRLF when it has none.
std::string_view FimDeLinha(std::string_view texto) {
    const size_t nl = texto.find('\n');
    if (nl != std::string_view::npos && (nl == 0 || texto[nl - 1] != '\r')) return "\n";
    return "\r\n";
}

// A text value as a read gives it: without the quotes around it.
std::string_view SemAspas(std::string_view v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

namespace ini {

bool Busca(std::string_view texto, std::string_view secao, std::string_view chave,
           std::string& valor) {
    secao = Apara(secao);
    chave = Apara(chave);
    Leitor leitor(texto);
    Linha l;
    bool dentro = false;
    while (leitor.Proxima(l)) {
        if (l.tipo == Linha::Tipo::Secao) {
            // Only the first section of that name counts.
            if (dentro) return false;
            dentro = MesmoNome(l.nome, secao);
        } else if (dentro && l.tipo == Linha::Tipo::Chave && MesmoNome(l.nome, chave)) {
            valor.assign(l.valor);
            return true;
        }
    }
    return false;
}

int32_t LeNumero(std::string_view valor) {
    valor = Apara(valor);
    size_t i = 0;
    const bool negativo = i < valor.size() && valor[i] == '-';
    if (i < valor.size() && (valor[i] == '-' || valor[i] == '+')) ++i;
    uint32_t base = 10;
    if (i + 1 < valor.size() && valor[i] == '0' && (valor[i + 1] == 'x' || valor[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Unsigned arithmetic: a number too large wraps as 32 bits instead of overflowing.
    uint32_t n = 0;
    for (; i < valor.size(); ++i) {
        const char c = valor[i];
        uint32_t d;
        if (c >= '0' && c <= '9') {
            d = static_cast<uint32_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = static_cast<uint32_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            break;
        }
        n = n * base + d;
    }
    return static_cast<int32_t>(negativo ? 0u - n : n);
}

std::string Altera(std::string_view texto, std::string_view secao, std::string_view chave,
                   std::string_view valor) {
    if (!Gravavel(secao, chave, valor)) return std::string(texto);
    secao = Apara(secao);
    chave = Apara(chave);
    const std::string_view fim = FimDeLinha(texto);

    Leitor leitor(texto);
    Linha l;
    bool dentro = false;
    bool achou_secao = false;
    Linha ultima;  // last line of the section that is not blank
    while (leitor.Proxima(l)) {
        if (l.tipo == Linha::Tipo::Secao) {
            if (dentro) break;
            dentro = MesmoNome(l.nome, secao);
            if (dentro) {
                achou_secao = true;
                ultima = l;
            }
        } else if (dentro && l.tipo == Linha::Tipo::Chave && MesmoNome(l.nome, chave)) {
            // The value in place: the line's key part and its line end stay as they are.
            std::string novo(texto.substr(0, l.igual + 1));
            novo.append(valor);
            novo.append(texto.substr(l.fim));
            return novo;
        } else if (dentro && l.tipo != Linha::Tipo::Branca) {
            ultima = l;
        }
    }

    std::string linha;
    if (!achou_secao) {
        std::string novo(texto);
        if (!novo.empty() && novo.back() != '\n') novo.append(fim);
        novo.append("[").append(secao).append("]").append(fim);
        novo.append(chave).append("=").append(valor).append(fim);
        return novo;
    }
    // The key goes after the section's last line that is not blank.
    std::string novo(texto.substr(0, ultima.proxima));
    if (!ultima.terminada) novo.append(fim);
    novo.append(chave).append("=").append(valor).append(fim);
    novo.append(texto.substr(ultima.proxima));
    return novo;
}

}  // namespace ini

ArquivoIni::ArquivoIni(plat::FileSystem& files, std::string caminho)
    : files_(files), caminho_(std::move(caminho)) {}

std::mutex& ArquivoIni::Trava() {
    static std::mutex trava;
    return trava;
}

bool ArquivoIni::Existe() {
    std::lock_guard<std::mutex> lock(Trava());
    return files_.Exists(caminho_);
}

int32_t ArquivoIni::LeInteiro(std::string_view secao, std::string_view chave, int32_t padrao) {
    std::string texto;
    std::string valor;
    {
        std::lock_guard<std::mutex> lock(Trava());
        if (!files_.ReadAll(caminho_, texto)) return padrao;
    }
    if (!ini::Busca(texto, secao, chave, valor)) return padrao;
    const std::string_view v = SemAspas(valor);
    return v.empty() ? padrao : ini::LeNumero(v);
}

std::string ArquivoIni::LeTexto(std::string_view secao, std::string_view chave,
                                std::string_view padrao, size_t tamanho) {
    std::string texto;
    std::string valor;
    std::string_view v = padrao;
    {
        std::lock_guard<std::mutex> lock(Trava());
        if (files_.ReadAll(caminho_, texto) && ini::Busca(texto, secao, chave, valor))
            v = SemAspas(valor);
    }
    // A buffer of C characters: the text ends at a NUL byte and leaves room for one.
    v = v.substr(0, v.find('\0'));
    return std::string(v.substr(0, tamanho == 0 ? 0 : tamanho - 1));
}

bool ArquivoIni::Escreve(std::string_view secao, std::string_view chave, std::string_view valor) {
    if (!Gravavel(secao, chave, valor)) return false;
    std::lock_guard<std::mutex> lock(Trava());
    std::string texto;
    if (!files_.ReadAll(caminho_, texto)) return false;
    const std::string novo = ini::Altera(texto, secao, chave, valor);
    return novo == texto || files_.ReplaceExisting(caminho_, novo);
}

}  // namespace qev
