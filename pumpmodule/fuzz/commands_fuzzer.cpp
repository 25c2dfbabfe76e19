// Drives the command exports of a pump-module driver core with arbitrary arguments (tags
// included), on a driver that counts as open (its polling thread is a stand-in that never
// runs, so the frames handed over wait for the fuzzer) or, at the input's choice, not open or
// with the master closed. The price changes queued go out through the driver's own sender,
// run here on the fuzzer's thread. Every frame handed over is checked: STX, the module's
// address, the markers only in their places, the right check characters, ETX, no zero byte
// inside, the export's command code and the pump, nozzle, value and type it was given.
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver.h"
#include "fuzz_fakes.h"

namespace {

using fuzz::Confere;

// The millisecond clock moves on by more than the price pause at every reading, so a queued
// change is always due; once `parar_em` readings are used up, it stops the price sender.
class RelogioSaltos : public plat::Clock {
  public:
    plat::LocalTime Now() override { return {2025, 2, 3, 14, 5, 9, 250, 1}; }
    uint64_t MonotonicMs() override {
        if (parar != nullptr && --parar_em <= 0) parar->store(true);
        return ms += vormic::FilaTrocaPreco::kPausaMs + 1;
    }
    uint64_t ms = 1000;
    std::atomic<bool>* parar = nullptr;
    long parar_em = 0;
};

class JanelaMuda : public plat::Window {
  public:
    int32_t Send(uint32_t, uint32_t, uint32_t, int32_t) override { return 0; }
    bool Post(uint32_t, uint32_t, uint32_t, int32_t) override { return true; }
};

// The polling thread's slot filled, so that the exports count the driver as open.
class FioParado : public plat::Thread {
  public:
    bool SetPriorityHighest() override { return true; }
    bool SetPriorityLowest() override { return true; }
    int32_t Resume() override { return 1; }
    bool WaitEnd(uint32_t) override { return true; }
    bool IsCurrent() const override { return false; }
};

class Leitor {
  public:
    Leitor(const uint8_t* d, size_t n) : d_(d), n_(n) {}
    bool Fim() const { return i_ >= n_; }
    uint8_t Byte() { return i_ < n_ ? d_[i_++] : 0; }
    int32_t Bruto() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = v << 8 | Byte();
        return static_cast<int32_t>(v);
    }
    // Small values around the ranges below 0x80, the edges of the fields up to 0xBF, from 0xC0
    // a whole 32-bit value.
    int32_t Arg() {
        static constexpr int32_t kBordas[] = {
            0,          1,         2,       3,    4,    5,     9,     10,     11,      12,
            13,         16,        17,      99,   100,  255,   256,   257,    0x101,   0x1FF,
            999,        1000,      4095,    4096, 9999, 10000, 99999, 999999, 1000000, 9999999,
            0xFFFF,     0x10000,   0x12345, -1,   -9,   -10,   -999,  -1000,  -999999, -1000000,
            0x7FFFFFFF, INT32_MIN, 0xF0,    0xF1, 0xFF, 0x102, 0x103, 0x180,
        };
        const uint8_t b = Byte();
        if (b >= 0xC0) return Bruto();
        if (b >= 0x80) return kBordas[(b - 0x80) % (sizeof kBordas / sizeof kBordas[0])];
        return static_cast<int32_t>(b) - 16;
    }

  private:
    const uint8_t* d_;
    size_t n_;
    size_t i_ = 0;
};

// The CRC that SalvaTag checks, so that the fuzzer gets past it when it asks to.
uint32_t CrcTag(const std::u16string& tag) {
    uint8_t c[16] = {};
    for (size_t i = 0; i < tag.size() && i < 16; ++i) c[i] = static_cast<uint8_t>(tag[i] & 0xFF);
    uint32_t crc = 0xFFFF;
    for (size_t i = 0; i < 8; ++i) {
        crc ^= static_cast<uint8_t>(jex::ValorDigitoHex(c[2 * i]) * 16 +
                                    jex::ValorDigitoHex(c[2 * i + 1]));
        for (int b = 0; b < 8; ++b) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xD005 : crc >> 1;
    }
    return crc;
}

