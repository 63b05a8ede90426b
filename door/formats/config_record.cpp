/*
 * Converts a configuration between its struct and a fixed 338-byte record. EncodeConfig and
 * DecodeConfig work from the same offset table, so a field must be given the same offset, width
 * and capacity in both. Compile-time checks tie the table to the capacities and to the record
 * size.
 */
#include "door/formats/config_record.h"

#include "door/formats/codec.h"

namespace kv {

namespace {

constexpr std::size_t kPathCapacity = kConfigPathCapacity;
constexpr std::size_t kNameCapacity = kConfigNameCapacity;

namespace off {
// Each offset is the previous one plus that field's width, and a string takes one length byte plus
// its capacity: the path at 2 ends at 2 + 1 + 80 = 83, where the next begins. Changing one width
// moves every offset after it.
constexpr std::size_t kTurnsPerDay = 0;
constexpr std::size_t kAnsiScorePath = 2;
constexpr std::size_t kAsciiScorePath = 83;
constexpr std::size_t kSpareNumber = 164;
constexpr std::size_t kSysopName = 166;
constexpr std::size_t kSpareText = 207;
constexpr std::size_t kBankName = 248;
constexpr std::size_t kFoodVendorName = 289;
constexpr std::size_t kFoodAvailable = 330;
constexpr std::size_t kSpecialAttacksAllowed = 334;
constexpr std::size_t kSpecialWeaponsAllowed = 335;
constexpr std::size_t kProtectionTurns = 336;
// The last field is two bytes wide, so the end is 336 + 2 = 338. A field added at the end has to
// move this as well.
constexpr std::size_t kEnd = kProtectionTurns + 2;
}  // namespace off

// These stop the build when a capacity and the offsets disagree. With the present offsets they
// hold only for a path capacity of 80 and a name capacity of 40.
static_assert(off::kAsciiScorePath == off::kAnsiScorePath + 1 + kPathCapacity);
static_assert(off::kFoodAvailable == off::kFoodVendorName + 1 + kNameCapacity);
static_assert(off::kEnd == kConfigRecordSize, "a configuration record is 338 bytes");

}  // namespace

// The fields follow each other without gaps, so every byte of the record is written. Texts beyond
// their capacity are cut, and such a record does not decode to the same text.
ConfigBytes EncodeConfig(const ConfigRecord& c) {
    ConfigBytes bytes{};
    std::span<std::uint8_t> b(bytes);
    using namespace codec;
    PutI16(b, off::kTurnsPerDay, c.turnsPerDay);
    PutString(b, off::kAnsiScorePath, kPathCapacity, c.ansiScorePath);
    PutString(b, off::kAsciiScorePath, kPathCapacity, c.asciiScorePath);
    PutI16(b, off::kSpareNumber, c.spareNumber);
    PutString(b, off::kSysopName, kNameCapacity, c.sysopName);
    PutString(b, off::kSpareText, kNameCapacity, c.spareText);
    PutString(b, off::kBankName, kNameCapacity, c.bankName);
    PutString(b, off::kFoodVendorName, kNameCapacity, c.foodVendorName);
    PutI32(b, off::kFoodAvailable, c.foodAvailable);
    PutU8(b, off::kSpecialAttacksAllowed, c.specialAttacksAllowed);
    PutU8(b, off::kSpecialWeaponsAllowed, c.specialWeaponsAllowed);
    PutI16(b, off::kProtectionTurns, c.protectionTurns);
    return bytes;
}

// The fixed size in the parameter type means that only a span of a whole record is accepted, which
// keeps every offset below in range. It is then viewed as a span of open size, the form the codec
// functions take.
ConfigRecord DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize> bytes) {
    std::span<const std::uint8_t> b(bytes);
    using namespace codec;
    ConfigRecord c;
    c.turnsPerDay = GetI16(b, off::kTurnsPerDay);
    c.ansiScorePath = GetString(b, off::kAnsiScorePath, kPathCapacity);
    c.asciiScorePath = GetString(b, off::kAsciiScorePath, kPathCapacity);
    c.spareNumber = GetI16(b, off::kSpareNumber);
    c.sysopName = GetString(b, off::kSysopName, kNameCapacity);
    c.spareText = GetString(b, off::kSpareText, kNameCapacity);
    c.bankName = GetString(b, off::kBankName, kNameCapacity);
    c.foodVendorName = GetString(b, off::kFoodVendorName, kNameCapacity);
    c.foodAvailable = GetI32(b, off::kFoodAvailable);
    // This byte and the next are carried over as they are, with no check of their range; the
    // numbers are not limited here either, so whoever uses the record has to cope with any value.
    c.specialAttacksAllowed = GetU8(b, off::kSpecialAttacksAllowed);
    c.specialWeaponsAllowed = GetU8(b, off::kSpecialWeaponsAllowed);
    c.protectionTurns = GetI16(b, off::kProtectionTurns);
    return c;
}

}  // namespace kv
