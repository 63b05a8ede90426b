/*
 * Sells four kinds of weapon for the current gang's cash, each priced at a fixed factor times the
 * gang's score. BlackMarket lists the rows of kWeapons with their prices, reads one key and hands
 * the matching row to BuyWeapon. That works out the most the gang may take, asks for a count and
 * writes the new holding and cash straight into the session's current gang. A visit makes one
 * purchase at most, and a refused one ends it without the closing thanks.
 */
#include <algorithm>
#include <array>
#include <cstdint>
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

// The ceiling on a capped weapon counts what the gang already holds, not just the batch being
// bought.
constexpr std::int16_t kMostCapped = 5;

struct Weapon {
    std::string_view key;
    std::string_view label;
    // Multiplied by the gang's score to price one weapon: a score of 20 and a factor of 90 make
    // 1800.
    std::int32_t priceFactor;
    // A pointer to a 16-bit member lets one BuyWeapon serve every row; a new row needs a member of
    // the same type.
    std::int16_t GangRecord::*holding;
    bool capped;
    std::string_view prompt;
    bool answerInCyan;
};

constexpr std::array<Weapon, 4> kWeapons{{
    {"1", "   Armored Personnel Carriers [APC]", 90, &GangRecord::apcs, false, "Buy How Many APC's? ", false},
    {"2", "   LAWS Ground->Ground Rockets     ", 100, &GangRecord::lawsRockets, true, "Buy How Many LAWS Rockets? ",
     false},
    {"3", "   Anti-Personnel Attack TANK      ", 150, &GangRecord::tanks, false, "Buy How Many TANKs? ", true},
    {"4", "   Chemical Attack Weapon          ", 200, &GangRecord::chemicalWeapons, true,
     "Buy How Many Chemical Weapons? ", true},
}};

// `upper` chooses between the two plain patterns only; with ANSI on, both rules are the same.
std::string Separator(Session& s, bool upper) {
    if (s.ansiEnabled) return "\xC4" + Repeat("\xD2\xD0", 28) + "\xC4";
    return upper ? "-+-+--+-+--+-+--+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-"
                 : "-+-+-+-+-+-+-+-+--+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-";
}

void SendRefusal(Session& s, std::string_view text) {
    NewLine(s);
    SendLine(s, palette::kRefusal, text);
    SetColor(s, palette::kReset);
    NewLine(s);
}

// Returns false when the purchase was refused (the shop is left at once).
bool BuyWeapon(Session& s, const Weapon& w) {
    GangRecord& g = s.currentGang;
    std::int16_t& held = g.*w.holding;
    const std::int32_t price = Mul32(g.score, w.priceFactor);
    // A gang without a positive score has no price to divide by: nothing
    // is offered.
    std::int32_t maximum = price > 0 ? RoundHalfAway(static_cast<double>(g.cash) / price) : 0;
    // Taken before the caps below, so the answer may have as many digits as the affordable count
    // even where fewer weapons are offered.
    const int limit = DecimalLength(maximum);
    if (w.capped) {
        // With 3 held and 4 affordable, 7 is over the cap and the offer drops to 2. A gang already
        // holding 7 gives -2, which the next line raises to 0.
        if (std::int64_t{held} + maximum > kMostCapped) maximum = Wrap32(kMostCapped - std::int64_t{held});
        if (maximum < 0) maximum = 0;
    }
    // The weapon counts are 16-bit: a batch past 32767 in all would wrap
    // the holding to a negative count the cash was paid for.
    const std::int32_t room = std::max<std::int32_t>(0, INT16_MAX - std::int32_t{held});
    if (maximum > room) maximum = room;
    // Worked out after the limits, so it is the bill for the maximum on offer. Only an empty
    // answer uses it; a typed count is billed by itself.
    const std::int32_t cost = Mul32(price, maximum);

    NewLine(s);
    NewLine(s);
    SendAmountPrompt(s, palette::kPlainText, w.prompt, maximum);
    if (w.answerInCyan) SetColor(s, palette::kAnswer);

    const std::string answer = InputLine(s, limit);
    const std::int32_t amount = ParseNumber(answer).value;
    // Kept apart from the parsed number because an empty answer means the whole maximum, not the
    // value the parser gives for it.
    const bool empty = IsEmptyAnswer(answer);
    if (amount > maximum) {
        SendRefusal(s, amount > room ? "You can't keep that many!" : "You Don't Have that Much Money!!");
        return false;
    }
    // A negative batch would pay the buyer for weapons it never had.
    if (amount < 0) {
        NewLine(s);
        SendLine(s, palette::kRefusal, "[Invalid] - Value is Negative.");
        SetColor(s, palette::kReset);
        NewLine(s);
        return false;
    }
    if (empty) {
        held = Wrap16(std::int64_t{held} + maximum);
        g.cash = Sub32(g.cash, cost);
        SendNumberLine(s, palette::kFigure, maximum);
    } else {
        NewLine(s);
        held = Wrap16(std::int64_t{held} + amount);
        g.cash = Sub32(g.cash, Mul32(price, amount));
    }
    return true;
}

}  // namespace

void BlackMarket(Session& s) {
    NewLine(s);
    NewLine(s);
    SendLine(s, palette::kBrightBlue, Separator(s, true));
    NewLine(s);
    SendLine(s, palette::kBrightCyan, "          THE BLACK MARKET SHOP");
    NewLine(s);
    for (const Weapon& w : kWeapons) {
        shop::SendKey(s, "[", w.key, "]", palette::kBracket, palette::kMenuKey);
        SendText(s, palette::kPlainText, w.label);
        // The same product as in BuyWeapon, so the price listed is the price charged.
        SendLine(s, palette::kBrightCyan, shop::RightAligned(Mul32(s.currentGang.score, w.priceFactor), 14));
    }
    NewLine(s);
    SendLine(s, palette::kBrightBlue, Separator(s, false));
    NewLine(s);

    shop::SendKey(s, "[", "The Black Market", "] {", palette::kBracket, palette::kBrightCyan);
    SendText(s, palette::kBrightRed, "1-4,<ENTER>");
    SendText(s, palette::kBracket, "}");
    SetColor(s, palette::kAnswer);
    const std::string choice = InputLine(s, 1);
    if (IsEmptyAnswer(choice)) return;
    // The keys differ, so one row at most is bought. A key that matches no row falls through to
    // the thanks, as a completed purchase does.
    for (const Weapon& w : kWeapons)
        if (choice == w.key && !BuyWeapon(s, w)) return;
    NewLine(s);
    SendLine(s, palette::kBrightRed, "Thanks for Shopping The BLACK MARKET!");
}

}  // namespace kv
