#pragma once
// The wrapping arithmetic (door/base/numbers.h) and the session's random
// generator.
#include <cstdint>

#include "door/base/numbers.h"

namespace kv {

struct Session;

// 0..n-1 where n is the low 16 bits of `n` taken unsigned; 0 for n == 0.
std::int32_t RandomBelow(Session& s, std::int64_t n);
void ReseedFromClock(Session& s);

}  // namespace kv
