#pragma once
// The screens about the caller's gang that any menu may open: its
// statistics, the scoreboard, the bank and the food vendor.

namespace kv {

struct Session;

void BankVisit(Session& s);
void FoodVendor(Session& s);

void StatusScreen(Session& s);
void ShowScoreboard(Session& s);

}  // namespace kv
