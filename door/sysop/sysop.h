/*
 * Declares the sysop menu and the screens behind it, which work on the caller's session passed by
 * reference.
 */
#pragma once
#include <cstdint>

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

}  // namespace kv