// Where each command's markers stand and where its 0xF0 is.
struct Forma {
    int codigo;
    size_t fim;
    std::vector<std::pair<size_t, uint8_t>> marcas;
};
const Forma* FormaDe(int codigo) {
    static const std::vector<Forma> formas = [] {
        std::vector<Forma> f;
        const std::pair<size_t, uint8_t> bo_bi{5, jex::MARCA_BO_BI};
        f.push_back({2, 28, {{21, jex::MARCA_FLAG_TAG}, {23, jex::MARCA_NUM_TAG}}});
        f.push_back({3, 26, {{21, jex::MARCA_NUM_TAG}}});
        f.push_back({4, 21, {}});
        for (int c : {5, 6, 7, 11, 13}) f.push_back({c, 8, {bo_bi}});
        f.push_back({8, 16, {bo_bi, {8, jex::MARCA_PPL}}});
        f.push_back({9, 16, {bo_bi, {8, jex::MARCA_VOL}}});
        f.push_back({16, 9, {{5, jex::MARCA_CONFIG}}});
        for (int c : {17, 18, 19, 21, 25}) f.push_back({c, 5, {}});
        f.push_back({20, 10, {{5, jex::MARCA_CRC}}});
        f.push_back({22, 8, {{5, jex::MARCA_ESPECIAL}}});
        f.push_back({24, 9, {{5, jex::MARCA_NUM}}});
        f.push_back({26, 7, {{5, jex::MARCA_CONFIG}}});
        return f;
    }();
    for (const auto& f : formas) {
        if (f.codigo == codigo) return &f;
    }
    return nullptr;
}

// What the export was given: the frame must carry it. -1: not looked at.
struct Esperado {
    int codigo;
    int modulo;
    int bomba = -1, bico = -1;
    long valor = -1;
    int tipo = -1;
};

void ConfereFrame(const uint8_t* f, size_t tam, const Esperado& e) {
    const Forma* forma = FormaDe(e.codigo);
    Confere(forma != nullptr);
    Confere(tam == forma->fim + 4 && tam < jex::kTamFrame);
    Confere(f[0] == jex::STX);
    Confere(e.modulo >= 1 && e.modulo <= 16 && f[1] == jex::NumParaCarac(e.modulo));
    Confere(f[2] == jex::MARCA_CMD);
    Confere(f[3] == '0' + e.codigo / 10 && f[4] == '0' + e.codigo % 10);
    for (size_t i = 1; i < forma->fim; ++i) {
        Confere(f[i] != 0);
        if (i == 2) continue;
        bool marca = false;
        for (const auto& [pos, m] : forma->marcas) {
            if (pos == i) {
                Confere(f[i] == m);
                marca = true;
            }
        }
        if (!marca) Confere(f[i] < jex::MARCA_FIM);
    }
    Confere(f[forma->fim] == jex::MARCA_FIM);
    uint8_t x = 0;
    for (size_t i = 0; i <= forma->fim; ++i) x ^= f[i];
    Confere(f[forma->fim + 1] == jex::NumParaCarac(x >> 4));
    Confere(f[forma->fim + 2] == jex::NumParaCarac(x & 0x0F));
    Confere(f[forma->fim + 3] == jex::ETX);
    if (e.bomba >= 0) Confere(f[6] == '0' + e.bomba);
    if (e.bico >= 0) Confere(f[7] == '0' + e.bico);
    if (e.valor >= 0) {
        char digitos[8];
        std::snprintf(digitos, sizeof digitos, "%06ld", e.valor);
        Confere(std::string(reinterpret_cast<const char*>(f) + 9, 6) == digitos);
    }
    if (e.tipo >= 0) Confere(f[15] == '0' + e.tipo);
}

// Module, pump, nozzle and type count by their low byte, read as signed.
int Baixo(int32_t v) {
    return static_cast<int8_t>(static_cast<uint8_t>(v & 0xFF));
}

constexpr const char* kIni = "C:\\ProgramData\\Tarvo\\tarvo_dll.ini";

class Execucao {
  public:
    Execucao(vormic::Driver& d, RelogioSaltos& relogio) : d_(d), relogio_(relogio) {}

    // The frames handed over since the last look: all of them sound and of `e`; how many.
    size_t Entregues(const Esperado& e) {
        size_t n = 0;
        vormic::FilaComandos::Comando c;
        while (d_.comandos.Retira(c, false, Run())) {
            ConfereFrame(c.frame, c.tamanho, e);
            ++n;
        }
        return n;
    }

