/*
 * Stores and loads integers and strings at byte offsets that the caller supplies. Each Put
 * function has a Get counterpart that reads the same layout, low byte first for integers and one
 * length byte before the text for strings. No position is kept between calls, and the caller must
 * see to it that the offset plus the field's width stays inside the span.
 */
#pragma once
// Little-endian fields and length-prefixed strings at fixed offsets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kv::codec {

inline void PutU8(std::span<std::uint8_t> b, std::size_t off, std::uint8_t v) { b[off] = v; }

inline void PutI16(std::span<std::uint8_t> b, std::size_t off, std::int16_t v) {
    // The unsigned copy makes the shift independent of the sign: -2 becomes 0xFFFE and is stored
    // as FE FF.
    const auto u = static_cast<std::uint16_t>(v);
    b[off] = static_cast<std::uint8_t>(u & 0xFF);
    b[off + 1] = static_cast<std::uint8_t>(u >> 8);
}

inline void PutI32(std::span<std::uint8_t> b, std::size_t off, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
}

// A text longer than the capacity is cut; the bytes after it are zero.
inline void PutString(std::span<std::uint8_t> b, std::size_t off, std::size_t capacity, std::string_view text) {
    // The field takes capacity + 1 bytes, and the length must fit in one byte, so the capacity may
    // not exceed 255.
    const std::size_t n = std::min(text.size(), capacity);
    b[off] = static_cast<std::uint8_t>(n);
    // Runs over the whole capacity and not just the text, so a short text leaves nothing of a
    // longer one stored there before.
    for (std::size_t i = 0; i < capacity; ++i)
        b[off + 1 + i] = i < n ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0};
}

inline void PutU64(std::span<std::uint8_t> b, std::size_t off, std::uint64_t v) {
    for (std::size_t i = 0; i < 8; ++i) b[off + i] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

inline std::uint8_t GetU8(std::span<const std::uint8_t> b, std::size_t off) { return b[off]; }

inline std::int16_t GetI16(std::span<const std::uint8_t> b, std::size_t off) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8)));
}

inline std::int32_t GetI32(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint32_t u = 0;
    // Widened to unsigned before the shift; otherwise a top byte of 0x80 or more would be shifted
    // into the sign bit of an int.
    for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(b[off + i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

inline std::uint64_t GetU64(std::span<const std::uint8_t> b, std::size_t off) {
    std::uint64_t u = 0;
    // The 64-bit operand is needed because shifts go up to 56, which is more than an int can take.
    for (std::size_t i = 0; i < 8; ++i) u |= std::uint64_t{b[off + i]} << (8 * i);
    return u;
}

// A length byte above the capacity is capped, so no read leaves the field.
inline std::string GetString(std::span<const std::uint8_t> b, std::size_t off, std::size_t capacity) {
    // A stored length of 200 in a field of 40 yields 40 characters. The result is a copy that does
    // not depend on the buffer.
    const std::size_t n = std::min<std::size_t>(b[off], capacity);
    return std::string(reinterpret_cast<const char*>(b.data() + off + 1), n);
}

}  // namespace kv::codec
