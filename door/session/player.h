#pragma once
// The player's session: lookup and enrolment, the main menu, the turn and
// its steps.
#include <cstdint>

#include "door/platform/locks.h"

namespace kv {

struct ConfigRecord;
struct GangRecord;
struct Session;

// One gang is played on one node at a time: claims the caller's gang (by
// the caller's alias, which finds it, so a purge that renumbers it does not
// move the claim) for as long as the returned lock lives; the process's end
// drops it, however the process ends. A gang in play on another node: the
// caller is told so and exit code 1, with nothing changed.
FileLock ClaimCallersGang(Session& s);
void FindOrEnrolGang(Session& s);
void EnrolNewGang(Session& s, std::int16_t slot);
// The day's turns: what a gang has when it enrols, and when it first
// comes to the main menu on a day it has not played, whatever it had left.
void GrantDaysTurns(GangRecord& g, const ConfigRecord& config);
void MainMenu(Session& s);
void ShowDocumentation(Session& s);
void ShowTitleScreen(Session& s);
void ShowCredits(Session& s);

void PlayTurns(Session& s);
void DailyEarnings(Session& s);
void Upkeep(Session& s);

}  // namespace kv
