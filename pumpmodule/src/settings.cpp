// The settings of the configuration file.
#include "settings.h"

#include <cstdio>

#include "common/ini_file.h"
#include "polling.h"

namespace vormic {

namespace {
constexpr const char* kSecao = "Config_Ini";
// "tarvo_dll.ini": what is left of the path without it is its folder, with the backslash.
constexpr size_t kTamNomeArquivo = 13;

// One or two digits, at most `max`.
bool Campo(const std::string& texto, size_t& pos, int max, int& out) {
    size_t n = 0;
    int v = 0;
    while (pos < texto.size() && n < 3 && texto[pos] >= '0' && texto[pos] <= '9') {
        v = v * 10 + (texto[pos] - '0');
        ++pos;
        ++n;
    }
    if (n == 0 || n > 2 || v > max) return false;
    out = v;
    return true;
}
}  // namespace

bool LeHoraDoDia(const std::string& texto, HoraDoDia& out) {
    HoraDoDia h;
    size_t pos = 0;
    if (!Campo(texto, pos, 23, h.hora)) return false;
    if (pos >= texto.size() || texto[pos++] != ':') return false;
    if (!Campo(texto, pos, 59, h.minuto)) return false;
    if (pos < texto.size()) {
        if (texto[pos++] != ':') return false;
        if (!Campo(texto, pos, 59, h.segundo)) return false;
    }
    if (pos != texto.size()) return false;
    out = h;
    return true;
}

void Configuracao::DefineArquivoIni(const std::string& caminho) {
    std::lock_guard<std::mutex> hold(lock_);
    ARQUIVO_INI_ = caminho;
}

std::string Configuracao::ARQUIVO_INI() const {
    std::lock_guard<std::mutex> hold(lock_);
    return ARQUIVO_INI_;
}

HoraDoDia Configuracao::ResetComum() const {
    std::lock_guard<std::mutex> hold(lock_);
    return hora_comum_;
}

HoraDoDia Configuracao::ResetFdS() const {
    std::lock_guard<std::mutex> hold(lock_);
    return hora_fds_;
}

void Configuracao::Zera() {
    {
        std::lock_guard<std::mutex> hold(crc_lock_);
        crc_do_host_ = false;
    }
    FLAG_OBTEM_ABAST_.store(0);
    INI_RELIDO_.store(0);
    FLAG_ABAST_HOST_.store(0);
}

void Configuracao::MarcaReleitura() {
    INI_RELIDO_.store(1);
}

void Configuracao::DefineFlagAbastHost(uint8_t flag) {
    FLAG_OBTEM_ABAST_.store(flag);
    FLAG_ABAST_HOST_.store(1);
}

bool Configuracao::ArmazenaCrc(uint32_t crc) {
    char texto[16];
    std::snprintf(texto, sizeof texto, "0x%04X", static_cast<unsigned>(crc));
    qev::ArquivoIni ini(files_, ARQUIVO_INI());
    const bool ok = ini.Escreve(kSecao, "CRC", texto);
    std::lock_guard<std::mutex> hold(crc_lock_);
    CRC_TAB_.store(crc);
    crc_do_host_ = true;
    return ok;
}

void Configuracao::DefineCrcLido(uint32_t crc) {
    // The modules' tables are the host's: a file that could not keep its CRC, or that holds
    // an older one, does not take it back.
    std::lock_guard<std::mutex> hold(crc_lock_);
    if (!crc_do_host_) CRC_TAB_.store(crc);
}

void Configuracao::FimDaSessao() {
    INI_RELIDO_.store(0);
    FLAG_ABAST_HOST_.store(0);
}

void Configuracao::LeHoraBatch(const char* chave, const std::string& texto, HoraDoDia& destino) {
    if (texto.empty()) return;
    HoraDoDia hora;
    // The batch is run by this time alone: a text that is no time of day would run it at
    // a time nobody chose.
    if (!LeHoraDoDia(texto, hora)) {
        log_.GravaLog(std::string("LeArquivoIni    - HORARIO_INVALIDO ") + chave + ": " + texto +
                      " - BATCH_NAO_PROGRAMADO");
        return;
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        destino = hora;
    }
    BATCH_NA_HORA_.store(1);
    BATCH_15_MIN_.store(1);
}

void Configuracao::RelerCrc() {
    qev::ArquivoIni ini(files_, ARQUIVO_INI());
    DefineCrcLido(
        static_cast<uint32_t>(ini.LeInteiro(kSecao, "CRC", static_cast<int32_t>(CRC_TAB_.load()))));
}

uint8_t Configuracao::LeArquivoIni() {
    const std::string caminho = ARQUIVO_INI();
    qev::ArquivoIni ini(files_, caminho);
    if (!ini.Existe()) {
        const size_t pasta =
            caminho.size() > kTamNomeArquivo ? caminho.size() - kTamNomeArquivo : 0;
        log_.GravaLog("NAO_EXISTE_ARQUIVO_TARVO_DLL.INI_EM " + caminho.substr(0, pasta));
        FLAG_OBTEM_ABAST_.store(0);
        DefineCrcLido(kCrcPadrao);
        return 1;
    }
    if (INI_RELIDO()) {
        const auto flag = static_cast<uint8_t>(ini.LeInteiro(kSecao, "FlagAbast", 0));
        // The flag is one digit of every poll frame.
        if (flag > 9) {
            log_.GravaLog("LeArquivoIni    - FLAG_ABAST_FORA_DA_FAIXA " + qev::Num(flag) +
                          " - USANDO 0");
            FLAG_OBTEM_ABAST_.store(0);
        } else {
            FLAG_OBTEM_ABAST_.store(flag);
        }
    }
    DefineCrcLido(static_cast<uint32_t>(ini.LeInteiro(kSecao, "CRC", kCrcPadrao)));
    auto primeiro = static_cast<uint8_t>(ini.LeInteiro(kSecao, "MaxJex", 1));
    // The tables hold modules 0-16.
    if (primeiro > jex::kMaxJex) {
        log_.GravaLog("LeArquivoIni    - MAX_JEX_FORA_DA_FAIXA " + qev::Num(primeiro) +
                      " - USANDO 1");
        primeiro = 1;
    }
    std::string texto = ini.LeTexto(kSecao, "ResetComum", "", 9);
    LeHoraBatch("ResetComum", texto, hora_comum_);
    texto = ini.LeTexto(kSecao, "ResetFdS", "", 9);
    LeHoraBatch("ResetFdS", texto, hora_fds_);
    return primeiro;
}

}  // namespace vormic
