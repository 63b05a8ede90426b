#pragma once
// The questions of the main menu and of a turn as their screens send them,
// for the screens and for whatever must know them (the scripted callers of
// the stress tests).
#include <string_view>

namespace kv::turn {

// The end of the main menu's prompt, after the turns left.
inline constexpr std::string_view kMainMenuMark = "-* ";
inline constexpr std::string_view kContinueQuestion = "Continue Playing? ";
inline constexpr std::string_view kBankCashQuestion = "Would you like to put your spare cash in the bank?";
// Upkeep: the food given, the wages paid, and the question that confirms.
inline constexpr std::string_view kGiveFoodQuestion = "How Much to Give ";
inline constexpr std::string_view kMoreFoodQuestion = "Do you want to buy some more food? ";
inline constexpr std::string_view kPayQuestion = "Pay How Much ? ";
inline constexpr std::string_view kSureQuestion = "Are You Sure You Want To Do This? ";

}  // namespace kv::turn
