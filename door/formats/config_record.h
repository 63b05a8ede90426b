#pragma once
// The game's settings: record 1 (338 bytes) of CONFIG.KOR.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kv {

struct ConfigRecord {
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

    bool operator==(const ConfigRecord&) const = default;
};

inline constexpr std::size_t kConfigRecordSize = 338;
// The longest texts the record holds: the bulletin paths, the names.
inline constexpr std::size_t kConfigPathCapacity = 80;
inline constexpr std::size_t kConfigNameCapacity = 40;
inline constexpr std::size_t kConfigFileSize = 2 * kConfigRecordSize;

using ConfigBytes = std::array<std::uint8_t, kConfigRecordSize>;

ConfigBytes EncodeConfig(const ConfigRecord& c);
ConfigRecord DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize> bytes);

}  // namespace kv
