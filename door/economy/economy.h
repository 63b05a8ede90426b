#pragma once
#include <cstdint>

namespace kv {

struct Session;

// The purchase menu of every turn, and what it reaches.
void PurchaseMenu(Session& s);
void SpecialMenu(Session& s);
void BlackMarket(Session& s);
void TransferMenu(Session& s);
void DisbandGang(Session& s);

void ShowPurchaseMenu(Session& s);
// The supply price list shown before every hiring question.
void ShowSupplyList(Session& s);

// Hiring men and building the headquarters (purchase menu keys 1 to 9).
void HireGrunts(Session& s);
void HireHenchmen(Session& s);
void HireAccountants(Session& s);
void HireLawyers(Session& s);
void HireJudges(Session& s);
void HirePolicemen(Session& s);
void HireBodyGuards(Session& s);
void HireHitMen(Session& s);
void BuildHeadquarters(Session& s);

// Operations: the menu of purchase key 0 and its five dialogues.
void OperationsMenu(Session& s);
void ShowOperationsMenu(Session& s);
void BuyCasinos(Session& s);
void BuyRacketeering(Session& s);
void BuyDrugCartels(Session& s);
void BuyTerritory(Session& s);
void BuyFoodVendors(Session& s);

// Selling men and releasing operations; kind 1..9 as in the sell menu.
void SellMenu(Session& s);
void SellItems(Session& s, std::int16_t kind);

void ShowSpecialMenu(Session& s);
void BuyLotteryTicket(Session& s);

}  // namespace kv
