/*
 * Gives men, money, food or spies from the player's gang to another one. TransferMenu reads the
 * kind and the target's number, TargetAllowed vets the number, and a transfer function loads the
 * target into rivalGang, moves the amounts in memory with MoveAmount and stores both records with
 * WriteBoth. A false result at any step means nothing was given. TransferMenu then puts back the
 * copy of currentGang it took beforehand and starts over.
 */
#include <array>
#include <string>
#include <string_view>

#include "door/data/gang_file.h"
#include "door/economy/economy.h"
#include "door/economy/menu_texts.h"
#include "door/economy/shop_text.h"
#include "door/formats/gang_record.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"

namespace kv {
namespace {

constexpr std::string_view kCheating = "Now that would be Cheating!!";

// Describes one thing that can be given. The same member is used on both records, so what leaves
// one gang arrives in the matching field of the other.
struct Amount {
    std::int32_t GangRecord::*field;
    std::string_view prompt;
    bool money;  // "[...] " rather than "{...} "
    // The usual wording unless a constant below supplies its own, as the one for grunts does.
    std::string_view cheating = kCheating;
};

constexpr Amount kGrunts{&GangRecord::grunts, shop::kTransferGrunts, false, "Now, That would be cheating!!"};
constexpr Amount kHenchmen{&GangRecord::henchmen, shop::kTransferHenchmen, false};
constexpr Amount kHitMen{&GangRecord::hitMen, shop::kTransferHitMen, false};
constexpr Amount kMoney{&GangRecord::cash, shop::kTransferMoney, true};
constexpr Amount kFood{&GangRecord::food, shop::kTransferFood, false};
constexpr Amount kSpies{&GangRecord::spies, shop::kTransferSpies, false};

void SendRefusal(Session& s, std::string_view text) {
    NewLine(s);
    SendLine(s, palette::kBrightCyan, text);
}

// Asks one amount and moves it from currentGang to rivalGang in memory;
// false when the answer was refused.
bool MoveAmount(Session& s, const Amount& a) {
    // Both are references into the session, so the move takes effect there at once, before
    // anything is written.
    std::int32_t& held = s.currentGang.*a.field;
    std::int32_t& target = s.rivalGang.*a.field;
    SendText(s, palette::kPlainText, a.prompt);
    SendText(s, palette::kBrightBlue, a.money ? "[" : "{");
    SendNumber(s, palette::kFigure, held);
    SendText(s, palette::kBrightBlue, a.money ? "] " : "} ");
    SetColor(s, palette::kBrightYellow);
    const std::string answer = InputLine(s, DecimalLength(held));
    const bool empty = IsEmptyAnswer(answer);
    // Giving all of a holding that is below zero is giving a negative amount.
    const std::int32_t amount = empty ? held : ParseNumber(answer).value;
    // Tested on the amount after an empty answer has been replaced, so it catches a typed minus
    // sign as well as an empty answer on a negative holding. A negative gift would take from the
    // target.
    if (amount < 0) {
        SendRefusal(s, a.cheating);
        return false;
    }
    // Giving what the gang does not have would create it for the target.
    if (amount > held) {
        SendRefusal(s, "You can't give more than you have!");
        return false;
    }
    // An empty answer leaves no figure on the screen, so the amount being given is printed in its
    // place.
    if (empty) {
        SendNumberLine(s, palette::kBrightYellow, held);
    } else {
        NewLine(s);
    }
    // Here the amount lies between 0 and the holding. With 250 held, typing 40 leaves 210 and an
    // empty answer leaves 0; either way the target gains exactly what the giver loses.
    target = Add32(target, amount);
    held = Sub32(held, amount);
    return true;
}

// The giver and the receiver under one lock; false (the caller told) when
// it could not be written, and then the transfer did not happen.
bool WriteBoth(Session& s) { return WriteRivalAndGang(s); }

// All three amounts are moved in memory before the single write. If the henchmen are refused after
// 10 grunts were moved, nothing has been stored, but currentGang is already 10 short, so the
// caller must restore it.
bool TransferMen(Session& s, std::int16_t n) {
    NewLine(s);
    // Has to come first: the name shown and the fields added to below are those of rivalGang,
    // which would otherwise still be the gang read last.
    if (!ReadRival(s, n)) return false;
    SendText(s, palette::kBrightCyan, "Transferring Men With ");
    SendText(s, palette::kBrightGreen, s.rivalGang.gangName);
    SendLine(s, palette::kBrightCyan, ".....");
    NewLine(s);
    // Typing 0 is accepted and skips a kind, while an empty answer gives all of it. The first
    // refusal ends the whole order.
    for (const Amount* a : {&kGrunts, &kHenchmen, &kHitMen})
        if (!MoveAmount(s, *a)) return false;
    NewLine(s);
    SendText(s, palette::kPlainText, "Transferring Your Order To ");
    SendText(s, palette::kBrightGreen, s.rivalGang.gangName);
    SendText(s, palette::kPlainText, "...");
    // The closing word is sent only after the write has succeeded, so the player is not told of a
    // transfer that was not stored.
    if (!WriteBoth(s)) return false;
    SendLine(s, "DONE!!");
    return true;
}

bool TransferMoney(Session& s, std::int16_t n) {
    if (!ReadRival(s, n)) return false;
    NewLine(s);
    if (!MoveAmount(s, kMoney)) return false;
    NewLine(s);
    SendText(s, palette::kPlainText, "Engaging in Hidden Deposits.......");
    if (!WriteBoth(s)) return false;
    SendLine(s, "DONE!");
    SendText(s, palette::kBrightGreen, s.rivalGang.gangName);
    SendLine(s, palette::kBrightCyan, shop::kMoneyReceived);
    NewLine(s);
    return true;
}

// Food and spies take the same path; the flag only selects the amount description and the wording.
bool TransferGoods(Session& s, std::int16_t n, bool spies) {
    if (!ReadRival(s, n)) return false;
    NewLine(s);
    if (spies) SendText(s, palette::kBrightGreen, "GIVE");
    if (!MoveAmount(s, spies ? kSpies : kFood)) return false;
    if (!WriteBoth(s)) return false;
    NewLine(s);
    SendText(s, palette::kBrightGreen, s.rivalGang.gangName);
    SendLine(s, palette::kBrightCyan, spies ? shop::kSpiesAccepted : " Graciously Accepts your Food");
    NewLine(s);
    return true;
}

void ShowTransferMenu(Session& s) {
    const std::string rule(36, s.ansiEnabled ? '\xC4' : '-');
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kCyan);
    SendLine(s, rule);
    constexpr std::array<std::array<std::string_view, 2>, 4> entries{{
        {"1", "  Transfer Grunts/HenchMen/HitMen"},
        {"2", "  Transfer Money"},
        {"3", "  Transfer Food"},
        {"4", "  Transfer Spys"},
    }};
    for (const auto& [key, label] : entries) {
        shop::SendKey(s, "{", key, "}", palette::kBracket, palette::kMenuKey);
        SendLine(s, palette::kPlainText, label);
    }
    SendLine(s, palette::kPlainText, rule);
    NewLine(s);
}

// A gift goes to another gang that exists; anything else is refused before
// a record is read.
bool TargetAllowed(Session& s, std::int16_t n) {
    // Refused without a message, unlike the two cases below. Gang numbers start at 1, and the last
    // one is allowed: with 12 gangs playing, 12 passes and 13 does not.
    if (n < 1) return false;
    if (n > CountGangs(s)) {
        SendRefusal(s, "There aren't that many Gangs Playing.");
        return false;
    }
    if (n == s.currentGang.gangNumber) {
        SendRefusal(s, "You can't transfer to your own Gang!");
        return false;
    }
    return true;
}

}  // namespace

