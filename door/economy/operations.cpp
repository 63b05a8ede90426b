/*
 * Sells the five operations a gang can run, each dearer by 50 for every one already held.
 * OperationsMenu shows the list, then loops on single keys until Q, passing a matching row of
 * kOperations to BuyOperation; the Buy functions at the end reach the same routine without the
 * menu. The price list and the purchase both take their price from UnitPrice and work on the
 * session's current gang, so a purchase shows in the prices the next time the list is drawn.
 */
#include <array>
#include <string>
#include <string_view>

#include "door/economy/economy.h"
#include "door/economy/shop_text.h"
#include "door/formats/gang_record.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"

namespace kv {
namespace {

// Applies to each operation by itself, not to the five together.
constexpr std::int32_t kMostHeld = 99999;

struct Operation {
    std::string_view key;
    std::string_view name;
    std::int32_t GangRecord::*holding;
    std::int32_t basePrice;
    // Divides the current price to give the profit margin column of the menu; buying does not use
    // it.
    double marginDivisor;
    std::string_view prompt;
    std::string_view thanks;
};

// The Buy functions at the end pick rows by position, so reordering this table changes what they
// sell.
constexpr std::array<Operation, 5> kOperations{{
    {"1", "       Casino Gambling        ", &GangRecord::casinos, 200, 2.0, "Buy How Many Gambling Casinos? ",
     "Thanks for Shopping With Us!!"},
    {"2", "       Racqueteering Op's     ", &GangRecord::racketeering, 350, 2.0, "How Many Racqueterring Operations? ",
     "Thanks For Shopping With Us!!"},
    {"3", "       Drug Cartels           ", &GangRecord::drugCartels, 450, 2.0, "Buy How Many Drug Cartels? ",
     "Thanks For Shopping With Us!!"},
    {"4", "       Gang Turf (Territory)  ", &GangRecord::territory, 100, 2.0, "Acquire How Much Turf? ",
     "Thanks For Shopping With Us!!"},
    {"5", "       Food Vendors           ", &GangRecord::foodVendors, 100, 4.0, "Buy How Many Food Vendors? ",
     "Thanks For Shopping With Us!"},
}};

std::int32_t UnitPrice(const GangRecord& g, const Operation& op) {
    // With 10 casinos held, the next costs 50 * 10 + 200 = 700.
    return Add32(Mul32(50, g.*op.holding), op.basePrice);
}

// Both patterns are three bytes long, so the rule is 72 bytes wide with or without ANSI.
void SendRule(Session& s) { SendLine(s, palette::kBrightBlue, Repeat(s.ansiEnabled ? "\xC4\xCD\xC4" : "-=-", 24)); }

void BuyOperation(Session& s, const Operation& op) {
    GangRecord& g = s.currentGang;
    std::int32_t& held = g.*op.holding;
    const std::int32_t price = UnitPrice(g, op);
    // Only holdings set negative from outside the game can bring the price
    // to 0; such a gang is offered nothing rather than a division by zero.
    std::int32_t maximum = price == 0 ? 0 : Wrap32(std::int64_t{g.cash} / price);
    // Measured before the caps, so a gang able to afford more than 99999 can still type the longer
    // number and be told it is too many.
    const int limit = DecimalLength(maximum);
    if (maximum > kMostHeld) maximum = kMostHeld;
    // With 99990 held and 50 affordable, 9 are offered. A holding already past the ceiling, or
    // cash below zero, makes the figure negative, and the next line turns that into 0 so that an
    // empty answer cannot sell.
    if (std::int64_t{held} + maximum > kMostHeld) maximum = Wrap32(kMostHeld - std::int64_t{held});
    if (maximum < 0) maximum = 0;

    NewLine(s);
    SendAmountPrompt(s, palette::kPlainText, op.prompt, maximum);
    SetColor(s, palette::kBrightYellow);

    const std::string answer = InputKeys(s, limit);
    const std::int32_t count = ParseNumber(answer).value;
    if (count > maximum) {
        NewLine(s);
        SendLine(s, palette::kRefusal, "You Can't Buy That Many!!");
        SetColor(s, palette::kReset);
        SetColor(s, palette::kPlainText);
        NewLine(s);
        return;
    }
    if (count < 0) {
        NewLine(s);
        SendLine(s, "[procedure invalid] - negative values dissalowed.");
        NewLine(s);
        return;
    }
    std::int32_t bought = count;
    if (IsEmptyAnswer(answer)) {
        SendNumberLine(s, palette::kBrightYellow, maximum);
        bought = maximum;
    } else {
        NewLine(s);
    }
    held = Add32(held, bought);
    // The price was fixed before the holding rose, so the batch is billed at one rate: with 10
    // casinos and 2000 in cash, 2 are offered and cost 1400, and the next would cost 800. The
    // product is formed as a double so that it is not cut to 32 bits on the way.
    g.cash = Sub32(g.cash, RoundHalfEven(static_cast<double>(bought) * price));

    SetColor(s, palette::kPlainText);
    NewLine(s);
    SendLine(s, op.thanks);
    NewLine(s);
}

}  // namespace

void ShowOperationsMenu(Session& s) {
    NewLine(s);
    SendRule(s);
    SendLine(s, palette::kBrightWhite, "Key       Operation Name                 Cost              Profit Margin");
    NewLine(s);
    for (const Operation& op : kOperations) {
        const std::int32_t price = UnitPrice(s.currentGang, op);
        shop::SendKey(s, "[", op.key, "]", palette::kBracket, palette::kMenuKey);
        SendText(s, palette::kPlainText, op.name);
        SendText(s, palette::kBrightYellow, shop::RightAligned(price, 12));
        // At a price of 700, a divisor of 2 shows a margin of 350.
        SendLine(s, palette::kBrightRed, shop::RightAligned(RoundHalfAway(price / op.marginDivisor), 21));
    }
    NewLine(s);
    SendRule(s);
    NewLine(s);
}

void OperationsMenu(Session& s) {
    NewLine(s);
    ShowOperationsMenu(s);
    for (;;) {
        NewLine(s);
        shop::SendKey(s, "[", "Operations", "] {", palette::kBracket, palette::kBrightYellow);
        SendText(s, palette::kBrightRed, "1-5,?,Q");
        SendText(s, palette::kBracket, "} ");
        // A refused purchase, a completed one and an unknown key all come back to this prompt. The
        // list is not redrawn by itself; the player asks for it with "?" to see the new prices.
        const std::string key = InputKeys(s, 1);
        if (key == "Q") return;
        if (key == "?") {
            ShowOperationsMenu(s);
            continue;
        }
        for (const Operation& op : kOperations)
            if (key == op.key) BuyOperation(s, op);
    }
}

void BuyCasinos(Session& s) { BuyOperation(s, kOperations[0]); }
void BuyRacketeering(Session& s) { BuyOperation(s, kOperations[1]); }
void BuyDrugCartels(Session& s) { BuyOperation(s, kOperations[2]); }
void BuyTerritory(Session& s) { BuyOperation(s, kOperations[3]); }
void BuyFoodVendors(Session& s) { BuyOperation(s, kOperations[4]); }

}  // namespace kv
