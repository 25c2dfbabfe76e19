// Fuelling records (answers 09 and 13).
#include "driver.h"

namespace vormic {}  // namespace vormic
