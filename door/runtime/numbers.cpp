/*
 * Turns floating-point results and typed text into 32-bit integers and draws the session's random
 * numbers. RandomBelow and ReseedFromClock share s.rngState, so a re-seed restarts the sequence of
 * draws.
 */
#include "door/runtime/numbers.h"

#include <cmath>
#include <limits>

#include "door/runtime/session.h"

namespace kv {

// Converting NaN or a value outside the 64-bit range to an integer is undefined in C++, so both
// are dealt with before the cast.
static std::int32_t WrapRounded(double r) {
    if (std::isnan(r)) return 0;
    constexpr double kMax = 9.2e18;  // inside the 64-bit range
    if (r > kMax) r = kMax;
    if (r < -kMax) r = -kMax;
    return Wrap32(static_cast<std::int64_t>(r));
}

std::int32_t RoundHalfAway(double x) { return WrapRounded(std::round(x)); }

std::int32_t RoundHalfEven(double x) {
    // floor keeps diff between 0 and 1 for negative x too: 2.5 gives 2, 3.5 gives 4, and -2.5 has
    // fl -3, which is odd, so it gives -2.
    const double fl = std::floor(x);
    const double diff = x - fl;
    double r;
    if (diff > 0.5) r = fl + 1.0;
    else if (diff < 0.5) r = fl;
    else r = std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
    return WrapRounded(r);
}

ParsedNumber ParseNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return {};
    // One above the int32 maximum, so "-2147483648" parses while "2147483648" fails the last
    // check. Testing after each digit also keeps magnitude far from 64-bit overflow.
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return {};
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) return {};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return {};
    return {static_cast<std::int32_t>(value), true};
}

// splitmix64: small, fast, and every seed gives a good stream.
static std::uint64_t NextRandom(Session& s) {
    std::uint64_t z = (s.rngState += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

std::int32_t RandomBelow(Session& s, std::int64_t n) {
    const auto range = static_cast<std::uint16_t>(static_cast<std::uint64_t>(n));
    if (range == 0) return 0;
    const std::uint64_t r = NextRandom(s) >> 32;
    // Scales the 32-bit draw to the range: 0x80000000 with range 10 gives 5.
    return static_cast<std::int32_t>((r * range) >> 32);
}

void ReseedFromClock(Session& s) {
    const TimeOfDay t = s.io.Now();
    // Hundredths since midnight: 01:02:03.04 gives 372304.
    s.rngState = static_cast<std::uint64_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 100 + t.hundredths);
}

// A minus sign counts as well: -5 has length 2.
int DecimalLength(std::int64_t v) { return static_cast<int>(std::to_string(v).size()); }

std::int16_t DayStamp(const TimeOfDay& t) { return Wrap16(std::int64_t{t.month} + t.day + t.year); }

}  // namespace kv
