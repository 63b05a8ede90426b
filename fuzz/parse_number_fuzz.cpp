// ParseNumber against a reference written another way: the digits are
// checked as text (leading zeros dropped, then length and digit order
// against the limit) instead of accumulated with an overflow test.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "door/base/numbers.h"
#include "fuzz/fuzz_check.h"

namespace {

int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

std::optional<std::int32_t> Reference(std::string_view t) {
    const std::size_t first = t.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    t.remove_prefix(first);
    bool negative = false;
    if (t.front() == '+' || t.front() == '-') {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (!t.empty() && t.front() == '$') {
        base = 16;
        t.remove_prefix(1);
    }
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (DigitValue(c, base) < 0) return std::nullopt;
    const std::size_t nonZero = t.find_first_not_of('0');
    const std::string_view digits = nonZero == std::string_view::npos ? std::string_view{} : t.substr(nonZero);
    // 2^31 has 10 decimal and 8 hex digits; anything longer is out of range.
    if (digits.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
    std::uint64_t magnitude = 0;
    for (char c : digits)
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(c, base));
    const std::uint64_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    if (magnitude > limit) return std::nullopt;
    return negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                    : static_cast<std::int32_t>(magnitude);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kv::ParsedNumber got = kv::ParseNumber(text);
    const std::optional<std::int32_t> want = Reference(text);
    FUZZ_CHECK(got.ok == want.has_value());
    FUZZ_CHECK(got.value == want.value_or(0));
    if (got.ok) {
        // The value's own decimal and "$" hex spellings read back as the value.
        FUZZ_CHECK(kv::ParseNumber(std::to_string(got.value)).value == got.value);
        const std::int64_t v = got.value;
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s$%llX", v < 0 ? "-" : "", static_cast<unsigned long long>(v < 0 ? -v : v));
        const kv::ParsedNumber again = kv::ParseNumber(hex);
        FUZZ_CHECK(again.ok && again.value == got.value);
    }
    return 0;
}
