/*
 * Draws random numbers from the 64-bit state in the Random passed in, so equal states give equal
 * sequences until ReseedFromClock sets a new one.
 */
#include "door/runtime/random.h"

#include "door/platform/channels.h"
#include "door/runtime/session.h"

namespace kv {

// splitmix64: small, fast, and every seed gives a good stream.
static std::uint64_t NextRandom(Random& r) {
    std::uint64_t z = (r.state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::int32_t RandomBelow(Random& r, std::int64_t n) {
    const auto range = static_cast<std::uint16_t>(static_cast<std::uint64_t>(n));
    // Returns before a draw is made, so the state does not advance.
    if (range == 0) return 0;
    const std::uint64_t draw = NextRandom(r) >> 32;
    // The product stays below 2^48, and the result below range.
    return static_cast<std::int32_t>((draw * range) >> 32);
}

void ReseedFromClock(Random& r, Channels& clock) {
    const TimeOfDay t = clock.Now();
    r.state = static_cast<std::uint64_t>(((std::int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
}

std::int16_t DayStamp(const TimeOfDay& t) { return Wrap16(std::int64_t{t.month} + t.day + t.year); }

}  // namespace kv
