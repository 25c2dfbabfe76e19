#pragma once
// The reset batch schedule: which of its moments are due now. A moment is a configured time
// of day (the run at the time) or 15 minutes from it (the earlier run); it is due while the
// time of day is within 5 s of it, and it runs at most once a calendar day, also across a
// close and an open.
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "settings.h"

namespace vormic {

class AgendaBatch {
  public:
    static constexpr int kJanelaS = 5;
    static constexpr int kAntecedenciaS = 15 * 60;

    // How many runs are due at `agora` with the daily time and, on Saturdays and Sundays,
    // the weekend time too; each is then taken as run today.
    int Vencidos(const plat::LocalTime& agora, const HoraDoDia& comum, const HoraDoDia& fds);

  private:
    struct Momento {
        int segundos;  // the configured time of day
        bool antecipado;
        bool operator==(const Momento& o) const {
            return segundos == o.segundos && antecipado == o.antecipado;
        }
    };
    void Confere(const plat::LocalTime& agora, const HoraDoDia& hora, int& vencidos);

    std::mutex lock_;
    int dia_ = 0;                  // the date of `feitos_`, yyyymmdd
    std::vector<Momento> feitos_;  // run on that date
};

}  // namespace vormic
