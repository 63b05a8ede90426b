/*
 * Turns the settings into the exact bytes of the two installed files and typed text into a number.
 * It works on memory alone: the caller fills a SetupConfig with answers, FillDefaults adds the
 * rest, and the two builders return strings ready to be written.
 */
#include "installer/setup_config.h"

#include <algorithm>
#include <limits>

#include "door/base/game_files.h"

namespace korsetup {
namespace {

std::string Cut(std::string_view text, std::size_t capacity) {
    return std::string(text.substr(0, std::min(text.size(), capacity)));
}

}  // namespace

std::string ConfigFileBytes(const SetupConfig& c) {
    // Starts with a full record of zeros, so the settings begin at offset kConfigRecordSize.
    std::string bytes(kv::kConfigRecordSize, '\0');
    for (std::uint8_t b : kv::EncodeConfig(c)) bytes.push_back(static_cast<char>(b));
    return bytes;
}

// Paths are cut to the record's capacity here as well, so the batch file names the same path as
// the config even if the caller did not shorten it.
std::string BatchFileText(const SetupConfig& c) {
    const std::string lines[] = {
        "@ECHO OFF",
        "cd\\korvash",
        "Korvash",
        "Copy " + std::string(kv::kBulletinFileName) + " " + Cut(c.ansiScorePath, kv::kConfigPathCapacity),
        "Copy " + std::string(kv::kPlainBulletinFileName) + " " + Cut(c.asciiScorePath, kv::kConfigPathCapacity),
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

// A failure returns the default Number, value 0 with ok false. "-$10" gives -16: the sign comes
// before the "$".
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
    // A lone sign or "$" has no digits and fails here, as does blank text.
    if (i == text.size()) return {};
    // One more than the largest positive value, because -2147483648 is allowed and the sign is
    // applied last.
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
        // Testing after every digit keeps the 64-bit sum from overflowing, however long the text
        // is.
        if (magnitude > kLimit) return {};
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // Refuses 2147483648 without a minus, the one magnitude that passes the loop but does not fit.
    if (value > std::numeric_limits<std::int32_t>::max()) return {};
    return {static_cast<std::int32_t>(value), true};
}

}  // namespace korsetup
