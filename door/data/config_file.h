#pragma once
#include <string_view>

#include "door/base/game_files.h"

namespace kv {

struct Session;

// Reads record 1 into s.config (and s.configBase). Missing file: the local
// message and ProgramExit{1}; a short file is fatal.
void LoadConfig(Session& s);
// Writes record 1; a missing or short file gets the four-line message, the
// pause and ProgramExit{1}. Of s.config only this run's change to
// foodAvailable (since configBase) is applied to what the file holds now;
// every other setting stays as the file has it, so the sysop's edits reach
// callers already playing. s.config becomes what was written. With no
// base (never loaded) s.config is written as it is.
void SaveConfig(Session& s);
// The configuration editor's write: every setting s.config changed since
// configBase takes s.config's value, the rest stays as the file holds it.
// False (the sysop told) when the file is busy on another node.
bool SaveConfigEdits(Session& s);

}  // namespace kv
