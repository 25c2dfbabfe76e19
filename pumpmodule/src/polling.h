#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

#include "jex_codec.h"
#include "platform/clock.h"

namespace vormic {

// The polling part: which module is polled next and how many are polled, the poll frame,
// and the per-module counters. Only this part writes them.
class EstadoPolling {
  public:
    // NUM_JEX: the low byte of OpenDevice's argument, kept as given.
    void DefineNumJex(uint8_t n) { NUM_JEX_.store(n); }
    uint8_t NUM_JEX() const { return NUM_JEX_.load(); }
    // The modules polled in turn: NUM_JEX, but never beyond the 16 the tables hold.
    int ModulosEmTurno() const;

    // JEX_ATUAL: the module polled next (the configuration's MaxJex at open).
    void DefineJexAtual(uint8_t m) { JEX_ATUAL_.store(m); }
    uint8_t JEX_ATUAL() const { return JEX_ATUAL_.load(); }
    // The next module in turn: JEX_ATUAL + 1 while below the count, else 1.
    void AvancaJex();

    // BUF_POLLING cleared and filled with the poll of JEX_ATUAL; its length.
    size_t MontaPoll(const plat::LocalTime& agora, uint32_t crc, int flag_abast);
    const uint8_t* BUF_POLLING() const { return BUF_POLLING_; }

    // The state at open: every module failed, the version clock of the polled modules.
    void Inicializa(uint32_t agora);

    // CONTA_FALHA of a module 0-16.
    uint8_t CONTA_FALHA(int m) const;
    void ContaFalha(int m);  // one failure more, at most 5
    void ZeraFalha(int m);
    bool FALHA_JEX(int m) const;
    void MarcaFalhaJex(int m);  // modules 1-16 only
    void LimpaFalhaJex(int m);
    // All 16 failed flags set: every polled module has failed.
    bool TodosFalharam() const;
    uint32_t TICK_VERSAO(int m) const;
    void DefineTickVersao(int m, uint32_t tick);

    // CONTA_RESET_MASTER: master resets requested since the last accepted answer.
    void ContaResetMaster();
    uint8_t CONTA_RESET_MASTER() const { return CONTA_RESET_MASTER_.load(); }
    void ZeraResetMaster() { CONTA_RESET_MASTER_.store(0); }

    // Polling cycles ended since the driver was made: what a cycle did is done once this
    // count has moved past it.
    void FimDeCiclo() { CICLOS_.fetch_add(1); }
    uint64_t Ciclos() const { return CICLOS_.load(); }

  private:
    // Index 0 of the tables is the "no module" of a frame without a module character.
    static bool Modulo(int m) { return m >= 0 && m <= jex::kMaxJex; }

    std::atomic<uint8_t> NUM_JEX_{0};
    std::atomic<uint8_t> JEX_ATUAL_{0};
    std::atomic<uint8_t> CONTA_RESET_MASTER_{0};
    std::atomic<uint64_t> CICLOS_{0};
    uint8_t BUF_POLLING_[jex::kTamFrame] = {};  // the polling thread's alone
    std::atomic<uint8_t> CONTA_FALHA_[jex::kMaxJex + 1] = {};
    std::atomic<uint8_t> FALHA_JEX_[jex::kMaxJex + 1] = {};
    std::atomic<uint32_t> TICK_VERSAO_[jex::kMaxJex + 1] = {};
};

}  // namespace vormic
