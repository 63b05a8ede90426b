/*
 * Runs the two money counters a caller can visit: the food vendor and the bank. FoodVendor and
 * BankVisit each loop over a menu screen and one key. The step for that key returns false when the
 * answer was refused, which brings the menu back, and true when the deal is done, which ends the
 * visit. The steps work on the session's current gang, and the food steps also on the food stock
 * in the session's configuration. A food sale is written to the gang file before it counts; the
 * bank writes no file here.
 */
#include <climits>
#include <cstdint>
#include <string>

#include "door/data/config_file.h"
#include "door/data/gang_file.h"
#include "door/play/bank_vendor_texts.h"
#include "door/play/gang_screens.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

// Scarcer food costs more. An empty stock is priced like the last unit
// (10) rather than dividing by zero; the suggestion never exceeds the stock,
// so it can't be bought below 0 by accepting the suggestion.
std::int16_t FoodPrice(std::int32_t stock) {
    if (stock == 0) return 10;
    // The result stays within 1 to 10, so BuyFood can divide by it: a stock of 3 gives 3.33 and so
    // 3, while a stock of 30 gives 0.33, rounds to 0 and is raised to 1. A negative stock also
    // ends at 1.
    const std::int16_t price = Wrap16(RoundHalfEven(10.0 / stock));
    return price < 1 ? std::int16_t{1} : price;
}

// Byte 0xC4 is the single horizontal line in code page 437; a caller without ANSI gets hyphens of
// the same count, so the width stays the same.
void SendRule(Session& s) { SendLine(s, palette::kCyan, "   " + std::string(56, s.ansiEnabled ? '\xC4' : '-')); }

// A menu choice as its key, the bracket after it and the rest of its
// words, each in its colour: "S)ell Food,  ".
void SendMenuChoice(Session& s, const char* key, const char* bracket, std::string_view rest) {
    SendText(s, palette::kBrightCyan, key);
    SendText(s, palette::kBrightBlue, bracket);
    SendText(s, palette::kPlainText, rest);
}

// Sets a refusal between line ends. The callers change nothing before it and return false right
// after, so their menu is drawn again with the balances as they were.
void SendRefusal(Session& s, const char* text) {
    NewLine(s);
    SendLine(s, palette::kPlainText, text);
    NewLine(s);
}

// The price is handed in rather than worked out here, so the figure on the screen is the one
// BuyFood charges. The last text has no line end: the key is typed on the menu's own line.
void SendVendorScreen(Session& s, std::int16_t price) {
    NewLine(s);
    SendRule(s);
    SendText(s, palette::kPlainText, "             Welcome to ");
    SetColor(s, palette::kBrightYellow);
    SendLine(s, s.config.foodVendorName);
    SendRule(s);
    SendText(s, palette::kPlainText, "        There are currently ");
    SendText(s, palette::kBrightYellow, std::to_string(s.config.foodAvailable));
    SendLine(s, palette::kPlainText, " Units of Food Available");
    SendText(s, palette::kPlainText, "You Currently Have ");
    SendNumber(s, palette::kBrightYellow, s.currentGang.food);
    SendText(s, palette::kPlainText, " units of Food.");
    SendText(s, palette::kPlainText, "Current Food Price - $");
    SetColor(s, palette::kFigure);
    SendNumberLine(s, price);
    SendMenuChoice(s, "S", ")", "ell Food,  ");
    SendMenuChoice(s, "B", ")", "uy Food,  ");
    SendMenuChoice(s, "Q", ")", vendor::kQuitFoodLabel);
    SendText(s, palette::kBrightBlue, ": ");
    SetColor(s, palette::kAnswer);
}

