#pragma once
// Arithmetic the game relies on: 32- and 16-bit wrap-around, the two
// rounding rules and the caller's number parser.
#include <climits>
#include <cstdint>
#include <string_view>

namespace kv {

// Two's-complement wrap of any 64-bit value to 32 or 16 bits.
constexpr std::int32_t Wrap32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}
constexpr std::int16_t Wrap16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v)));
}
constexpr std::int32_t Add32(std::int32_t a, std::int32_t b) { return Wrap32(std::int64_t{a} + b); }
constexpr std::int32_t Sub32(std::int32_t a, std::int32_t b) { return Wrap32(std::int64_t{a} - b); }
constexpr std::int32_t Mul32(std::int32_t a, std::int32_t b) {
    return Wrap32(static_cast<std::int64_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(a)) *
                                            static_cast<std::uint64_t>(static_cast<std::int64_t>(b))));
}
// a + b held at the int32 range instead of wrapping past it.
constexpr std::int32_t AddClamped32(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = std::int64_t{a} + b;
    if (sum > INT32_MAX) return INT32_MAX;
    if (sum < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(sum);
}
constexpr std::int16_t Add16(std::int16_t a, std::int16_t b) { return Wrap16(std::int64_t{a} + b); }
constexpr std::int16_t Sub16(std::int16_t a, std::int16_t b) { return Wrap16(std::int64_t{a} - b); }

// Nearest whole number, halves away from zero / to the even neighbour,
// as a 32-bit result (the rounded value wraps like any 32-bit store;
// NaN gives 0 and values beyond the 64-bit range saturate first).
std::int32_t RoundHalfAway(double x);
std::int32_t RoundHalfEven(double x);

struct ParsedNumber {
    std::int32_t value = 0;
    bool ok = false;
};
// Leading blanks, optional sign, decimal digits or "$" and hex digits,
// nothing else; empty, stray characters or out-of-range fail with value 0.
ParsedNumber ParseNumber(std::string_view text);

// Number of characters of the decimal text of v (minus sign included).
int DecimalLength(std::int64_t v);

}  // namespace kv
