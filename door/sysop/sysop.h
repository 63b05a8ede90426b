#pragma once
#include <cstdint>
#include <string_view>

namespace kv {

struct Session;

void SysopMenu(Session& s);
void ResetGame(Session& s);
void PurgeGang(Session& s, std::int16_t n);
void SysopScoreboard(Session& s);
void GameStatistics(Session& s);
void GameEditor(Session& s);
void PlayerEditor(Session& s);
void ConfigEditor(Session& s);
// korvash /SEASON: ends the season unattended; ends the run with exit code
// 0, or kErrBusy when the game files stayed busy (nothing changed).
[[noreturn]] void EndSeasonUnattended(Session& s);
// At start: finishes a season a killed /SEASON ended; ends the run when
// that can't be done yet.
void FinishEndedSeason(Session& s);
// /EDIT: the game editor for a caller of the sysop's security level, and
// for anyone else the screen that refuses it.
void EditorSwitch(Session& s);
// /PURGE: purges the game `number` names; the usage screen when it names
// none (missing, or not a number).
void PurgeSwitch(Session& s, std::string_view number);

}  // namespace kv
