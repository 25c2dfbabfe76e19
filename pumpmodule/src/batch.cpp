// The reset batch schedule.
#include "batch.h"

#include <algorithm>
#include <cstdlib>

namespace vormic {

namespace {
// Seconds since midnight: 13:05:10 gives 47110.
int Segundos(int h, int m, int s) {
    return h * 3600 + m * 60 + s;
}
}  // namespace

void AgendaBatch::Confere(const plat::LocalTime& agora, const HoraDoDia& hora, int& vencidos) {
    const int alvo = Segundos(hora.hora, hora.minuto, hora.segundo);
    // The distance without sign, within the same day.
    const int d = std::abs(Segundos(agora.hour, agora.minute, agora.second) - alvo);
    // d from 0 to 4 is the run at the time. d from 900 to 904 is the earlier run, on either side
    // of the target. Any other d is not due.
    Momento m{alvo, false};
    if (d >= kAntecedenciaS && d < kAntecedenciaS + kJanelaS) {
        m.antecipado = true;
    } else if (d >= kJanelaS) {
        return;
    }
    // The pair (segundos, antecipado) is recorded, so repeated calls inside the 5 s window count
    // once, and a weekend time equal to the daily time counts once.
    if (std::find(feitos_.begin(), feitos_.end(), m) != feitos_.end()) return;
    feitos_.push_back(m);
    ++vencidos;
}

int AgendaBatch::Vencidos(const plat::LocalTime& agora, const HoraDoDia& comum,
                          const HoraDoDia& fds) {
    std::lock_guard<std::mutex> hold(lock_);
    // The key changes at midnight, which empties feitos_ for the new day.
    const int hoje = agora.year * 10000 + agora.month * 100 + agora.day;
    if (hoje != dia_) {
        dia_ = hoje;
        feitos_.clear();
    }
    int vencidos = 0;
    Confere(agora, comum, vencidos);
    // Saturday and Sunday: the weekend time as well.
    if (agora.weekday == 6 || agora.weekday == 0) Confere(agora, fds, vencidos);
    return vencidos;
}

}  // namespace vormic
