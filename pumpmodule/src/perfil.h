#pragma once
// What one build of the pump-module driver is. Vormic reaches the modules through the USB
// master; VormicSim exchanges the same frames as UDP datagrams with the pump-module simulator
// program on this machine. Both run the one core; this table says which parts a build
// composes in and where its rules and texts differ.
#include <cstdint>

#include "answer_tables.h"
#include "jex_codec.h"
#include "totals.h"

namespace vormic {

struct Driver;

struct Perfil {
    int32_t versao;              // VersaoDll: 1.8.1.2 as 1812
    const jex::Variante& jex;    // number rule, names, frames 10 and 16, receive
    Variante tabelas;            // the status table
    const RegrasTotais& totais;  // the totals check of a fuelling record
    // The parts of the USB build: the master and its reset thread, the master reset and its
    // batch, the reload after repeated resets, the configuration file and its nozzle cache,
    // the price-change queue and its thread, the removal of old day logs and the resume of
    // polling after 60 s. The simulator build has none of them.
    bool usb;
    // The day log's block written at every open.
    void (*registro_inicio)(Driver&);

    // The text of the build that runs: Vormic's and VormicSim's lines of the same step.
    const char* Texto(const char* vormic, const char* sim) const { return usb ? vormic : sim; }
};

extern const Perfil kPerfilVormic;

}  // namespace vormic
