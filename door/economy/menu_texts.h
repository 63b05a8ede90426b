#pragma once
// The shops' questions and lines as their screens send them, for the
// screens and for whatever must know them (the scripted callers of the
// stress tests).
#include <string_view>

namespace kv::shop {

// A menu's prompt: "[" name "](" numbers "," letters close.
struct MenuPrompt {
    std::string_view name;
    std::string_view numbers;
    std::string_view letters;
    std::string_view close;
};
inline constexpr MenuPrompt kPurchasePrompt{"Purchase Menu", "0-9", "?*CSQ", ") -"};
inline constexpr MenuPrompt kSpecialPrompt{"Special Menu", "1-7", "Q?", ") - "};
inline constexpr MenuPrompt kTransferPrompt{"Transfer Menu", "1-4", "Q", ") - "};

inline constexpr std::string_view kLotteryQuestion = "Do You Want A Lottery Ticket? ";
inline constexpr std::string_view kDisbandQuestion = "Do you REALLY want to disband!? ";
inline constexpr std::string_view kDisbanded = "YOU HAVE BEEN DIS-BANDED!";

// Transfers: the gang to deal with, the amounts (a count in "{}", money in
// "[]"), and the lines that say what reached it, after its name.
inline constexpr std::string_view kTransferGangQuestion = "Which Gang Number to Transfer With ? ";
inline constexpr std::string_view kTransferGrunts = "Send How Many Grunts? ";
inline constexpr std::string_view kTransferHenchmen = "How Many Henchmen to Transfer ";
inline constexpr std::string_view kTransferHitMen = "How Many Hitmen to Transfer? ";
inline constexpr std::string_view kTransferMoney = "How Much Money To Send? ";
inline constexpr std::string_view kTransferFood = "How Much Food To Send ";
inline constexpr std::string_view kTransferSpies = " How Many Spies? ";
inline constexpr std::string_view kMoneyReceived = " Recieved Your Generous Gift";
inline constexpr std::string_view kSpiesAccepted = " Graciously Accepts Your Spies...";

}  // namespace kv::shop
