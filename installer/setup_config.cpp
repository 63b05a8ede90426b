/*
 * Builds in memory the bytes of the settings file and the text of the start-up batch file from one
 * settings record, and gives fixed starting values to some of its fields.
 */
#include "installer/setup_config.h"

#include <algorithm>
#include <string_view>

#include "door/formats/game_files.h"

namespace korsetup {
namespace {

// Keeps at most `capacity` bytes, so a longer path loses its tail in the batch file and a shorter
// one passes whole.
std::string Cut(std::string_view text, std::size_t capacity) {
    return std::string(text.substr(0, std::min(text.size(), capacity)));
}

}  // namespace

std::string ConfigFileBytes(const SetupConfig& c) {
    // The string begins as one zero-filled record; push_back then adds the encoded settings after
    // it, not over it.
    std::string bytes(kv::kConfigRecordSize, '\0');
    for (std::uint8_t b : kv::EncodeConfig(c)) bytes.push_back(static_cast<char>(b));
    return bytes;
}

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

}  // namespace korsetup
