// The USB build's table.
#include "perfil.h"

#include "driver.h"

namespace vormic {

const Perfil kPerfilVormic{
    1812,          jex::kVormic, Variante::Vormic,
    kTotaisVormic, true,         [](Driver& d) { d.EscreveInicioLog(); },
};

}  // namespace vormic