    // The price sender, run here until each change queued went out once.
    void EnviaPrecos() {
        const auto fila = d_.precos.Fila();
        if (fila.empty()) return;
        auto ctx = std::make_shared<vormic::ContextoTrocaPreco>();
        // Two readings of the clock per send.
        relogio_.parar = &ctx->parar;
        relogio_.parar_em = static_cast<long>(2 * fila.size());
        d_.ThreadTrocaPreco(ctx);
        relogio_.parar = nullptr;
        Confere(d_.precos.Fila().size() == fila.size());
        // The changes in the order they went out: the queue's order before.
        vormic::FilaComandos::Comando c;
        size_t i = 0;
        while (d_.comandos.Retira(c, false, Run())) {
            Confere(i < fila.size());
            const auto& t = fila[i++];
            ConfereFrame(c.frame, c.tamanho,
                         {8, t.modulo, t.bomba, t.bico, static_cast<long>(t.preco), t.tipo});
        }
    }

  private:
    uint32_t Run() const { return d_.execucao ? d_.execucao->numero : 0; }

    vormic::Driver& d_;
    RelogioSaltos& relogio_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static RelogioSaltos relogio;
    static JanelaMuda janela;
    fuzz::ArquivosEmMemoria arquivos;
    arquivos.arquivos["C:\\qevlogx\\keep"] = "";
    arquivos.arquivos[kIni] =
        "[Config_Ini]\r\nCRC=0x1A2B\r\n[JEX1]\r\nTot_Bo1_Bi1=1000\r\nPpl_Bo1_Bi1=45990\r\n"
        "Sta_Bo1=49218\r\n";

    Leitor in(data, size);
    const uint8_t estado = in.Byte();
    const bool aberto = (estado & 1) == 0;
    const bool master = (estado & 2) == 0;

    plat::Platform p = plat::System();
    p.clock = &relogio;
    p.window = &janela;
    p.files = &arquivos;
    vormic::Driver d(
        p, [master](vormic::Driver&) { return std::make_unique<fuzz::LigacaoMuda>(master); });
    d.config.DefineArquivoIni(kIni);
    d.WindowHandle(0x00120034);
    if (aberto) {
        auto run = d.sinais.execucoes.Inicia();
        auto ctx = std::make_shared<vormic::ContextoMain>(run);
        ctx->hEventoCmd = p.sync->CreateEvent();
        std::lock_guard<std::mutex> hold(d.handles_lock);
        d.hThread = std::make_unique<FioParado>();
        d.main_ctx = ctx;
        d.execucao = run;
        d.comandos.Abre(run->numero);
    }
    Execucao ex(d, relogio);

