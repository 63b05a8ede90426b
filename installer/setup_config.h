#pragma once
// What korsetup writes: CONFIG.KOR, through the door's own record codec,
// and the start-up batch file. The formats are all it shares with the door.
#include <cstdint>
#include <string>
#include <string_view>

#include "door/data/config_record.h"

namespace korsetup {

using SetupConfig = kv::ConfigRecord;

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
