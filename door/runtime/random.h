#pragma once
// The wrapping arithmetic (door/base/numbers.h) and the game's random
// generator.
#include <cstdint>

#include "door/base/numbers.h"

namespace kv {

class Channels;

// The generator's state; ReseedFromClock sets it.
struct Random {
    std::uint64_t state = 0x853c49e6748fea9bULL;
};

// 0..n-1 where n is the low 16 bits of `n` taken unsigned; 0 for n == 0.
std::int32_t RandomBelow(Random& r, std::int64_t n);
// Starts the stream again from the time of day `clock` gives: two re-seeds
// within the same hundredth give the same draws.
void ReseedFromClock(Random& r, Channels& clock);

}  // namespace kv
