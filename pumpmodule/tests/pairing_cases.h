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
