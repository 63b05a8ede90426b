#pragma once
// The installer's own view of the configuration record (338 bytes, record
// 1 of CONFIG.KOR) and of the start-up batch file. The door reads the same
// layout; nothing else is shared with it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korsetup {

struct SetupConfig {
    std::int16_t turnsPerDay = 0;
    std::string ansiScorePath;   // up to 80
    std::string asciiScorePath;  // up to 80
    std::int16_t spareNumber = 0;
    std::string sysopName;       // up to 40
    std::string spareText;       // up to 40
    std::string bankName;        // up to 40
    std::string foodVendorName;  // up to 40
    std::int32_t foodAvailable = 0;
    std::uint8_t specialAttacksAllowed = 0;
    std::uint8_t specialWeaponsAllowed = 0;
    std::int16_t protectionTurns = 0;
};

inline constexpr std::size_t kRecordSize = 338;
inline constexpr std::size_t kFileSize = 2 * kRecordSize;
inline constexpr std::size_t kPathCapacity = 80;
inline constexpr std::size_t kNameCapacity = 40;

std::array<std::uint8_t, kRecordSize> EncodeRecord(const SetupConfig& c);
// The whole CONFIG.KOR: record 0 zeros, record 1 the settings.
std::string ConfigFileBytes(const SetupConfig& c);
// The six CR LF lines of KORVASH.BAT.
std::string BatchFileText(const SetupConfig& c);

// The starting settings that are not asked for.
void FillDefaults(SetupConfig& c);

struct Number {
    std::int32_t value = 0;
    bool ok = false;
};
// Leading blanks, an optional sign, then decimal digits or "$" and hex
// digits, and nothing else; anything outside the 32-bit range fails.
Number ParseNumber(std::string_view text);

constexpr std::int16_t Low16(std::int32_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(v)));
}

}  // namespace korsetup
