#pragma once
// What korsetup writes: CONFIG.KOR, through the door's own record codec,
// and the start-up batch file.
#include <string>

#include "door/formats/config_record.h"

namespace korsetup {

using SetupConfig = kv::ConfigRecord;

// The whole CONFIG.KOR: record 0 zeros, record 1 the settings.
std::string ConfigFileBytes(const SetupConfig& c);
// The six CR LF lines of KORVASH.BAT.
std::string BatchFileText(const SetupConfig& c);

// The starting settings that are not asked for.
void FillDefaults(SetupConfig& c);

}  // namespace korsetup
