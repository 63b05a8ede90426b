#pragma once
// Shared by the record decoders' targets: any bytes decode, and encoding
// what was decoded keeps every number byte for byte and every string as
// the decoder saw it (length capped, bytes past it zero).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "fuzz/fuzz_check.h"

namespace kvfuzz {

struct StringField {
    std::size_t offset;
    std::size_t capacity;
};

// The fuzzer's bytes as one record: cut, or padded with zeros.
template <std::size_t N>
std::array<std::uint8_t, N> AsRecord(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, N> r{};
    std::copy_n(data, std::min(size, N), r.begin());
    return r;
}

template <std::size_t N>
void CheckReencoded(std::span<const std::uint8_t, N> raw, std::span<const std::uint8_t, N> encoded,
                    std::initializer_list<StringField> strings) {
    std::array<bool, N> inString{};
    for (const StringField& f : strings) {
        FUZZ_CHECK(f.offset + 1 + f.capacity <= N);
        const std::size_t n = std::min<std::size_t>(raw[f.offset], f.capacity);
        FUZZ_CHECK(encoded[f.offset] == n);
        for (std::size_t i = 0; i < f.capacity; ++i) {
            const std::uint8_t want = i < n ? raw[f.offset + 1 + i] : 0;
            FUZZ_CHECK(encoded[f.offset + 1 + i] == want);
        }
        std::fill_n(inString.begin() + static_cast<std::ptrdiff_t>(f.offset), 1 + f.capacity, true);
    }
    for (std::size_t i = 0; i < N; ++i)
        if (!inString[i]) FUZZ_CHECK(encoded[i] == raw[i]);
}

// decode(encode(decode(x))) == decode(x), and the second encoding is the first.
template <std::size_t N, typename Record, typename Encode, typename Decode>
void CheckRecordCodec(const std::uint8_t* data, std::size_t size, Encode encode, Decode decode,
                      std::initializer_list<StringField> strings) {
    const std::array<std::uint8_t, N> raw = AsRecord<N>(data, size);
    const Record first = decode(std::span<const std::uint8_t, N>(raw));
    const std::array<std::uint8_t, N> encoded = encode(first);
    const Record second = decode(std::span<const std::uint8_t, N>(encoded));
    FUZZ_CHECK(second == first);
    FUZZ_CHECK(encode(second) == encoded);
    CheckReencoded<N>(std::span<const std::uint8_t, N>(raw), std::span<const std::uint8_t, N>(encoded), strings);
}

}  // namespace kvfuzz
