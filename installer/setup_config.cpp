#include "installer/setup_config.h"

#include <algorithm>
#include <limits>
#include <span>

namespace korsetup {
namespace {

// Offsets of record 1's fields.
constexpr std::size_t kTurnsPerDay = 0;
constexpr std::size_t kAnsiScorePath = 2;
constexpr std::size_t kAsciiScorePath = 83;
constexpr std::size_t kSpareNumber = 164;
constexpr std::size_t kSysopName = 166;
constexpr std::size_t kSpareText = 207;
constexpr std::size_t kBankName = 248;
constexpr std::size_t kFoodVendorName = 289;
constexpr std::size_t kFoodAvailable = 330;
constexpr std::size_t kSpecialAttacks = 334;
constexpr std::size_t kSpecialWeapons = 335;
constexpr std::size_t kProtectionTurns = 336;
static_assert(kProtectionTurns + 2 == kRecordSize);

void PutI16(std::span<std::uint8_t> b, std::size_t off, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    b[off] = static_cast<std::uint8_t>(u & 0xFF);
    b[off + 1] = static_cast<std::uint8_t>(u >> 8);
}

void PutI32(std::span<std::uint8_t> b, std::size_t off, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (std::size_t i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>((u >> (8 * i)) & 0xFF);
}

void PutString(std::span<std::uint8_t> b, std::size_t off, std::size_t capacity, std::string_view text) {
    const std::size_t n = std::min(text.size(), capacity);
    b[off] = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < capacity; ++i)
        b[off + 1 + i] = i < n ? static_cast<std::uint8_t>(text[i]) : std::uint8_t{0};
}

std::string Cut(std::string_view text, std::size_t capacity) {
    return std::string(text.substr(0, std::min(text.size(), capacity)));
}

}  // namespace

std::array<std::uint8_t, kRecordSize> EncodeRecord(const SetupConfig& c) {
    std::array<std::uint8_t, kRecordSize> b{};
    PutI16(b, kTurnsPerDay, c.turnsPerDay);
    PutString(b, kAnsiScorePath, kPathCapacity, c.ansiScorePath);
    PutString(b, kAsciiScorePath, kPathCapacity, c.asciiScorePath);
    PutI16(b, kSpareNumber, c.spareNumber);
    PutString(b, kSysopName, kNameCapacity, c.sysopName);
    PutString(b, kSpareText, kNameCapacity, c.spareText);
    PutString(b, kBankName, kNameCapacity, c.bankName);
    PutString(b, kFoodVendorName, kNameCapacity, c.foodVendorName);
    PutI32(b, kFoodAvailable, c.foodAvailable);
    b[kSpecialAttacks] = c.specialAttacksAllowed;
    b[kSpecialWeapons] = c.specialWeaponsAllowed;
    PutI16(b, kProtectionTurns, c.protectionTurns);
    return b;
}

std::string ConfigFileBytes(const SetupConfig& c) {
    std::string bytes(kRecordSize, '\0');
    for (std::uint8_t b : EncodeRecord(c)) bytes.push_back(static_cast<char>(b));
    return bytes;
}

std::string BatchFileText(const SetupConfig& c) {
    const std::string lines[] = {
        "@ECHO OFF",
        "cd\\korvash",
        "Korvash",
        "Copy KORSCORE.ANS " + Cut(c.ansiScorePath, kPathCapacity),
        "Copy KORSCORE.TXT " + Cut(c.asciiScorePath, kPathCapacity),
        "Cd\\BBS",
    };
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

void FillDefaults(SetupConfig& c) {
    c.spareNumber = 1;
    c.sysopName = "Your SysOp";
    c.spareText.clear();
    c.bankName = "Korvash City";
    c.foodVendorName = "Mama Rosa's Back-Door Groceries";
    c.foodAvailable = 300000;
    c.specialAttacksAllowed = 0;
    c.specialWeaponsAllowed = 0;
    c.protectionTurns = 10;
}

Number ParseNumber(std::string_view text) {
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
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        int digit;
        if (ch >= '0' && ch <= '9') digit = ch - '0';
        else if (base == 16 && ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
        else if (base == 16 && ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
        else return {};
        magnitude = magnitude * base + digit;
        if (magnitude > kLimit) return {};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return {};
    return {static_cast<std::int32_t>(value), true};
}

}  // namespace korsetup
