/*
 * Settles what the gang owes its people each turn, food first and then pay. Upkeep runs the two
 * dialogues in that order, and each one loops until it has an answer it accepts. Both work
 * directly on s.currentGang: food comes out of the stock and wages out of the cash. Giving too
 * little food can cost grunts, and paying too little can cost police, lawyers and judges. The food
 * vendor and the bank can be visited in the middle of a dialogue, so stock and cash are read from
 * the gang again afterwards.
 */
#include <algorithm>
#include <cstdint>
#include <string>

#include "door/play/gang_screens.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/session/player.h"
#include "door/session/turn_texts.h"

namespace kv {

namespace {

// One unit feeds four mouths: 10 grunts and 2 henchmen need 12 / 4 = 3 units. Hit men are not
// counted.
std::int32_t FoodRequirement(const GangRecord& g) {
    const std::int32_t mouths = Add32(Add32(Add32(g.grunts, g.henchmen), g.bodyGuards), g.spies);
    const double quotient = mouths / 4.0;
    // A negative total asks for no food, so the requirement is never below 0.
    return quotient < 0 ? 0 : RoundHalfAway(quotient);
}

// One dollar for each 6.5 on the payroll, rounded: a total of 13 costs 2. Territory counts towards
// the bill as well as the officials.
std::int32_t PayrollRequirement(const GangRecord& g) {
    const std::int32_t sum = Add32(Add32(Add32(g.policemen, g.territory), g.lawyers), g.judges);
    return RoundHalfAway(sum / 6.5);
}

void Desert(Session& s) {
    GangRecord& g = s.currentGang;
    ReseedFromClock(s.random, s.io);
    // The draw starts at 1, so the min is needed to keep the loss within the grunts there are: a
    // gang with none has none to lose.
    const std::int32_t loss = std::min(1 + RandomBelow(s.random, g.grunts), g.grunts);
    SendText(s, palette::kPlainText, "You lost ");
    SendText(s, palette::kBrightCyan, std::to_string(loss));
    SendLine(s, palette::kPlainText, " Grunts from your forces! Try not to make them angry!");
    g.grunts = Sub32(g.grunts, loss);
}

void FeedHoodlums(Session& s) {
    GangRecord& g = s.currentGang;
    for (;;) {
        NewLine(s);
        SetColor(s, palette::kPlainText);
        SendLine(s, "Your Hoodlums Are in Need of Food...");

        const std::int32_t required = FoodRequirement(g);
        // The suggestion is limited by the stock: with 5 units in store and 8 required, it is 5.
        const std::int32_t suggested = std::min(g.food, required);

        SendText(s, "Your Hoodlums Require a total of [");
        SendNumber(s, palette::kFigure, required);
        SetColor(s, palette::kPlainText);
        SendLine(s, "] Units of Food.");

        SendAmountPrompt(s, turn::kGiveFoodQuestion, suggested);
        SetColor(s, palette::kBrightYellow);
        const std::string answer = InputLine(s, 10);

        std::int32_t given;
        if (IsEmptyAnswer(answer)) {
            // Enter alone accepts the suggestion. It is sent back to the screen because the player
            // typed nothing that would show there.
            given = suggested;
            SendLine(s, std::to_string(suggested));
        } else {
            given = ParseNumber(answer).value;
        }

        NewLine(s);
        SetColor(s, palette::kPlainText);
        SendText(s, "You Gave ");
        SendNumber(s, given);
        SendText(s, " units, and your forces needed ");
        SendNumber(s, palette::kFigure, required);
        SendLine(s, palette::kPlainText, " units of food....");
        NewLine(s);

        // The line above has already repeated the amount, but nothing has been taken yet: both
        // refusals ask again with the stock unchanged.
        if (given < 0) {
            NewLine(s);
            SetColor(s, palette::kPlainText);
            SendLine(s, "You cannot give negative amounts of food.");
            SendLine(s, "It just wouldn't be prudent.");
            NewLine(s);
            continue;
        }
        if (given > g.food) {
            NewLine(s);
            SendLine(s, palette::kRefusal, "You Don't Have that much Food!!");
            SetColor(s, palette::kReset);
            NewLine(s);
            continue;
        }

        g.food = Sub32(g.food, given);

        // Only true when more than the full requirement was given. If the stock is what limits the
        // suggestion, a larger amount has already been refused above.
        if (given > suggested) {
            NewLine(s);
            SendLine(s, palette::kPlainText, "Your Hoodlums thank you for your generosity!");
            NewLine(s);
        }
        if (given < required) {
            SendLine(s, palette::kRefusal, "Your People Will Desert You!!");
            SetColor(s, palette::kRed);
            SetColor(s, palette::kBrightWhite);
            // Buying food goes back to the top of the loop, where the requirement and the
            // suggestion are worked out again from the new stock. Any other answer lets the grunts
            // desert, and the dialogue ends.
            if (AskYesNo(s, turn::kMoreFoodQuestion) == 'Y') {
                FoodVendor(s);
                continue;
            }
            Desert(s);
        }
        return;
    }
}

void SendLoss(Session& s, const char* label, std::int32_t loss) {
    SendText(s, label);
    SendNumberLine(s, palette::kFigure, loss);
}

// The price of paying too little. Each loss is drawn from the number held, without the 1 that
// Desert adds, so a draw of 0 costs nobody. Territory is part of the wage bill but is not lost
// here.
void PunishUnderpayment(Session& s) {
    GangRecord& g = s.currentGang;
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendLine(s, "As a result of your actions, you lost : ");
    ReseedFromClock(s.random, s.io);
    const std::int32_t police = RandomBelow(s.random, g.policemen);
    ReseedFromClock(s.random, s.io);
    const std::int32_t lawyers = RandomBelow(s.random, g.lawyers);
    ReseedFromClock(s.random, s.io);
    const std::int32_t judges = RandomBelow(s.random, g.judges);
    // The first label follows the heading in its colour; each number
    // switches to cyan, so the next label sets white again.
    SendLoss(s, "   Police Officers   : ", police);
    SetColor(s, palette::kPlainText);
    SendLoss(s, "   Lawyers           : ", lawyers);
    SetColor(s, palette::kPlainText);
    SendLoss(s, "   Judges            : ", judges);
    // Subtracted only after the three losses have been drawn and shown.
    g.policemen = Sub32(g.policemen, police);
    g.lawyers = Sub32(g.lawyers, lawyers);
    g.judges = Sub32(g.judges, judges);
    NewLine(s);
}

void PayLawEnforcement(Session& s) {
    GangRecord& g = s.currentGang;
    for (;;) {
        NewLine(s);
        SetColor(s, palette::kPlainText);
        SendLine(s, "Your Law Enforcement Officials Require Payment");

        const std::int32_t required = PayrollRequirement(g);
        const std::string requiredText = std::to_string(required);

        SendAmountPrompt(s, turn::kPayQuestion, required);
        SetColor(s, palette::kBrightYellow);
        // The answer may be as long as the required sum: for 150 the limit is 3 characters, which
        // still leaves room for a donation of up to 999.
        const std::string answer = InputLine(s, static_cast<int>(requiredText.size()));

        // The bank is offered after the answer is typed but before it is judged, so money fetched
        // there counts in the check below and the amount need not be typed again.
        if (g.cash < required) {
            NewLine(s);
            SetColor(s, palette::kPlainText);
            SendLine(s, "You Don't Have Enough Money...");
            if (AskYesNo(s, "Visit The Bank ? ") == 'Y') BankVisit(s);
        }

        if (IsEmptyAnswer(answer)) {
            SendLine(s, palette::kBrightYellow, requiredText);
            g.cash = Sub32(g.cash, required);
            return;
        }

        const std::int32_t paid = ParseNumber(answer).value;
        if (paid > g.cash) {
            NewLine(s);
            SendLine(s, palette::kRefusal, "You Don't Have that Much Money!");
            SetColor(s, palette::kReset);
            NewLine(s);
            continue;
        }
        if (paid < 0) {
            NewLine(s);
            SetColor(s, palette::kPlainText);
            SendLine(s, "You don't want to give a negative");
            SendLine(s, "donation to the police do you?");
            SendLine(s, palette::kCyan, "I didn't think so..");
            continue;
        }
        // Only adds the thanks; the payment itself is taken in the next test, which also covers
        // the exact sum.
        if (paid > required) {
            NewLine(s);
            SetColor(s, palette::kPlainText);
            SendLine(s, "Your Law Enforcement Officials thank");
            SendLine(s, "you for your generous 'donation'..");
            NewLine(s);
        }
        if (paid >= required) {
            g.cash = Sub32(g.cash, paid);
            return;
        }

        SetColor(s, palette::kPlainText);
        NewLine(s);
        // Underpaying needs a yes. Any other answer starts the dialogue again with no cash taken
        // and nobody lost.
        if (AskYesNo(s, turn::kSureQuestion) != 'Y') continue;
        g.cash = Sub32(g.cash, paid);
        PunishUnderpayment(s);
        return;
    }
}

}  // namespace

// In a turn this follows DailyEarnings, so the day's income is already in the stock and the cash
// when the player is asked.
void Upkeep(Session& s) {
    FeedHoodlums(s);
    PayLawEnforcement(s);
}

}  // namespace kv
