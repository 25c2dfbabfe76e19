#pragma once
// The answer analysis's own state: what it remembers between answers.
#include <atomic>
#include <cstdint>

namespace vormic {

class EstadoAnalise {
  public:
};

}  // namespace vormic
