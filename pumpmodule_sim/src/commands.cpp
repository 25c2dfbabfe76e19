#include "driver.h"

namespace vormicsim {}  // namespace vormicsim
