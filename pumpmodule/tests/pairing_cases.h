#pragma once
// The scripted module's answers of both builds' pairing tests, and the message each build's
// analysis turns each one into.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Vormic.h"
#include "jex_codec.h"
#include "testsupport/scripted_module.h"

struct CasoPareamento {
    const char* nome;
    testsupport::ScriptedModule::Answer resposta;  // of module 4
    uint32_t msg;
    uint32_t wparam;
    int32_t lparam;
};

// The record is the sample one: pump 2 nozzle 3.
inline std::vector<CasoPareamento> RespostasPareamento() {
    using Module = testsupport::ScriptedModule;
    return {
        {"status 6", Module::Status(2, 3, 6), MM_EVENTO_BOMBA_ABASTECENDO, 423, 0},
        {"volume", Module::Value(3, 1, 2, 1234567), MM_EVENTO_BOMBA_ENVIOU_VOLUME, 412, 1234567},
        {"total", Module::Value(4, 1, 2, 123456789), MM_EVENTO_BOMBA_ENVIOU_TOTAL, 412, 123456789},
        {"price", Module::Value(5, 4, 1, 4999), MM_EVENTO_BOMBA_ENVIOU_PRECO, 441, 4999},
        {"amount", Module::Value(14, 4, 1, 12345), MM_JEX_EVENTO_INFO_VALOR_ABAST, 441, 12345},
        {"ack", Module::Ack(), MM_RESPONDEU_ACK, 400, 6},
        {"record", Module::MakeRecord(jex::RESP_ABAST_BO, Module::SampleRecord()),
         MM_EVENTO_BOMBA_ABASTECEU, 423, 0},
    };
}

// Quantities that are not all digits (a sign, a blank, a letter), refused by both builds with
// the same line, followed by the frame as stored: nothing reaches the host.
struct CasoRecusado {
    const char* nome;
    testsupport::ScriptedModule::Answer resposta;  // of module 4
    const char* linha;
};
inline std::vector<CasoRecusado> QuantidadesRecusadas() {
    using Module = testsupport::ScriptedModule;
    Module::Record sinal = Module::SampleRecord();
    sinal.start = "-00123450";
    Module::Record letra = Module::SampleRecord();
    letra.price = "00499O0";
    return {
        {"total with a sign",
         {jex::RESP_OBTEM_TOT,
          "\xF7"
          "11\xFB"
          "-00000005"},
         "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI 411 - RX "},
        {"volume with a blank",
         {jex::RESP_OBTEM_VOL,
          "\xF7"
          "12\xFA"
          "00012 4"},
         "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI 412 - RX "},
        {"price with a plus",
         {jex::RESP_OBTEM_PPL,
          "\xF7"
          "41\xFC"
          "+004999"},
         "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI 441 - RX "},
        {"amount with a letter",
         {jex::RESP_INFO_VALOR_ABAST,
          "\xF7"
          "41\xFA"
          "12a4567"},
         "AnalisaRxJex - ERRO_VALOR_INVALIDO - JEX_BO_BI 441 - RX "},
        {"record's start total with a sign", Module::MakeRecord(jex::RESP_ABAST_BO, sinal),
         "AnalisaRxJex - ERRO_MSG_ABAST_BO - TOT_INI_VOL - JEX_BO_BI 423 - RX "},
        {"record's price with a letter", Module::MakeRecord(jex::RESP_ABAST_BO, letra),
         "AnalisaRxJex - ERRO_MSG_ABAST_BO - PPL - JEX_BO_BI 423 - RX "},
    };
}

// The lParam of the last message `msg` among `msgs`, -1 when none came.
template <class Msgs>
int64_t UltimoParam(const Msgs& msgs, uint32_t msg) {
    int64_t v = -1;
    for (const auto& m : msgs) {
        if (m.msg == msg) v = m.lparam;
    }
    return v;
}

using CamposComando = std::vector<std::pair<jex::Campo, std::string>>;

// A command frame as an export wrote it, read back by the codec's reader.
inline void ConfereComando(const std::string& f, int modulo, int codigo,
                           const CamposComando& campos) {
    const jex::LeitorComando l(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    EXPECT_EQ(l.Modulo(), modulo);
    EXPECT_EQ(l.Codigo(), codigo);
    for (const auto& [campo, texto] : campos) EXPECT_EQ(l.Texto(campo), texto);
}
