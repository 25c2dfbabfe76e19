#pragma once
// The host closes and opens again from inside one of the driver's messages: the cases that
// both builds' tests run.
#include <cstdint>

#include "Vormic.h"
#include "jex_codec.h"
#include "testsupport/scripted_module.h"

struct Reabertura {
    const char* nome;
    uint32_t msg;   // the host closes and opens again from inside the first of these
    bool registro;  // module 1 holds a fuelling record, else it is silent until the reopen
};

inline constexpr Reabertura kReaberturas[] = {
    {"RecordsFirst", MM_EVENTO_BOMBA_ENVIOU_TOTAL_INI, true},
    {"RecordsLast", MM_EVENTO_BOMBA_ABASTECEU, true},
    {"Failure", MM_EVENTO_FALHA_COM_JEX, false},
};

// Module 1 as the case wants it before the first open.
inline void PreparaModulo(testsupport::ScriptedModule& modules, const Reabertura& c) {
    using testsupport::ScriptedModule;
    if (c.registro) {
        modules.QueueAnswer(
            1, ScriptedModule::MakeRecord(jex::RESP_ABAST_BO, ScriptedModule::SampleRecord()));
    } else {
        modules.SetSilent(1, true);
    }
}
