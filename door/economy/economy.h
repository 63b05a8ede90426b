#pragma once

namespace kv {

struct Session;

// The purchase menu of every turn, and what it reaches.
void PurchaseMenu(Session& s);
void SpecialMenu(Session& s);
void BlackMarket(Session& s);
void TransferMenu(Session& s);
void DisbandGang(Session& s);

}  // namespace kv
