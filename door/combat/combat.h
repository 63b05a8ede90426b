#pragma once
#include <string_view>

namespace kv {

struct Session;

void AttackPhase(Session& s);
// Runs the attack named by the menu key ("1".."6"); anything else does nothing.
void LaunchAttack(Session& s, std::string_view choice);

void ConventionalAttack(Session& s);
void GuerrillaAttack(Session& s);
void TankAttack(Session& s);
void ApcAttack(Session& s);
void LawsAttack(Session& s);
void ChemicalAttack(Session& s);

// The covert operations menu, reached from the purchase menu.
void CovertMenu(Session& s);

}  // namespace kv
