// The line files, the pump data file "DadosBombas.txt" and the close of the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "arquivo_dados.h"
#include "bancada.h"
#include "simulator/filew.h"

namespace simtest {
namespace {

namespace fs = std::filesystem;

// The nozzle value the engine holds when no file is loaded, totaliser 0 and price 1000, so
// ArquivoDados(kPadrao) is the text a close writes after a rejected or missing file.
const auto kPadrao = [](int, int, int) { return std::pair<uint32_t, uint32_t>{0, 1000}; };

// Counts only CR LF pairs, so a text with bare LF line ends counts 0; the 836 of a full data file
// is checked with it.
size_t Linhas(const std::string& t) {
    size_t n = 0;
    // Each search starts just past the previous pair, so "\r\n\r\n" counts 2 and no byte is
    // counted twice.
    for (size_t i = 0; (i = t.find("\r\n", i)) != std::string::npos; i += 2) ++n;
    return n;
}

// Empty when the two texts are alike; else where they part, with a few bytes of each (a
// whole data file in a failure hides the place).
std::string OndeDifere(const std::string& visto, const std::string& esperado) {
    if (visto == esperado) return {};
    // i stops at the first differing byte, or at the end of the shorter text when one is a prefix
    // of the other.
    size_t i = 0;
    while (i < visto.size() && i < esperado.size() && visto[i] == esperado[i]) ++i;
    // The excerpt starts 20 bytes before the split so the bytes on both sides show: at i = 100
    // both excerpts cover bytes 80 to 119. Since i never exceeds either size, de is within both
    // strings and substr does not throw; a shorter tail just gives a shorter excerpt.
    const size_t de = i < 20 ? 0 : i - 20;
    return "byte " + std::to_string(i) + " of " + std::to_string(visto.size()) + ": \"" +
           visto.substr(de, 40) + "\" where \"" + esperado.substr(de, 40) + "\" was expected";
}

// The first nozzle whose totaliser or price is not valor(slave, pump, nozzle), as
// "slave/pump/nozzle tot/ppl"; empty when every nozzle holds its value.
template <typename Valor>
std::string PrimeiroDiferente(const sim::DadosSimulador& d, const Valor& valor) {
    // Walks all 256 nozzles in file order, slave then pump then nozzle, so the first mismatch
    // reported is the earliest one in the file.
    for (int s = 1; s <= 4; ++s)
        for (int p = 1; p <= 16; ++p)
            for (int n = 1; n <= 4; ++n) {
                // valor takes 1-based numbers as in the file headers while the arrays are 0-based.
                const sim::DadosBico& B = d.Slaves[s - 1].Bombas[p - 1].Bicos[n - 1];
                // valor must return something comparable with a pair of the two uint32_t fields.
                if (std::pair(B.Totalizador, B.PrecoPorLitro) != valor(s, p, n))
                    return std::to_string(s) + "/" + std::to_string(p) + "/" + std::to_string(n) +
                           " " + std::to_string(B.Totalizador) + "/" +
                           std::to_string(B.PrecoPorLitro);
            }
    return {};
}

TEST(FileR, ReadsLinesAndValuesByNumber) {
    testsupport::TempDrive pasta;
    const fs::path com = pasta.root() / "com.txt", sem = pasta.root() / "sem.txt",
                   val = pasta.root() / "v.txt";
    // Line ends are mixed on purpose: "a" ends in CR LF and "b" in a bare LF, and both must come
    // back without their line end.
    GravaArquivo(com, "a\r\nb\nc\r\n");
    GravaArquivo(sem, "a\nb\nc");
    // Each line tests one case of ReadValue: a tab after the colon, spaces after it, no colon, a
    // second colon and a last line with no line break.
    GravaArquivo(val, "Ppl:\t1000\nPpl:  1000\nsem dois pontos\nTot: 5 : 6\nTot:5");
    sim::FileR r;
    // A reader that has never opened a file gives an empty line.
    EXPECT_EQ(r.ReadLine(1), "");  // not open
    // Open reports 0 for a file that does not exist and 1 for one it opened.
    EXPECT_EQ(r.Open((pasta.root() / "falta.txt").string()), 0);
    EXPECT_EQ(r.ReadLine(1), "");
    ASSERT_EQ(r.Open(com.string()), 1);
    EXPECT_EQ(r.ReadLine(2), "b");
    EXPECT_EQ(r.ReadLine(3), "c");
    EXPECT_FALSE(r.Faltou());
    // A line number past the end gives an empty text and sets Faltou, which the successful read
    // just before had left false.
    EXPECT_EQ(r.ReadLine(4), "");
    EXPECT_TRUE(r.Faltou());
    EXPECT_EQ(r.ReadLine(0), "");
    // Lines are found by number, so an earlier line can still be read after later ones.
    EXPECT_EQ(r.ReadLine(1), "a");
    // A missing file afterwards leaves the reader on its file.
    EXPECT_EQ(r.Open((pasta.root() / "falta.txt").string()), 1);
    EXPECT_EQ(r.ReadLine(2), "b");
    ASSERT_EQ(r.Open(sem.string()), 1);
    EXPECT_EQ(r.ReadLine(3), "c");
    EXPECT_FALSE(r.Faltou());
    // In this file, which has no final line break, number 5 returns the last line "c" and Faltou
    // is set all the same.
    EXPECT_EQ(r.ReadLine(5), "c");
    EXPECT_TRUE(r.Faltou());
    ASSERT_EQ(r.Open(val.string()), 1);
    // The tab after the colon is kept while the spaces on the next line are dropped, and only the
    // first colon splits, so "Tot: 5 : 6" gives "5 : 6".
    EXPECT_EQ(r.ReadValue(1, ":"), "\t1000");
    EXPECT_EQ(r.ReadValue(2, ":"), "1000");
    EXPECT_EQ(r.ReadValue(3, ":"), "");
    EXPECT_EQ(r.ReadValue(4, ":"), "5 : 6");
    EXPECT_EQ(r.ReadValue(5, ":"), "5");  // the last line without a line break
    EXPECT_EQ(r.ReadValue(6, ":"), "");
    EXPECT_EQ(r.ReadValue(9, ":"), "");
    // Reopening the same reader reads the new contents, here a file whose only line ends in LF.
    GravaArquivo(val, "Tot:5\n");
    ASSERT_EQ(r.Open(val.string()), 1);
    EXPECT_EQ(r.ReadValue(1, ":"), "5");
}

TEST(FileW, WritesCrLfLinesInItsModes) {
    testsupport::TempDrive pasta;
    const std::string f = (pasta.root() / "w.txt").string();
    // Old contents, to show that mode 0 replaces the file.
    GravaArquivo(f, "velho\r\n");
    {
        sim::FileW w;
        // Writing before any Open fails.
        EXPECT_FALSE(w.WriteLine("x"));
        // Only modes 0 and 1 are accepted here.
        EXPECT_FALSE(w.Open(f, 2));
        ASSERT_TRUE(w.Open(f, 0));
        // A second Open while a file is open reports success but writes still go to the first
        // file, and the second one is never created.
        EXPECT_TRUE(w.Open((pasta.root() / "outro.txt").string(), 0));  // the first stays
        EXPECT_TRUE(w.WriteLine("um"));
        EXPECT_TRUE(w.WriteLine(""));
        // The text is written up to its embedded NUL, so only "a" reaches the file.
        EXPECT_TRUE(w.WriteLine(std::string("a\0b", 3)));
    }
    // Leaving the block has closed the writer and put its lines on disk.
    EXPECT_EQ(LeArquivo(f), "um\r\n\r\na\r\n");
    EXPECT_FALSE(fs::exists(pasta.root() / "outro.txt"));
    {
        sim::FileW w;
        // Mode 1 appends after the existing lines.
        ASSERT_TRUE(w.Open(f, 1));
        w.WriteLine("mais");
        EXPECT_TRUE(w.Close());
        EXPECT_FALSE(w.Falhou());
    }
    EXPECT_EQ(LeArquivo(f), "um\r\n\r\na\r\nmais\r\n");
}

TEST(DadosBombas, RoundTripsByteForByte) {
    Bancada b(false);
    // Every value encodes its place, so a slip between nozzles shows. Slave 2, pump 3, nozzle 4
    // gives 200000 + 300 + 4 = 200304 and a price of 1000 + 20 + 4 = 1024, and the last nozzle
    // holds a value above 2^31.
    const std::string texto = ArquivoDados([](int s, int p, int n) {
        return std::pair<uint32_t, uint32_t>{s == 4 && p == 16 && n == 4
                                                 ? 4000000000u
                                                 : static_cast<uint32_t>(s * 100000 + p * 100 + n),
                                             static_cast<uint32_t>(1000 + s * 10 + n)};
    });
    // 4 slaves × (1 header + 16 pumps × (1 header + 4 nozzles × 3 lines)) = 4 × 209 = 836 lines.
    ASSERT_EQ(Linhas(texto), 836u);
    GravaArquivo(b.Arquivo(), texto);
    ASSERT_TRUE(b.engine->Inicia());
    const sim::DadosSimulador d = b.engine->Dados();
    EXPECT_EQ(d.Slaves[1].Bombas[2].Bicos[3].Totalizador, 200304u);
    EXPECT_EQ(d.Slaves[1].Bombas[2].Bicos[3].PrecoPorLitro, 1024u);
    EXPECT_EQ(d.Slaves[3].Bombas[15].Bicos[3].Totalizador, 4000000000u);  // above 2^31, unsigned
    // This value does not come from the file.
    EXPECT_EQ(d.Slaves[0].Bombas[0].UltimaResposta, 19);
    b.engine->Fecha();
    // The close writes back exactly the bytes that were read.
    EXPECT_EQ(LeArquivo(b.Arquivo()), texto);
    // The save goes through a temporary file, which must be gone afterwards.
    EXPECT_FALSE(fs::exists(b.Arquivo() + ".tmp"));
}

TEST(DadosBombas, AMissingFileGivesDefaultsAndTheCloseWritesItWhole) {
    Bancada b(false);
    ASSERT_TRUE(b.engine->Inicia());
    const sim::DadosSimulador d = b.engine->Dados();
    for (const auto& s : d.Slaves) {
        EXPECT_EQ(s.NumBombas, 1);
        EXPECT_EQ(s.Ligada, 0);
        for (const auto& p : s.Bombas) {
            EXPECT_EQ(p.Estado, '0');
            EXPECT_EQ(p.UltimaResposta, 19);
            for (const auto& n : p.Bicos) {
                EXPECT_EQ(n.Totalizador, 0u);
                EXPECT_EQ(n.PrecoPorLitro, 1000u);
            }
        }
    }
    b.engine->Fecha();
    const std::string t = LeArquivo(b.Arquivo());
    EXPECT_EQ(t, ArquivoDados(kPadrao));
    // Pins the exact layout of the first nozzle: tabs after the keys and CR LF after every line.
    EXPECT_EQ(t.substr(0, 51), "[SLAVE 1]\r\n[BOMBA 1]\r\n[BICO 1]\r\nTot:\t0\r\nPpl:\t1000\r\n");
}

TEST(DadosBombas, ValueLinesAreReadByTheirPlace) {
    // Slave 1, pump 1, nozzle 1 holds 1011 and the last nozzle 4000 + 160 + 4 = 4164, which checks
    // that the rest of the file still loads after a bad value.
    const auto base = [](int s, int p, int n) {
        return std::pair<uint32_t, uint32_t>{static_cast<uint32_t>(s * 1000 + p * 10 + n), 2000};
    };
    struct Caso {
        const char* nome;
        std::string de, para;
        uint32_t tot, ppl;  // of slave 1, pump 1, nozzle 1
    } casos[] = {
        {"letters give 0", "Tot:\t1011\r\n", "Tot:\tabc\r\n", 0, 2000},
        {"no colon gives 0", "Tot:\t1011\r\n", "Tot 1011\r\n", 0, 2000},
        {"blanks and a sign", "Tot:\t1011\r\n", "Tot:  \t-77\r\n", 0, 2000},
        {"digits up to a letter", "Tot:\t1011\r\n", "Tot:\t12x4\r\n", 12, 2000},
        {"too big is held", "Tot:\t1011\r\n", "Tot:\t99999999999\r\n", 4294967295u, 2000},
        {"swapped keys", "Tot:\t1011\r\nPpl:\t2000\r\n", "Ppl:\t2000\r\nTot:\t1011\r\n", 2000,
         1011},
        {"LF only", "\r\n", "\n", 1011, 2000},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b(false);
        std::string t = ArquivoDados(base);
        // This marker means every line end becomes a bare LF rather than one text being replaced.
        if (std::string(c.de) == "\r\n") {
            for (size_t i; (i = t.find("\r\n")) != std::string::npos;) t.replace(i, 2, "\n");
        } else {
            // find returns the first occurrence, which is the first nozzle's line.
            t.replace(t.find(c.de), c.de.size(), c.para);
        }
        GravaArquivo(b.Arquivo(), t);
        // A bad value is read as a number and does not reject the file.
        EXPECT_TRUE(b.engine->CarregaDadosBombas());
        const sim::DadosBico n = b.engine->Dados().Slaves[0].Bombas[0].Bicos[0];
        EXPECT_EQ(n.Totalizador, c.tot);
        EXPECT_EQ(n.PrecoPorLitro, c.ppl);
        EXPECT_EQ(b.engine->Dados().Slaves[3].Bombas[15].Bicos[3].Totalizador, 4164u);
    }
}

TEST(DadosBombas, AFileLoadsToItsLastLineOrIsKeptAside) {
    // Only the last nozzle differs (888/4321), so rfind on its lines finds the end of the file,
    // and a file cut before them cannot pass as whole.
    const auto base = [](int s, int p, int n) {
        return std::pair<uint32_t, uint32_t>{s == 4 && p == 16 && n == 4 ? 888 : 777,
                                             s == 4 && p == 16 && n == 4 ? 4321 : 3000};
    };
    const std::string inteiro = ArquivoDados(base);
    std::string lf = inteiro;
    for (size_t i; (i = lf.find("\r\n")) != std::string::npos;) lf.replace(i, 2, "\n");
    // The file up to the end of `ate`'s last occurrence.
    const auto ate = [&](const std::string& fim) {
        return inteiro.substr(0, inteiro.rfind(fim) + fim.size());
    };
    std::string bomba2 = inteiro;
    // Mislabels the first pump header, so headers are checked against their place.
    bomba2.replace(bomba2.find("[BOMBA 1]"), 9, "[BOMBA 2]");
    std::string minusculo = inteiro;
    // Header matching is case-sensitive.
    minusculo.replace(minusculo.find("[SLAVE 3]"), 9, "[slave 3]");
    const struct Caso {
        const char* nome;
        std::string texto;
        bool carrega;
    } casos[] = {
        {"last line without its line end", ate("Ppl:\t4321"), true},
        {"LF, last line without its line end", lf.substr(0, lf.size() - 1), true},
        {"cut after the last header", ate("[BICO 4]\r\n"), false},
        {"cut at the end of the last header", ate("[BICO 4]"), false},
        {"cut after the last total", ate("Tot:\t888\r\n"), false},
        {"cut at the end of the last total", ate("Tot:\t888"), false},
        {"cut inside the last header", inteiro.substr(0, inteiro.size() - 30), false},
        {"pump 2 for pump 1", bomba2, false},
        {"a header in lower case", minusculo, false},
        {"not a data file", "lixo", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        Bancada b(false);
        GravaArquivo(b.Arquivo(), c.texto);
        ASSERT_TRUE(b.engine->Inicia());
        // A loaded file gives base everywhere and a rejected one leaves every nozzle at the
        // defaults.
        EXPECT_EQ(PrimeiroDiferente(b.engine->Dados(), c.carrega ? base : kPadrao), "");
        if (c.carrega) {
            EXPECT_FALSE(fs::exists(b.Arquivo() + ".invalido"));
            b.engine->Fecha();
            // Even LF input or a missing final line end is saved with CR LF after every line.
            EXPECT_EQ(OndeDifere(LeArquivo(b.Arquivo()), inteiro), "");  // CR LF after every line
            continue;
        }
        // The rejected file is kept aside byte for byte before the engine goes on with defaults.
        EXPECT_EQ(OndeDifere(LeArquivo(b.Arquivo() + ".invalido"), c.texto), "");
        const std::vector<std::string> memo = b.engine->MemoLog();
        EXPECT_EQ(
            memo.empty() ? "" : memo.back(),
            "ERRO AO LER " + b.Arquivo() + " - ARQUIVO GUARDADO COMO " + b.Arquivo() + ".invalido");
        b.engine->Fecha();
        // The close does not overwrite the kept file, and it writes the default data under the
        // real name.
        EXPECT_EQ(OndeDifere(LeArquivo(b.Arquivo() + ".invalido"), c.texto), "");
        EXPECT_EQ(OndeDifere(LeArquivo(b.Arquivo()), ArquivoDados(kPadrao)), "");
    }
}

TEST(DadosBombas, AFailedSaveLeavesTheOldFile) {
    Bancada b(false);
    const std::string velho = ArquivoDados([](int, int, int) {
        return std::pair<uint32_t, uint32_t>{5, 6};
    });
    GravaArquivo(b.Arquivo(), velho);
    ASSERT_TRUE(b.engine->Inicia());
    // Makes the data differ from the file, so an overwrite would show.
    b.engine->RestauraPadrao();
    // A directory at the temporary path makes the save fail before the real file is touched.
    fs::create_directory(b.Arquivo() + ".tmp");  // the temporary file cannot be made
    EXPECT_FALSE(b.engine->SalvaDadosBombas());
    EXPECT_EQ(LeArquivo(b.Arquivo()), velho);
    EXPECT_EQ(b.engine->MemoLog().back(), "ERRO AO GRAVAR " + b.Arquivo());
    fs::remove(b.Arquivo() + ".tmp");
    // Once the obstacle is gone the same data saves normally.
    EXPECT_TRUE(b.engine->SalvaDadosBombas());
    EXPECT_EQ(LeArquivo(b.Arquivo()), ArquivoDados(kPadrao));
}

TEST(DadosBombas, RestoringTheDefaultsResetsEverySlaveAndLeavesTheFile) {
    Bancada b(false);
    const std::string velho = ArquivoDados([](int, int, int) {
        return std::pair<uint32_t, uint32_t>{5, 6};
    });
    GravaArquivo(b.Arquivo(), velho);
    ASSERT_TRUE(b.engine->Inicia());
    b.Liga(0, 2);
    b.engine->MarcaOffLine(0, true);
    // Resets the slaves and panels in memory only; the file must stay as loaded.
    b.engine->IniciaDadosSlaves(false);
    const sim::DadosSimulador d = b.engine->Dados();
    EXPECT_EQ(d.Slaves[0].Ligada, 0);
    EXPECT_EQ(d.Slaves[0].ModeloBomba, 0);
    EXPECT_EQ(d.Slaves[0].ModoOperacao, 10);
    EXPECT_EQ(d.Paineis[0].ItemModelo, 0);
    EXPECT_FALSE(d.Paineis[0].OffLineMarcado);
    EXPECT_EQ(d.Slaves[2].Bombas[5].Bicos[1].Totalizador, 0u);
    EXPECT_EQ(d.Slaves[2].Bombas[5].Bicos[1].PrecoPorLitro, 1000u);
    EXPECT_EQ(LeArquivo(b.Arquivo()), velho);
    // The windows are told: every nozzle, the layout for one pump, the panel.
    int bicos = 0, layouts = 0, paineis = 0;
    // Retira drains the queue. The loaded values were 5/6, so only nozzle updates from the reset
    // match 0/1000.
    for (const sim::Notificacao& n : b.fila.Retira()) {
        bicos += n.tipo == sim::Notificacao::AtualizaBico && n.totalizador == 0 && n.preco == 1000;
        layouts += n.tipo == sim::Notificacao::ConfiguraNumBombas && n.numero == 1;
        paineis += n.tipo == sim::Notificacao::RestauraPainel;
    }
    // 4 slaves × 16 pumps × 4 nozzles.
    EXPECT_EQ(bicos, 256);
    EXPECT_EQ(layouts, 4);
    EXPECT_EQ(paineis, 4);
}

TEST(Fecho, TheReceiverIsJoinedBeforeTheSave) {
    Bancada b;
    b.Liga(0, 2);
    // A driver that keeps sending while the window closes.
    std::atomic<bool> para{false};
    // Sends the same request repeatedly until told to stop, so datagrams are still arriving during
    // Fecha.
    std::thread driver([&] {
        auto s = plat::SystemUdp().Open();
        s->Bind(0);
        const std::string t = Req('1', "121100012345");
        while (!para.load()) {
            s->SendTo(b.engine->Porta(), t.data(), t.size());
            uint8_t buf[64];
            s->Receive(buf, sizeof buf, 1);
        }
    });
    // Waits until 20 datagrams have been handled, so the receiver is running before the close.
    ASSERT_TRUE(b.engine->EsperaDatagramas(20, 10000));
    b.engine->Fecha();
    const uint64_t tratados = b.engine->DatagramasTratados();
    para.store(true);
    driver.join();
    // The count is frozen from the moment Fecha returns, showing the receiver had stopped before
    // the save.
    EXPECT_EQ(b.engine->DatagramasTratados(), tratados);  // nothing handled after the close
    std::string esperado = ArquivoDados(kPadrao);
    // The handled requests changed only slave 1, pump 1, nozzle 1, the first "Tot:\t0" in the
    // file.
    esperado.replace(esperado.find("Tot:\t0"), 6, "Tot:\t123450");
    EXPECT_EQ(LeArquivo(b.Arquivo()), esperado);
}

TEST(Fecho, NotificationsReachAnotherThread) {
    Bancada b;
    b.Liga(0);
    b.Envia(Req('1', std::string("094") + '\xA1'));  // 4 pumps, mode A
    // The notification is raised on the engine's receiving thread and must reach this waiting
    // thread.
    EXPECT_TRUE(b.fila.Espera(
        [](const sim::Notificacao& n) {
            return n.tipo == sim::Notificacao::LblNumBombas && n.texto == "4";
        },
        10000));
}

}  // namespace
}  // namespace simtest