// Repeats until a transfer goes through or the player quits, drawing the list again on each pass.
void TransferMenu(Session& s) {
    for (;;) {
        ShowTransferMenu(s);
        shop::SendKey(s, "[", shop::kTransferPrompt.name, "](", palette::kBracket, palette::kBrightCyan);
        SendText(s, palette::kBrightRed, shop::kTransferPrompt.numbers);
        SendText(s, palette::kBrightBlue, ",");
        SendText(s, palette::kBrightRed, shop::kTransferPrompt.letters);
        SendText(s, palette::kBrightBlue, shop::kTransferPrompt.close);
        SetColor(s, palette::kAnswer);
        const std::string key = UpperCase(InputKeys(s, 1));
        if (key == "Q") {
            NewLine(s);
            return;
        }
        NewLine(s);
        NewLine(s);
        SendText(s, palette::kPlainText, shop::kTransferGangQuestion);
        SetColor(s, palette::kAnswer);
        const ParsedNumber target = ParseNumber(InputLine(s, 3));
        const std::int16_t n = Wrap16(target.value);
        // An unreadable or zero answer goes back to the list without a word. The tests run left to
        // right, so the gangs are counted only for a usable number.
        if (!target.ok || n == 0 || !TargetAllowed(s, n)) continue;

        // A refused answer gives back what the dialogue had already taken.
        const GangRecord before = s.currentGang;
        // The copy above must be taken before any transfer function runs, since MoveAmount changes
        // currentGang straight away.
        bool done = true;
        if (key == "1") done = TransferMen(s, n);
        else if (key == "2") done = TransferMoney(s, n);
        else if (key == "3") done = TransferGoods(s, n, false);
        else if (key == "4") done = TransferGoods(s, n, true);
        if (!done) {
            // Only the giver is put back. rivalGang may still hold amounts that were added to it,
            // but each transfer function reads the target afresh before using it, so they are not
            // carried into the next attempt.
            s.currentGang = before;
            continue;
        }
        return;
    }
}

}  // namespace kv
