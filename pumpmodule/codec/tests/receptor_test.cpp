/*
 * Checks the JEX receiver in its two modes. In byte mode, Alimenta takes one byte at a time and
 * returns an Evento, with a frame allowed to span several reads; Reinicia drops a half-received
 * frame. In datagram mode, Datagrama handles one datagram on its own, walking its text up to the
 * zero byte, and LinhasDatagrama turns the result into log lines. In both modes a received frame
 * is kept in BUF_RX, from STX through 0xF0, without its two check characters and ETX. Tamanho
 * gives that stored length, and Estado goes back to 0 after any final outcome.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check.h"
#include "jex_receptor.h"

namespace {

using Evento = jex::ReceptorJex::Evento;
using jex_test::ComCheck;

// Feeds the bytes and returns every outcome that is not Continua, in order.
std::vector<Evento> Alimenta(jex::ReceptorJex& rx, const std::string& bytes) {
    // Besides collecting outcomes, after every byte it checks that the state stays within 0 to 4
    // and the stored length never passes kTamRx.
    std::vector<Evento> r;
    for (unsigned char c : bytes) {
        const Evento e = rx.Alimenta(c);
        if (e != Evento::Continua) r.push_back(e);
        EXPECT_LE(rx.Estado(), 4);
        EXPECT_LE(rx.Tamanho(), jex::kTamRx);
    }
    return r;
}

std::string Corpo(const jex::ReceptorJex& rx) {
    // Copies exactly Tamanho bytes, so zero bytes stored inside the body are kept.
    return std::string(reinterpret_cast<const char*>(rx.BUF_RX()), rx.Tamanho());
}

TEST(ReceptorJex, WholeAnswerIsKeptThroughItsF0) {
    jex::ReceptorJex rx;
    const std::string resposta = jex::EscreveResposta(3, 2,
                                                      "\xF7"
                                                      "11\xF8"
                                                      "08");
    EXPECT_EQ(Alimenta(rx, resposta), std::vector<Evento>{Evento::Completo});
    EXPECT_EQ(rx.Estado(), 0);
    // The last three bytes of the written answer are the two check characters and the ETX, which
    // are not stored.
    EXPECT_EQ(Corpo(rx), resposta.substr(0, resposta.size() - 3));
    // The stored body is followed by a zero byte in the buffer, which lets it also be read as
    // text.
    EXPECT_EQ(rx.BUF_RX()[rx.Tamanho()], 0);
}

TEST(ReceptorJex, BytesBeforeStxAreIgnored) {
    jex::ReceptorJex rx;
    const std::string resposta = jex::EscreveResposta(1, 1, "");
    // Each of the five leading bytes gives Ignorado, including 0x03, 0xF0 and 0x15, because none
    // of them is STX.
    const std::string linha = std::string("\x03\xF0zz\x15", 5) + resposta;
    std::vector<Evento> esperado(5, Evento::Ignorado);
    esperado.push_back(Evento::Completo);
    EXPECT_EQ(Alimenta(rx, linha), esperado);
}

TEST(ReceptorJex, StxAndZeroInsideTheBodyAreData) {
    jex::ReceptorJex rx;
    // Once a frame has started, a second STX or a zero byte in the body is stored as data rather
    // than restarting or ending the frame.
    const std::string resposta = jex::EscreveResposta(1, 15, std::string("\x02\x00", 2));
    EXPECT_EQ(Alimenta(rx, resposta), std::vector<Evento>{Evento::Completo});
    EXPECT_EQ(Corpo(rx), resposta.substr(0, resposta.size() - 3));
}

TEST(ReceptorJex, CheckAndEtxFaults) {
    struct Caso {
        const char* nome;
        std::string bytes;
        Evento evento;
    };
    const std::string ok = jex::EscreveResposta(2, 12, "\x06");
    const size_t k = ok.size() - 3;  // first check character
    // A body whose check characters are both letters ("AB"), sent in lower case.
    std::string corpo(
        "\x02"
        "1\xF6"
        "15\xFF"
        "4?\xF0",
        9);
    uint8_t x = 0;
    for (size_t i = 0; i < corpo.size(); ++i) {
        if (i != 7) x = static_cast<uint8_t>(x ^ static_cast<uint8_t>(corpo[i]));
    }
    corpo[7] = static_cast<char>(x ^ 0xAB);
    std::string minusculas = ComCheck(corpo);
    ASSERT_EQ(minusculas.substr(9, 2), "AB");
    // Turning the letters to lower case must be refused at the first check character.
    minusculas[9] = 'a';
    minusculas[10] = 'b';
    std::string lrc1 = ok;
    // Each first or second check character is swapped between '0' and '1', so it always differs
    // from the one computed.
    lrc1[k] = lrc1[k] == '0' ? '1' : '0';
    std::string lrc2 = ok;
    lrc2[k + 1] = lrc2[k + 1] == '0' ? '1' : '0';
    std::string etx = ok;
    // An STX where the ETX belongs.
    etx[k + 2] = 0x02;
    const Caso casos[] = {
        {"lower-case check", minusculas, Evento::ErroLrc1},
        {"first check", lrc1, Evento::ErroLrc1},
        {"second check", lrc2, Evento::ErroLrc2},
        {"no ETX", etx, Evento::ErroEtx},
    };
    for (const Caso& c : casos) {
        jex::ReceptorJex rx;
        const std::vector<Evento> r = Alimenta(rx, c.bytes);
        ASSERT_FALSE(r.empty()) << c.nome;
        EXPECT_EQ(r.front(), c.evento) << c.nome;
        // Each fault is reported on the byte where it is found, and the receiver is back in state
        // 0, ready for a new STX.
        EXPECT_EQ(rx.Estado(), 0) << c.nome;
    }
}

TEST(ReceptorJex, HundredBytesThroughF0AcceptedHundredAndOneRefused) {
    // The 94 body characters plus the five header bytes and the 0xF0 make exactly 100 stored
    // bytes; the check characters and ETX bring the string to 103.
    const std::string cem = jex::EscreveResposta(1, 15, std::string(94, '5'));
    ASSERT_EQ(cem.size(), 100u + 3u);
    jex::ReceptorJex rx;
    EXPECT_EQ(Alimenta(rx, cem), std::vector<Evento>{Evento::Completo});
    EXPECT_EQ(rx.Tamanho(), 100u);

    // No 0xF0 among the first 100 bytes: the 101st is refused, whatever it is.
    for (uint8_t ultimo : {uint8_t{'5'}, uint8_t{0xF0}}) {
        // The header and 95 characters fill 100 bytes without a 0xF0, so the 101st byte is refused
        // even when it is the 0xF0 itself.
        std::string longo =
            "\x02"
            "1\xF6"
            "15" +
            std::string(95, '5');
        longo += static_cast<char>(ultimo);
        ASSERT_EQ(longo.size(), 101u);
        jex::ReceptorJex r2;
        for (size_t i = 0; i < 100; ++i) {
            EXPECT_EQ(r2.Alimenta(static_cast<uint8_t>(longo[i])), Evento::Continua) << i;
        }
        EXPECT_EQ(r2.Alimenta(ultimo), Evento::ErroTamMax);
        EXPECT_EQ(r2.Estado(), 0);
        // After the refusal the 100 bytes stay counted until the next STX starts a frame, and that
        // frame is then received normally.
        EXPECT_EQ(r2.Tamanho(), 100u);
        // The next frame is received whole.
        EXPECT_EQ(Alimenta(r2, cem), std::vector<Evento>{Evento::Completo});
    }
}

TEST(ReceptorJex, ReiniciaDropsACutOffFrame) {
    const std::string resposta = jex::EscreveResposta(4, 3,
                                                      "\xF7"
                                                      "11\xFA"
                                                      "0000100");
    // Everything up to and including the 0xF0, with the check characters and ETX missing.
    const std::string cortada = resposta.substr(0, resposta.size() - 3);
    // Without a restart the next answer's STX is taken for the old frame's check character.
    jex::ReceptorJex sem;
    EXPECT_TRUE(Alimenta(sem, cortada).empty());
    // State 2 is where the receiver waits for the first check character.
    EXPECT_EQ(sem.Estado(), 2);
    EXPECT_EQ(Alimenta(sem, resposta).front(), Evento::ErroLrc1);
    EXPECT_EQ(sem.Estado(), 0);

    jex::ReceptorJex com;
    Alimenta(com, cortada);
    // Reinicia clears the state and the length, so the next STX starts a new frame.
    com.Reinicia();
    EXPECT_EQ(com.Estado(), 0);
    EXPECT_EQ(com.Tamanho(), 0u);
    EXPECT_EQ(Alimenta(com, resposta), std::vector<Evento>{Evento::Completo});
    EXPECT_EQ(Corpo(com), cortada);
}

// ---- One datagram at a time (the UDP link)

struct CasoDatagrama {
    const char* nome;
    // The expected log lines that LinhasDatagrama gives for this outcome and text.
    std::string datagrama;  // its text, up to its zero byte
    Evento evento;
    std::vector<std::string> linhas;
};

// Answer 02 of module 3: pump 1, nozzle 2, status 03.
std::string Status() {
    return jex::EscreveResposta(3, 2,
                                "\xF7"
                                "12\xF8"
                                "03");
}

TEST(ReceptorJexDatagrama, EachDatagramAlone) {
    const std::string status = Status();
    const std::string corpo = status.substr(0, status.size() - 3);
    std::string lrc1 = status;
    // Flipping the lowest bit always changes the check character, so it can never match.
    lrc1[lrc1.size() - 3] ^= 1;
    std::string lrc2 = status;
    lrc2[lrc2.size() - 2] ^= 1;
    std::string etx = status;
    etx.back() = 'X';
    const std::string lixo10 = "ABCDEFGHIJ";
    const std::string lixo12 = "ABCDEFGHIJKL";
    const std::string parte = status.substr(0, 6);
    // 99 bytes of STX and body without 0xF0: the zero byte is the 100th stored, so the walk
    // ends in the body; 100 bytes: the zero byte would be the 101st.
    const std::string corpo99 = "\x02" + std::string(98, '7');
    const std::string corpo100 = "\x02" + std::string(99, '7');
    // Every expected log line starts with this prefix.
    const std::string l = "blObtemRespJex - ";
    const std::vector<CasoDatagrama> casos = {
        {"sound", status, Evento::Completo, {}},
        {"bytes after the ETX", status + "zz", Evento::Completo, {}},
        {"10 bytes before STX", lixo10 + status, Evento::Completo, {}},
        {"12 bytes before STX",
         lixo12 + status,
         Evento::Completo,
         {l + "ERRO_PROCURA_STX RX: " + lixo12 + status,
          l + "ERRO_PROCURA_STX RX: " + lixo12 + status}},
        {"wrong first check", lrc1, Evento::ErroLrc1, {l + "ERRO_LRC1 RX: " + lrc1}},
        {"wrong second check", lrc2, Evento::ErroLrc2, {l + "ERRO_LRC2 RX: " + lrc2}},
        {"no ETX",
         etx,
         Evento::ErroEtx,
         {l + "ERRO_ETX RX: " + etx, l + "ERRO_PASSOS_OBTEM_RX RX: " + etx}},
        {"part of a body",
         parte,
         Evento::Incompleto,
         {l + "ERRO_OBTER_MENSAGEM RX: " + parte + " CONT: 7"}},
        {"nothing", "", Evento::Incompleto, {l + "ERRO_OBTER_MENSAGEM RX:  CONT: 1"}},
        // The zero byte after the text is skipped too: the 12th.
        {"11 bytes and nothing else",
         "ABCDEFGHIJK",
         Evento::Incompleto,
         {l + "ERRO_PROCURA_STX RX: ABCDEFGHIJK", l + "ERRO_PROCURA_STX RX: ABCDEFGHIJK",
          l + "ERRO_OBTER_MENSAGEM RX: ABCDEFGHIJK CONT: 12"}},
        {"99 bytes of body",
         corpo99,
         Evento::Incompleto,
         {l + "ERRO_OBTER_MENSAGEM RX: " + corpo99 + " CONT: 100"}},
        {"100 bytes of body",
         corpo100,
         Evento::ErroTamMax,
         {l + "TAM_MAX_MSG_JEX_RX RX: " + corpo100}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        jex::ReceptorJex rx;
        const auto r =
            rx.Datagrama(reinterpret_cast<const uint8_t*>(c.datagrama.data()), c.datagrama.size());
        EXPECT_EQ(r.evento, c.evento);
        if (c.evento == Evento::Completo) {
            EXPECT_EQ(Corpo(rx), corpo);
        }
        EXPECT_EQ(jex::LinhasDatagrama(r, c.datagrama), c.linhas);
    }
}

TEST(ReceptorJexDatagrama, AFragmentNeverJoinsTheNextAndAFrameNeverSpansTwo) {
    const std::string status = Status();
    const auto dado = [](const std::string& s) {
        return reinterpret_cast<const uint8_t*>(s.data());
    };
    jex::ReceptorJex rx;
    const std::string parte = status.substr(0, 6);
    // A partial datagram leaves the receiver in state 1, yet the next datagram is searched for its
    // own STX and received whole.
    EXPECT_EQ(rx.Datagrama(dado(parte), parte.size()).evento, Evento::Incompleto);
    EXPECT_EQ(rx.Estado(), 1);
    EXPECT_EQ(rx.Datagrama(dado(status), status.size()).evento, Evento::Completo);
    EXPECT_EQ(Corpo(rx), status.substr(0, status.size() - 3));
    // The rest of a frame alone is searched for STX again.
    const std::string resto = status.substr(6);
    // The tail of the first frame has no STX of its own, so on its own it is only Incompleto.
    EXPECT_EQ(rx.Datagrama(dado(resto), resto.size()).evento, Evento::Incompleto);
    // The byte-fed receiver, by contrast, goes on with a frame across reads.
    jex::ReceptorJex usb;
    // The same two pieces fed byte by byte give one complete frame.
    EXPECT_TRUE(Alimenta(usb, parte).empty());
    EXPECT_EQ(Alimenta(usb, resto), std::vector<Evento>{Evento::Completo});
    EXPECT_EQ(jex::kVormic.recepcao, jex::Recepcao::PorByte);
    EXPECT_EQ(jex::kVormicSim.recepcao, jex::Recepcao::PorDatagrama);
}

TEST(ReceptorJexDatagrama, OnlyTheFirstHundredBytesCount) {
    // 100 bytes of text (after it, a sound frame that the area does not keep): the zero
    // byte is the 101st walked.
    const std::string longo = std::string(100, 'x') + jex::EscreveResposta(1, 1, "");
    jex::ReceptorJex rx;
    const auto r = rx.Datagrama(reinterpret_cast<const uint8_t*>(longo.data()), longo.size());
    EXPECT_EQ(r.evento, Evento::Incompleto);
    // 91 is the 101 walked bytes less the first ten, all without STX; that matches the 12-byte
    // cases above, where only the 11th and 12th bytes logged ERRO_PROCURA_STX.
    EXPECT_EQ(r.sem_stx, 91u);
    EXPECT_EQ(r.passos, 101u);
    // A null pointer is walked as empty text, taking one step, the same as the empty datagram
    // case.
    EXPECT_EQ(rx.Datagrama(nullptr, 5).passos, 1u);
}

}  // namespace
