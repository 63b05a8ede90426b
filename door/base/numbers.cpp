/*
 * Turns doubles and typed text into int32 values under fixed rules. Both rounding functions choose
 * a whole number as a double and share one final step to 32 bits; the parser instead rejects what
 * doesn't fit.
 */
#include "door/base/numbers.h"

#include <cmath>
#include <limits>
#include <string>

namespace kv {

static std::int32_t WrapRounded(double r) {
    if (std::isnan(r)) return 0;
    // Casting a double outside the int64 range is undefined, so clamp first; then only the low 32
    // bits stay: 4294967301 becomes 5.
    constexpr double kMax = 9.2e18;  // inside the 64-bit range
    if (r > kMax) r = kMax;
    if (r < -kMax) r = -kMax;
    return Wrap32(static_cast<std::int64_t>(r));
}

std::int32_t RoundHalfAway(double x) { return WrapRounded(std::round(x)); }

std::int32_t RoundHalfEven(double x) {
    const double fl = std::floor(x);
    const double diff = x - fl;
    double r;
    // A tie picks the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5, whose floor is -3, gives
    // -2.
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
    // One past INT32_MAX, so that -2147483648 passes; the positive 2147483648 is refused after the
    // sign is applied.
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

int DecimalLength(std::int64_t v) { return static_cast<int>(std::to_string(v).size()); }

}  // namespace kv
