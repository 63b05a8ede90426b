/*
 * Defines a gang as the game handles it, the sizes that fix its form on disk, and the pair of
 * functions that convert between the two. GangCodec wraps that pair with the record type and size,
 * and the score functions take the same struct.
 */
#pragma once
// One gang: the 423-byte record of KORVASH.DAT.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv {

// The members stand in the order of the file's fields, but the struct is no image of the record:
// it holds std::string and may be padded, so it must pass through EncodeGang to reach the disk.
struct GangRecord {
    std::string gangName;    // up to 29
    std::string leaderName;  // up to 40
    std::int16_t gangNumber = 0;
    std::int32_t score = 0;
    std::int32_t grunts = 0;
    std::int32_t henchmen = 0;
    std::int32_t hitMen = 0;
    std::int32_t accountants = 0;
    std::int32_t lawyers = 0;
    std::int32_t spies = 0;
    std::int32_t judges = 0;
    std::int32_t bank = 0;
    std::int32_t cash = 0;
    std::int32_t casinos = 0;
    std::int32_t drugCartels = 0;
    std::int32_t racketeering = 0;
    std::int32_t headquarters = 0;
    std::int16_t lawsRockets = 0;
    std::int16_t chemicalWeapons = 0;
    std::int16_t tanks = 0;
    std::int16_t apcs = 0;
    std::int32_t policemen = 0;
    std::int32_t bodyGuards = 0;
    std::int16_t lotteryTicket = 0;
    std::int16_t spareWord = 0;
    std::int32_t territory = 0;
    std::int16_t turnsLeft = 0;
    std::int16_t lastPlayDay = 0;
    std::int32_t food = 0;
    std::int32_t foodVendors = 0;
    std::int16_t protection = 0;
    // Decoded and encoded like any other field, so rewriting a gang keeps this text.
    std::string reserved;  // up to 255

    // Compares every member, spareWord and reserved included.
    bool operator==(const GangRecord&) const = default;
};

// The sum of 71 bytes of names, 96 of numbers and 256 for the reserved text.
inline constexpr std::size_t kGangRecordSize = 423;
inline constexpr std::size_t kGangNameCapacity = 29;
inline constexpr std::size_t kLeaderNameCapacity = 40;
inline constexpr std::size_t kReservedCapacity = 255;

using GangBytes = std::array<std::uint8_t, kGangRecordSize>;

GangBytes EncodeGang(const GangRecord& g);
GangRecord DecodeGang(std::span<const std::uint8_t, kGangRecordSize> bytes);

// For RecordFile.
struct GangCodec {
    using Record = GangRecord;
    static constexpr std::size_t kSize = kGangRecordSize;
    static GangBytes Encode(const GangRecord& g) { return EncodeGang(g); }
    static GangRecord Decode(std::span<const std::uint8_t, kGangRecordSize> b) { return DecodeGang(b); }
};

// The score rule: 10 x (7 x operations + men, officials, headquarters and
// weapons), in wrapping 32-bit arithmetic.
std::int32_t ComputeScore(const GangRecord& g);
// territory + drugCartels + casinos + racketeering + foodVendors, 32-bit.
std::int32_t OperationsCount(const GangRecord& g);

}  // namespace kv
