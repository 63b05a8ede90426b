#pragma once

namespace kv {

struct Session;

void AttackPhase(Session& s);
// The covert operations menu, reached from the purchase menu.
void CovertMenu(Session& s);

}  // namespace kv