// False when the answer was refused and the vendor's screen comes again.
bool BuyFood(Session& s, std::int16_t price) {
    GangRecord& g = s.currentGang;
    NewLine(s);
    SendText(s, palette::kPlainText, "You have $");
    SendNumber(s, palette::kBrightYellow, g.cash);
    SendLine(s, palette::kPlainText, " Dollars!");
    // With 100 dollars, a stock of 4 and so a price of 2, the division gives 50 and the cap below
    // brings it down to 4. The division is done in double so that the fraction reaches the
    // rounding.
    std::int32_t suggested = RoundHalfAway(static_cast<double>(g.cash) / price);
    if (suggested > s.config.foodAvailable) suggested = s.config.foodAvailable;
    SendAmountPrompt(s, palette::kPlainText, vendor::kBuyFoodQuestion, suggested);
    SetColor(s, palette::kBrightYellow);

    const std::string answer = InputLine(s, 12);
    const std::int32_t amount = ParseNumber(answer).value;
    if (amount < 0) {
        NewLine(s);
        SendLine(s, "Why would you buy negative amounts of food?");
        NewLine(s);
        return false;
    }
    std::int32_t quantity = amount;
    // Enter alone takes the suggestion, whereas a typed 0 is an order for nothing: it passes the
    // checks, changes no figure and still ends the visit.
    if (IsEmptyAnswer(answer)) {
        // Broke or facing an overdrawn stock: taking the suggestion would
        // hand food back and could leave the gang with less than none.
        if (suggested < 0) {
            SendRefusal(s, "You can't buy any food right now.");
            return false;
        }
        SendNumberLine(s, palette::kBrightYellow, suggested);
        quantity = suggested;
    }
    // Past the 32-bit range the store would wrap to a negative amount of
    // food, which no answer at the feeding could get past.
    if (std::int64_t{g.food} + quantity > INT32_MAX) {
        SendRefusal(s, "You can't carry that much food!");
        return false;
    }
    // The same quantity enters the gang's food and leaves the stock: 4 units at 2 dollars move 4
    // units and take 8 dollars. Only the session's records change here; FoodVendor stores the
    // stock afterwards.
    g.food = Add32(g.food, quantity);
    s.config.foodAvailable = Sub32(s.config.foodAvailable, quantity);
    g.cash = Sub32(g.cash, Mul32(quantity, price));
    NewLine(s);
    return true;
}

// Each unit sold brings one dollar, whatever the buying price is. Enter alone sells all the food.
// False means the sale was refused or could not be stored, and the gang then holds what it held
// before.
bool SellFood(Session& s) {
    GangRecord& g = s.currentGang;
    const std::string foodText = std::to_string(g.food);
    NewLine(s);
    SendAmountPrompt(s, palette::kPlainText, vendor::kSellFoodQuestion, g.food);
    SetColor(s, palette::kBrightYellow);

    const std::string answer = InputLine(s, static_cast<int>(foodText.size()));
    // A real copy is needed, because g refers to the session's own record and the sale changes
    // that record before it is known whether it can be stored.
    const GangRecord before = g;
    const std::int32_t stockBefore = s.config.foodAvailable;
    if (IsEmptyAnswer(answer)) {
        SetColor(s, palette::kBrightYellow);
        SendText(s, foodText);
        // The cash is raised before the food is set to 0, since the food count is also the sum
        // paid.
        g.cash = Add32(g.cash, g.food);
        s.config.foodAvailable = AddClamped32(s.config.foodAvailable, g.food);
        g.food = 0;
    } else {
        const std::int32_t amount = ParseNumber(answer).value;
        if (amount < 0) {
            SendRefusal(s, "You can't sell a negative amount of food.");
            return false;
        }
        if (amount > g.food) {
            SendRefusal(s, "You don't have that much food to sell!");
            return false;
        }
        g.cash = Add32(g.cash, amount);
        g.food = Sub32(g.food, amount);
    }
    // The sale is written at once, against the food stored now.
    if (!SaveFoodSale(s)) {
        // Assigning through the reference puts the whole session record back, so a sale that was
        // not written leaves neither extra cash nor missing food in memory.
        g = before;
        s.config.foodAvailable = stockBefore;
        NewLine(s);
        return false;
    }
    return true;
}

// Leaves the cursor after the closing bracket, with no line end, so that BankVisit reads the key
// on the menu line.
void SendBankScreen(Session& s) {
    SetColor(s, palette::kPlainText);
    NewLine(s);
    NewLine(s);
    SendText(s, "Welcome to The Bank of ");
    SendLine(s, palette::kBrightYellow, s.config.bankName);
    SetColor(s, palette::kPlainText);
    SendLine(s, "What Would you Like to Do?");
    SendMenuChoice(s, "W", "]", "ithdraw Money,  ");
    SendMenuChoice(s, "D", "]", "eposit Money,   ");
    SendMenuChoice(s, "Q", "]", vendor::kExitBankLabel);
    SetColor(s, palette::kBracket);
    SendText(s, "] ");
}

