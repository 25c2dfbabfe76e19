#pragma once
// Initialization files ("[section]" lines, "key=value" lines) read and written with the rules of
// the Windows private-profile calls, one set of rules on every platform: section and key names
// match without regard to case; a number is decimal, or hexadecimal after "0x", with an
// optional sign, read up to the first character that does not fit; a missing key or an empty
// value gives the default; a text is cut to one character less than its buffer. A write
// changes only an existing file: it replaces the key's value, or adds the key or the section,
// keeps every other line as it stands (line ends included) and replaces the file at once,
// keeping its permissions, owner and attributes (or writes it in place where the host refuses
// a replacement for lack of rights).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace qev {

// Pure: the text of a file in, values and the changed text out.
namespace ini {
// The value of the key, as it stands after '=' (blanks around it removed); false when the
// section or the key is missing.
bool Busca(std::string_view texto, std::string_view secao, std::string_view chave,
           std::string& valor);
// A number as the private-profile rules read it.
int32_t LeNumero(std::string_view valor);
// The text with the key set to valor (the key or the section added when missing); the text as
// it was when the names or the value are not Gravavel.
std::string Altera(std::string_view texto, std::string_view secao, std::string_view chave,
                   std::string_view valor);
// Whether one "chave=valor" line under a "[secao]" line holds them and reads back as written
// (no line end or NUL, no '=' in the key nor ']' in the section, names not blank).
bool Gravavel(std::string_view secao, std::string_view chave, std::string_view valor);
// A name or value without the blanks around it, as a read takes it.
std::string_view Apara(std::string_view s);
// Names compare without regard to case.
bool MesmoNome(std::string_view a, std::string_view b);
}  // namespace ini

// One file, named by its Windows path; every call reads (and a write replaces) the file under
// one lock shared by every thread of the driver.
class ArquivoIni {
  public:
    ArquivoIni(plat::FileSystem& files, std::string caminho);

    const std::string& Caminho() const { return caminho_; }
    bool Existe();
    // GetPrivateProfileInt: the default when the file, the section or the key is missing, or
    // the value is empty.
    int32_t LeInteiro(std::string_view secao, std::string_view chave, int32_t padrao);
    // GetPrivateProfileString into a buffer of `tamanho` bytes: at most tamanho - 1 characters.
    std::string LeTexto(std::string_view secao, std::string_view chave, std::string_view padrao,
                        size_t tamanho);
    // WritePrivateProfileString, but only into an existing file: false when it does not exist
    // or can be neither replaced nor written.
    bool Escreve(std::string_view secao, std::string_view chave, std::string_view valor);

  private:
    plat::FileSystem& files_;
    std::string caminho_;
    static std::mutex& Trava();  // one per process: every instance reaches the same files
};

}  // namespace qev
