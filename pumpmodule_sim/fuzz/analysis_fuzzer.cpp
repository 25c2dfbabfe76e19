// Feeds arbitrary answers to the simulator build's answer analysis, as the link hands them
// over (STX through 0xF0, at most 100 bytes each), in a driver on null platform parts. The
// first byte sets the acknowledgement state the answers meet.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim_build.h"

namespace {

void Confere(bool ok) {
    if (!ok) __builtin_trap();
}

class NullWindow : public plat::Window {
  public:
    int32_t Send(uint32_t, uint32_t, uint32_t, int32_t) override { return 0; }
    bool Post(uint32_t, uint32_t, uint32_t, int32_t) override { return true; }
};

// The day log goes nowhere.
class NullFiles : public plat::FileSystem {
  public:
    bool Exists(const std::string&) override { return false; }
    bool Append(const std::string&, const void*, size_t) override { return true; }
    ReadResult ReadHeadForUpdate(const std::string&, size_t, std::string&) override {
        return ReadResult::OpenFailed;
    }
    bool LastWriteTime(const std::string&, plat::LocalTime&) override { return false; }
    bool Delete(const std::string&) override { return false; }
    bool ListFiles(const std::string&, std::vector<std::string>&) override { return false; }
    bool ReadAll(const std::string&, std::string&) override { return false; }
    bool ReplaceExisting(const std::string&, const std::string&) override { return false; }
    std::string HostPath(const std::string& path) override { return path; }
};

class FixedClock : public plat::Clock {
  public:
    plat::LocalTime Now() override { return plat::LocalTime{2024, 3, 5, 9, 7, 3, 0, 2}; }
    uint64_t MonotonicMs() override { return 1000; }
};

// Takes every frame (the ACKs) and answers nothing.
class NullLink : public vormic::LigacaoJex {
  public:
    void InicializaVariaveis() override {}
    int32_t AbreMaster() override { return 0; }
    void FechaMaster() override {}
    bool MasterAberto() const override { return false; }
    bool blMensagemTxJex(const uint8_t* frame, size_t size) override {
        Confere(size > 0 && size < jex::kTamFrame && frame[0] == jex::STX);
        return true;
    }
    bool blComandoTxJex(const uint8_t*, size_t, bool) override { return true; }
    bool blObtemRespJex() override { return false; }
    auto BUF_RX() const -> const uint8_t (&)[jex::kTamRx + 1] override { return rx_; }
    size_t TamanhoRx() const override { return 0; }

  private:
    uint8_t rx_[jex::kTamRx + 1] = {};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static NullWindow window;
    static NullFiles files;
    static FixedClock clock;
    plat::Platform p = plat::System();
    p.window = &window;
    p.files = &files;
    p.clock = &clock;
    vormic::Driver d(p, vormicsim::kPerfilVormicSim,
                     [](vormic::Driver&) { return std::make_unique<NullLink>(); });
    if ((data[0] & 3) != 0) d.espera_ack.Arma(1 + (data[0] >> 4), (data[0] & 2) != 0);
    if ((data[0] & 1) == 0) d.espera_ack.Limpa();
    d.espera_ack.DefineTentativaAck(static_cast<uint8_t>((data[0] >> 2) % 6));
    // Each answer ends at its 0xF0, as the link's parser stores it; longer runs are cut.
    size_t i = 1;
    while (i < size) {
        uint8_t rx[jex::kTamRx + 1] = {};
        size_t n = 0;
        while (i < size && n < jex::kTamRx) {
            rx[n++] = data[i++];
            if (rx[n - 1] == jex::MARCA_FIM) break;
        }
        d.AnalisaRxJex(rx, n);
        Confere(d.espera_ack.CONTA_TENTATIVA_ACK() <= 5);
        if (i < size && data[i] == 0xFF) {
            // An ACK read by the link's wait.
            d.AckLidoNaEspera(rx, n);
            const bool endereco =
                n > 1 && ((rx[1] >= '1' && rx[1] <= '9') || (rx[1] >= 'A' && rx[1] <= 'G'));
            // It ends what awaited that module's ACK, and nothing else.
            Confere(!endereco || !d.espera_ack.AGUARDA_ACK() ||
                    d.espera_ack.Modulo() != jex::CaracParaNum(rx[1]));
            ++i;
        }
    }
    return 0;
}