// False when the answer was refused and the bank's screen comes again.
bool Withdraw(Session& s) {
    GangRecord& g = s.currentGang;
    NewLine(s);
    SendText(s, palette::kPlainText, "You Have  $");
    SendNumber(s, palette::kBrightYellow, g.bank);
    SetColor(s, palette::kPlainText);
    SendLine(s, " Dollars In Your Account.");
    SendAmountPrompt(s, vendor::kWithdrawQuestion, g.bank);
    SetColor(s, palette::kBrightYellow);

    // The length limit follows the balance: with 500 in the bank, three characters are enough for
    // any amount that can be withdrawn.
    const std::string answer = InputLine(s, DecimalLength(g.bank));
    if (IsEmptyAnswer(answer)) {
        SendNumberLine(s, palette::kBrightYellow, g.bank);
        g.cash = Add32(g.cash, g.bank);
        g.bank = 0;
        NewLine(s);
        return true;
    }
    const std::int32_t amount = ParseNumber(answer).value;
    // With the negative check below, this lets through only 0 up to the balance: from 500, an
    // answer of 500 empties the account and 501 is refused.
    if (amount > g.bank) {
        NewLine(s);
        SendLine(s, palette::kRefusal, "You Don't have that much in the Bank!");
        SetColor(s, palette::kReset);
        SetColor(s, palette::kPlainText);
        NewLine(s);
        return false;
    }
    if (amount < 0) {
        SendRefusal(s, "Now that would be cheating, wouldn't it?");
        return false;
    }
    g.cash = Add32(g.cash, amount);
    g.bank = Sub32(g.bank, amount);
    return true;
}

// The reverse of Withdraw, with the same rules: Enter alone moves all the cash, and a typed amount
// must lie between 0 and the cash held. The two sums change together in the session, so the gang's
// total stays the same.
bool Deposit(Session& s) {
    GangRecord& g = s.currentGang;
    // Taken before the cash changes, as it serves both as the length limit and as the amount shown
    // when Enter alone is pressed.
    const std::string cashText = std::to_string(g.cash);
    NewLine(s);
    SendAmountPrompt(s, palette::kPlainText, vendor::kDepositQuestion, g.cash);
    SetColor(s, palette::kBrightYellow);

    const std::string answer = InputLine(s, static_cast<int>(cashText.size()));
    const std::int32_t amount = ParseNumber(answer).value;
    if (IsEmptyAnswer(answer)) {
        SendLine(s, palette::kBrightYellow, cashText);
        g.bank = Add32(g.bank, g.cash);
        g.cash = 0;
        return true;
    }
    if (amount < 0) {
        SendRefusal(s, "Now that would be cheating, wouldn't it?");
        return false;
    }
    if (amount > g.cash) {
        SendRefusal(s, "You don't have that much cash!");
        return false;
    }
    g.bank = Add32(g.bank, amount);
    g.cash = Sub32(g.cash, amount);
    return true;
}

}  // namespace

void FoodVendor(Session& s) {
    for (;;) {
        // Worked out anew on each pass, so the price always matches the stock shown beside it.
        const std::int16_t price = FoodPrice(s.config.foodAvailable);
        SendVendorScreen(s, price);
        const std::string key = UpperCase(InputKeys(s, 1));
        bool done;
        if (key == "B") {
            done = BuyFood(s, price);
        } else if (key == "S") {
            done = SellFood(s);
        } else {
            SetColor(s, palette::kBrightBlue);
            // The backspace moves the cursor back one column, so the word starts over the
            // character last shown there.
            SendText(s, "\b");
            SendLine(s, "Quit!");
            return;
        }
        if (!done) continue;
        NewLine(s);
        // Reached only after a completed deal. When the file is busy this waits and tries again,
        // and a missing file ends the call from inside it.
        SaveConfig(s);
        return;
    }
}

void BankVisit(Session& s) {
    for (;;) {
        SendBankScreen(s);
        const std::string key = UpperCase(InputKeys(s, 1));
        if (key == "W") {
            // Only a refusal goes round again; one completed move, like any key other than W or D,
            // leads to the farewell below.
            if (!Withdraw(s)) continue;
        } else if (key == "D") {
            if (!Deposit(s)) continue;
        } else {
            SetColor(s, palette::kBrightRed);
            SendText(s, "\b");
            SendLine(s, "Quit!");
        }
        break;
    }
    SetColor(s, palette::kRefusal);
    NewLine(s);
    SendLine(s, "Thanks for Banking With Us!");
    SetColor(s, palette::kReset);
    SetColor(s, palette::kPlainText);
    NewLine(s);
}

}  // namespace kv
