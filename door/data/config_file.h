#pragma once
#include <string_view>

namespace kv {

struct Session;

inline constexpr std::string_view kConfigFileName = "CONFIG.KOR";

// Reads record 1 into s.config. Missing file: the local message and
// ProgramExit{1}; a short file is fatal.
void LoadConfig(Session& s);
// Writes s.config to record 1, with the Part's message when it can't.
void SaveConfig(Session& s);

}  // namespace kv
