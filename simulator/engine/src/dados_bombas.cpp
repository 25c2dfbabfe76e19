// The pump data file, the reset of the records and the monitor file.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "common/qev_frames.h"
#include "simulator/filew.h"
#include "simulator/simulador.h"

namespace sim {

namespace {

// Builds a section header such as "[BICO 2]" for Cabecalho("BICO", 2). The loader compares whole
// lines against it, so a header with any extra character makes the file invalid.
std::string Cabecalho(const char* nome, int numero) {
    return std::string("[") + nome + " " + std::to_string(numero) + "]";
}

// A value as the file keeps it: blanks and tabs first, then decimal digits up to the first
// other character; no digits give 0. Unsigned, held at the largest 32-bit value.
uint32_t LeValor(const std::string& texto) {
    // For example, "\t 123x" skips the tab and blank, reads 123 and stops at 'x'. The check runs
    // after each digit while v is at most UINT32_MAX, so the 64-bit product never overflows.
    // "4294967296" returns UINT32_MAX on its last digit.
    size_t i = 0;
    while (i < texto.size() && (texto[i] == ' ' || texto[i] == '\t')) ++i;
    uint64_t v = 0;
    for (; i < texto.size() && texto[i] >= '0' && texto[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(texto[i] - '0');
        if (v > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(v);
}

}  // namespace

// The public entry holds a Passo for the call. Code that already holds one, such as
// IniciaDadosSlavesLocked, calls the Locked variant directly.
bool Simulador::CarregaDadosBombas() {
    const Passo passo(*this);
    return CarregaDadosBombasLocked();
}

bool Simulador::CarregaDadosBombasLocked() {
    std::error_code ec;
    // A missing file returns false with no rename and no message, so the caller falls back to the
    // defaults.
    if (!std::filesystem::exists(arquivoDados_, ec)) return false;
    bool ok = true;
    {
        FileR f;
        if (!f.Open(arquivoDados_)) {
            ok = false;
        } else {
            // Line numbers start at 1 and must follow the exact order SalvaDadosBombasLocked
            // writes: a SLAVE header, then per pump a BOMBA header, then per nozzle a BICO header,
            // a Tot line and a Ppl line. ReadLine rewinds on every call, so each lookup reads from
            // the file's start.
            uint32_t linha = 0;
            for (int s = 0; ok && s < kNumSlaves; ++s) {
                if (f.ReadLine(++linha) != Cabecalho("SLAVE", s + 1)) {
                    ok = false;
                    break;
                }
                for (int b = 0; ok && b < kNumBombas; ++b) {
                    if (f.ReadLine(++linha) != Cabecalho("BOMBA", b + 1)) {
                        ok = false;
                        break;
                    }
                    for (int n = 0; n < kNumBicos; ++n) {
                        if (f.ReadLine(++linha) != Cabecalho("BICO", n + 1)) {
                            ok = false;
                            break;
                        }
                        // Values go straight into d_ as they are read, so a file that fails
                        // partway leaves earlier nozzles set. Through IniciaDadosSlavesLocked the
                        // false result makes every nozzle take the defaults anyway.
                        DadosBico& B = d_.Slaves[s].Bombas[b].Bicos[n];
                        // "Tot:\t123" yields "\t123", since ReadValue skips only blanks after the
                        // key. LeValor then skips the tab.
                        B.Totalizador = LeValor(f.ReadValue(++linha, ":"));
                        B.PrecoPorLitro = LeValor(f.ReadValue(++linha, ":"));
                        // A file that ends before a value line ends early, as one that ends
                        // before a header does (a missing total is a missing price too).
                        if (f.Faltou()) {
                            ok = false;
                            break;
                        }
                    }
                }
            }
        }
    }
    if (ok) return true;
    // Kept aside, so that the defaults saved at close never replace what the user had.
    const std::string aparte = arquivoDados_ + ".invalido";
    // If the rename fails, naoGravarDados_ makes every later save refuse to write, so the
    // unreadable file stays as the user left it.
    std::filesystem::rename(arquivoDados_, aparte, ec);
    if (ec) {
        naoGravarDados_ = true;
        AdicionaLinha("ERRO AO LER " + arquivoDados_ + " - ARQUIVO NAO SERA GRAVADO");
    } else {
        AdicionaLinha("ERRO AO LER " + arquivoDados_ + " - ARQUIVO GUARDADO COMO " + aparte);
    }
    return false;
}

bool Simulador::SalvaDadosBombas() {
    const Passo passo(*this);
    return SalvaDadosBombasLocked();
}

// Written whole to a temporary file and then renamed over the old one, so that a crash or a
// full disk never leaves it empty or cut.
bool Simulador::SalvaDadosBombasLocked() {
    // Set only by a failed rename of an unreadable data file.
    if (naoGravarDados_) return false;
    const std::string temp = arquivoDados_ + ".tmp";
    std::error_code ec;
    bool ok = false;
    {
        FileW w;
        // Mode 0 truncates, so a leftover temporary file from an earlier failed save is
        // overwritten.
        if (w.Open(temp, 0)) {
            for (int s = 0; s < kNumSlaves; ++s) {
                w.WriteLine(Cabecalho("SLAVE", s + 1));
                for (int b = 0; b < kNumBombas; ++b) {
                    w.WriteLine(Cabecalho("BOMBA", b + 1));
                    for (int n = 0; n < kNumBicos; ++n) {
                        const DadosBico& B = d_.Slaves[s].Bombas[b].Bicos[n];
                        w.WriteLine(Cabecalho("BICO", n + 1));
                        w.WriteLine("Tot:\t" + std::to_string(B.Totalizador));
                        w.WriteLine("Ppl:\t" + std::to_string(B.PrecoPorLitro));
                    }
                }
            }
            w.Close();
            // Falhou covers failed writes as well as the close, so an incomplete temporary file is
            // never renamed over the data file.
            ok = !w.Falhou();
        }
    }
    if (ok) std::filesystem::rename(temp, arquivoDados_, ec);
    // On any failure the temporary file is removed and the existing data file is left untouched.
    if (!ok || ec) {
        std::filesystem::remove(temp, ec);
        AdicionaLinha("ERRO AO GRAVAR " + arquivoDados_);
        return false;
    }
    return true;
}

void Simulador::IniciaDadosSlaves(bool carrega) {
    const Passo passo(*this);
    IniciaDadosSlavesLocked(carrega);
}

void Simulador::IniciaDadosSlavesLocked(bool carrega) {
    // Totals and prices survive only when loading was asked for and fully succeeded; otherwise
    // every nozzle gets total 0 and price 1000.
    const bool carregou = carrega && CarregaDadosBombasLocked();
    for (int s = 0; s < kNumSlaves; ++s) {
        DadosSlave& S = d_.Slaves[s];
        S.AguardaAck = 0;
        S.IndiceGravacao = 0;
        S.IndiceLeitura = 0;
        S.NumAbastecimentos = 0;
        S.BombaAguardaAck = 0;
        S.CodigoAguardaAck = -1;
        S.ContadorWatchdog = 0;
        S.ModeloBomba = 0;
        S.CaracModelo = '1';
        S.ModoOperacao = 10;
        S.Ligada = 0;
        // Sends a SlaveLigada notification with false for each slave, so the window shows all
        // slaves off after a reset.
        DesligaSlaveLocked(s);
        S.NumBombas = 1;
        d_.SlaveUltimaResposta = 0;
        for (DadosBomba& P : S.Bombas) {
            P.VolumeUltimoAbast = 0;
            P.ValorUltimoAbast = 0;
            P.Estado = kRepouso;
            P.EstadoSalvo = kRepouso;
            P.BicoAtivo = 0;
            P.BicoResposta = 0;
            P.RespostaPendente = 0;
            // Because this differs from RESP_BOMBA_PRONTA, the first state step of a pump at rest
            // queues the ready answer.
            P.UltimaResposta = qev::RESP_RESET_SLAVE;
            P.PrePagoAtivo = 0;
            P.LimitePrePago = 0;
            P.AbastecimentoFechado = 0;
            P.TamResposta04 = 0;
            for (DadosBico& B : P.Bicos) {
                if (!carregou) {
                    B.Totalizador = 0;
                    B.PrecoPorLitro = 1000;
                }
                B.Volume = 0;
                B.Valor = 0;
            }
        }
    }
    // The loading path skips the panel refresh. Only a reset to defaults clears the model choice,
    // the off-line mark and the pump-count labels.
    if (carrega) return;
    for (int s = 0; s < kNumSlaves; ++s) {
        for (int b = 0; b < kNumBombas; ++b)
            for (int n = 1; n <= kNumBicos; ++n) AtualizaBico(s, b, n);
        d_.Paineis[s].ItemModelo = 0;
        d_.Paineis[s].OffLineMarcado = false;
        Notificacao n;
        n.slave = s;
        n.numero = 1;
        n.tipo = Notificacao::ConfiguraNumBombas;
        Notifica(n);
        n.tipo = Notificacao::LblNumBombas;
        n.texto = "1";
        Notifica(n);
        n.tipo = Notificacao::RestauraPainel;
        n.texto.clear();
        Notifica(n);
    }
}

// Passes false, so nothing is read from the file even if it exists. The file is not rewritten here
// either.
void Simulador::RestauraPadrao() {
    IniciaDadosSlaves(false);
}

std::string Simulador::SalvaMonitor(const std::string& pasta) {
    const Passo passo(*this);
    const plat::LocalTime t = clock_.Now();
    char nome[64];
    // Each field is reduced modulo 100. Two saves within the same second get the same name, and
    // the second truncates the first.
    std::snprintf(nome, sizeof nome, "LogSimuladorBomba_%i%02d%02d_%02d%02d%02d.txt", t.year % 100,
                  t.month % 100, t.day % 100, t.hour % 100, t.minute % 100, t.second % 100);
    // An empty folder puts the file relative to the current working directory.
    const std::string caminho =
        pasta.empty() ? std::string(nome) : (std::filesystem::path(pasta) / nome).string();
    FileW w;
    // An empty string signals failure to the caller, both here and after the final close.
    if (!w.Open(caminho, 0)) return {};
    std::string linha;
    for (size_t k = 0; k < memoLog_.size(); ++k) {
        linha.clear();
        LinhaVisivel(memoLog_.Linha(k), linha);
        w.WriteLine(linha);
    }
    w.Close();
    return w.Falhou() ? std::string() : caminho;
}

}  // namespace sim
