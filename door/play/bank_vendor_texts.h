#pragma once
// The bank's and the food vendor's questions as their screens send them,
// for the screens and for whatever must know them (the scripted callers of
// the stress tests).
#include <string_view>

namespace kv::vendor {

// The labels after the "Q" of the two menus' way out.
inline constexpr std::string_view kQuitFoodLabel = "uit Food Alley   ";
inline constexpr std::string_view kExitBankLabel = "Exit Bank  ";
inline constexpr std::string_view kBuyFoodQuestion = "How much food to buy ";
inline constexpr std::string_view kSellFoodQuestion = "How Much Food To Sell? ";
inline constexpr std::string_view kWithdrawQuestion = "WithDraw How Much? ";
inline constexpr std::string_view kDepositQuestion = "Deposit How Much ? ";

}  // namespace kv::vendor