    while (!in.Fim()) {
        const uint8_t op = in.Byte();
        const int32_t m32 = in.Arg();
        const int m = Baixo(m32);
        int32_t r = 0;
        // Exports that hand over a frame whenever they answer 1, and those that may answer
        // from the cache or a mark instead.
        bool sempre = true;
        Esperado e{0, m};
        switch (op % 26) {
            case 0:
            case 1:
            case 2: {
                // A tag: NULL, or up to 20 units, from the digits or raw.
                std::u16string tag;
                const uint8_t forma = in.Byte();
                const size_t n = forma % 21;
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t b = in.Byte();
                    tag += (forma & 0x80) != 0 ? static_cast<char16_t>(b << 8 | in.Byte())
                                               : static_cast<char16_t>("0123456789ABCDEFa"[b % 17]);
                }
                const VormicTagChar* ptag = (forma & 0x40) != 0 ? nullptr : tag.c_str();
                if (op % 26 == 0) {
                    const int32_t flag = in.Arg(), numero = in.Arg();
                    const int32_t crc =
                        (in.Byte() & 1) != 0 ? static_cast<int32_t>(CrcTag(tag)) : in.Arg();
                    r = d.SalvaTag(m32, ptag, flag, numero, crc);
                    e.codigo = 2;
                } else if (op % 26 == 1) {
                    r = d.TestaTag(m32, ptag, in.Arg());
                    e.codigo = 3;
                } else {
                    r = d.ProcuraTag(m32, ptag);
                    e.codigo = 4;
                }
                break;
            }
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
            case 9: {
                const int32_t p32 = in.Arg(), n32 = in.Arg();
                e.bomba = Baixo(p32);
                e.bico = Baixo(n32);
                switch (op % 26) {
                    case 3:
                        r = d.ObtemUltimoVolume(m32, p32, n32);
                        e.codigo = 5;
                        break;
                    case 4:
                        r = d.ObtemTotalizador(m32, p32, n32);
                        e.codigo = 6;
                        sempre = false;
                        break;
                    case 5:
                        r = d.ObtemPrecoPorLitro(m32, p32, n32);
                        e.codigo = 7;
                        sempre = false;
                        break;
                    case 6:
                        r = d.AutorizaAbastecimento(m32, p32, n32);
                        e.codigo = 13;
                        e.bico = 1;
                        sempre = false;
                        break;
                    case 7:
                        r = d.TravaBomba(m32, p32, n32);
                        e.codigo = 11;
                        break;
                    case 8:
                        r = d.DestravaBomba(m32, p32, n32);
                        e.codigo = 13;
                        e.bico = 1;
                        sempre = false;
                        break;
                    default: {
                        const int32_t preco = in.Arg(), tipo = in.Arg();
                        r = d.TrocaPrecoPorLitro(m32, p32, n32, preco, tipo);
                        // Queued, nothing handed over here.
                        Confere(ex.Entregues(e) == 0);
                        Confere(r != 1 || (preco >= 0 && preco <= 999999 && Baixo(tipo) >= 0 &&
                                           Baixo(tipo) <= 3));
                        continue;
                    }
                }
                break;
            }
            case 10: {
                const int32_t p32 = in.Arg(), n32 = in.Arg(), volume = in.Arg(), tipo = in.Arg();
                r = d.SetaPrePago(m32, p32, n32, volume, tipo);
                e = {9, m, Baixo(p32), Baixo(n32), volume, Baixo(tipo)};
                break;
            }
            case 11: {
                const int32_t p32 = in.Arg();
                r = d.ObtemStatusBomba(m32, p32);
                e = {13, m, Baixo(p32), 1};
                sempre = Baixo(p32) == 0;
                break;
            }
            case 12:
                r = d.ObtemNumAbastOff(m32);
                e.codigo = 18;
                break;
            case 13:
                r = d.LimpaAbastFlash(m32);
                e.codigo = 19;
                break;
            case 14:
                r = d.ApagaTabFrentista(m32);
                e.codigo = 25;
                break;
            case 15:
                r = d.ObtemConfiguracaoJex(m32);
                e.codigo = 17;
                break;
            case 16:
                r = d.ArmazenaCrcTab(m32, in.Arg());
                e.codigo = 20;
                break;
            case 17:
                r = d.ObtemAbastFlash(m32, in.Arg());
                e.codigo = 24;
                break;
            case 18: {
                const int32_t bombas = in.Arg(), tipo = in.Arg(), modo = in.Arg();
                r = d.ConfiguraJex(m32, bombas, tipo, modo);
                e.codigo = 16;
                break;
            }
            case 19:
                // The flag is the only argument here.
                r = d.ObtemAbastecimento(m32);
                Confere(ex.Entregues(e) == 0);
                continue;
            case 20: {
                const int32_t codigo = in.Arg(), valor = in.Arg();
                r = d.CmdEspecial(m32, in.Arg(), in.Arg(), codigo, valor, in.Arg(), in.Arg());
                e.codigo = codigo == 1 ? 21 : codigo == 2 ? 22 : 26;
                break;
            }
            case 21:
                Confere(d.VersaoDll() == 1812);
                Confere(d.AlteraFlagTag(m32, in.Arg(), in.Arg()) == -7);
                Confere(ex.Entregues(e) == 0);
                continue;
            case 22:
            case 23: {
                // A status 13 for a nozzle: the price it confirms, if any, is one that went out.
                const int32_t p32 = in.Arg(), n32 = in.Arg();
                (void)d.precos.Confirma(m, Baixo(p32), Baixo(n32));
                continue;
            }
            default:
                ex.EnviaPrecos();
                continue;
        }
        const size_t n = ex.Entregues(e);
        // Only an accepted export hands over a frame, at most one.
        Confere(n <= 1);
        if (r != 1) Confere(n == 0);
        if (r == 1 && sempre) Confere(n == 1);
        if (!aberto) Confere(r < 0 || op % 26 == 21);
    }
    ex.EnviaPrecos();

    // The stand-in thread goes before the close, which then only empties the queues.
    std::lock_guard<std::mutex> hold(d.handles_lock);
    d.hThread.reset();
    d.main_ctx.reset();
    return 0;
}
