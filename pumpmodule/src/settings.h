#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "common/day_log.h"
#include "platform/files.h"

namespace vormic {

// A time of day of the reset batch.
struct HoraDoDia {
    int hora = 0;
    int minuto = 0;
    int segundo = 0;
    bool operator==(const HoraDoDia& o) const {
        return hora == o.hora && minuto == o.minuto && segundo == o.segundo;
    }
};

// "hh:mm" or "hh:mm:ss" (one or two digits each) as a time of day; false when it is not one.
bool LeHoraDoDia(const std::string& texto, HoraDoDia& out);

// The settings of section [Config_Ini] of the configuration file, the file's path, and the
// flags that say which reading this is. Only this part writes them.
class Configuracao {
  public:
    static constexpr uint32_t kCrcPadrao = 0xFFFF;

    Configuracao(qev::DayLog& log, plat::FileSystem& files) : log_(log), files_(files) {}

    // ARQUIVO_INI, chosen by the start-up block from the Windows version.
    void DefineArquivoIni(const std::string& caminho);
    std::string ARQUIVO_INI() const;

    // At open: FLAG_OBTEM_ABAST, INI_RELIDO and FLAG_ABAST_HOST := 0; CRC_TAB is the file's
    // again.
    void Zera();
    // The answer analysis reads the file a second time: INI_RELIDO := 1 before it.
    void MarcaReleitura();
    // ObtemAbastecimento: the host sets FLAG_OBTEM_ABAST itself.
    void DefineFlagAbastHost(uint8_t flag);
    // At close: INI_RELIDO and FLAG_ABAST_HOST := 0.
    void FimDaSessao();

    // Reads [Config_Ini]: CRC_TAB, the batch times and their flags, FLAG_OBTEM_ABAST at the
    // second read. Returns the module to poll first (MaxJex, 1 by default).
    uint8_t LeArquivoIni();
    // Only the key CRC again, the current value as its default (a table-CRC error answer).
    void RelerCrc();
    // ArmazenaCrcTab: key CRC of an existing file := "0x" and at least four upper-case
    // hexadecimal digits, and CRC_TAB := crc also when the file cannot be written (false).
    // The host's CRC stays in force until the next open, whatever a later read of the file
    // finds.
    bool ArmazenaCrc(uint32_t crc);

    uint32_t CRC_TAB() const { return CRC_TAB_.load(); }
    uint8_t FLAG_OBTEM_ABAST() const { return FLAG_OBTEM_ABAST_.load(); }
    bool INI_RELIDO() const { return INI_RELIDO_.load() != 0; }
    bool FLAG_ABAST_HOST() const { return FLAG_ABAST_HOST_.load() != 0; }
    bool BATCH_NA_HORA() const { return BATCH_NA_HORA_.load() != 0; }
    bool BATCH_15_MIN() const { return BATCH_15_MIN_.load() != 0; }
    HoraDoDia ResetComum() const;
    HoraDoDia ResetFdS() const;

  private:
    void LeHoraBatch(const char* chave, const std::string& texto, HoraDoDia& destino);
    // CRC_TAB := what the file gave, unless the host set it since the open.
    void DefineCrcLido(uint32_t crc);

    qev::DayLog& log_;
    plat::FileSystem& files_;
    mutable std::mutex lock_;
    std::string ARQUIVO_INI_;                    // guarded by lock_
    HoraDoDia hora_comum_;                       // guarded by lock_
    HoraDoDia hora_fds_;                         // guarded by lock_
    std::atomic<uint32_t> CRC_TAB_{kCrcPadrao};  // written under crc_lock_
    std::mutex crc_lock_;
    bool crc_do_host_ = false;  // ArmazenaCrcTab since the open; crc_lock_
    std::atomic<uint8_t> FLAG_OBTEM_ABAST_{0};
    std::atomic<uint8_t> INI_RELIDO_{0};
    std::atomic<uint8_t> FLAG_ABAST_HOST_{0};
    std::atomic<uint8_t> BATCH_NA_HORA_{0};
    std::atomic<uint8_t> BATCH_15_MIN_{0};
};

}  // namespace vormic
