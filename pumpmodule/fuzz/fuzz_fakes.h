#pragma once
// Fakes shared by the pump-module driver's fuzz targets: files kept in memory and a link that
// takes every frame and never answers.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "driver.h"

namespace fuzz {

// A failed check ends the run where libFuzzer sees it.
inline void Confere(bool ok) {
    if (!ok) __builtin_trap();
}

class ArquivosEmMemoria : public plat::FileSystem {
  public:
    bool Exists(const std::string& p) override { return arquivos.count(p) != 0; }
    bool Append(const std::string& p, const void* d, size_t n) override {
        // The day log grows with every line: only its existence matters here.
        if (n > 0 && arquivos[p].size() < 4096) {
            arquivos[p].append(static_cast<const char*>(d), n);
        }
        return true;
    }
    ReadResult ReadHeadForUpdate(const std::string& p, size_t n, std::string& out) override {
        if (!Exists(p)) return ReadResult::OpenFailed;
        out = arquivos[p].substr(0, n);
        return ReadResult::Ok;
    }
    bool LastWriteTime(const std::string&, plat::LocalTime&) override { return false; }
    bool Delete(const std::string& p) override { return arquivos.erase(p) != 0; }
    bool ListFiles(const std::string&, std::vector<std::string>&) override { return false; }
    bool ReadAll(const std::string& p, std::string& out) override {
        if (!Exists(p)) return false;
        out = arquivos[p];
        return true;
    }
    bool ReplaceExisting(const std::string& p, const std::string& bytes) override {
        if (!Exists(p)) return false;
        arquivos[p] = bytes.substr(0, 1 << 16);
        return true;
    }
    std::string HostPath(const std::string& p) override { return p; }
    std::map<std::string, std::string> arquivos;
};

// Takes every frame and never answers; the master counts as open or closed as given.
class LigacaoMuda : public vormic::LigacaoJex {
  public:
    explicit LigacaoMuda(bool aberto = true) : aberto_(aberto) {}
    void InicializaVariaveis() override {}
    int32_t AbreMaster() override { return 1; }
    bool MasterAberto() const override { return aberto_; }
    void FechaMaster() override {}
    uint32_t ResetaDispositivo() override { return 0; }
    uint32_t FechaParaReset() override { return 0; }
    int32_t ReabreMaster() override { return 1; }
    bool AguardaReabertura() const override { return false; }
    bool RecarregaDriver() override { return true; }
    bool blMensagemTxJex(const uint8_t*, size_t) override { return true; }
    bool blComandoTxJex(const uint8_t*, size_t, bool) override { return true; }
    bool blObtemRespJex() override { return false; }
    const uint8_t (&BUF_RX() const)[jex::kTamRx + 1] override { return rx_; }
    size_t TamanhoRx() const override { return 0; }
    uint8_t JEX_TX() const override { return 0; }
    void ContaErroComunicacao() override {}
    uint32_t NUM_ERROS_COMUNICACAO() const override { return 0; }
    void MarcaAjusteLoop(int, bool) override {}
    bool AJUSTE_LOOP(int) const override { return false; }

  private:
    bool aberto_;
    uint8_t rx_[jex::kTamRx + 1] = {};
};

}  // namespace fuzz
