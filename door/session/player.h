#pragma once
// The player's session: lookup and enrolment, the main menu, the turn and
// its steps, the status screen and the scoreboard.
#include <cstdint>

namespace kv {

struct Session;

void FindOrEnrolGang(Session& s);
void EnrolNewGang(Session& s, std::int16_t slot);
void MainMenu(Session& s);
void ShowDocumentation(Session& s);
void ShowTitleScreen(Session& s);
void ShowCredits(Session& s);

void PlayTurns(Session& s);
void DailyEarnings(Session& s);
void Upkeep(Session& s);
void BankVisit(Session& s);
void FoodVendor(Session& s);

void StatusScreen(Session& s);
void ShowScoreboard(Session& s);

}  // namespace kv
