/*
 * Pays the gang its income for one turn, in cash and food. DailyEarnings first draws a rate for
 * each source, then turns each rate and the matching holding into an amount through Earned.
 * Showing a money line also credits it, so the cash grows line by line. A held lottery ticket is
 * drawn after the income and the screen ends on a key press. The changes are made to s.currentGang
 * in memory; saving them is left to the turn that calls this.
 */
#include <cstdint>
#include <string>

#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/session/player.h"

namespace kv {

namespace {

struct Rate {
    std::int16_t base;
    std::int16_t spread;
};

constexpr Rate kCasinoRate{100, 50};
constexpr Rate kDrugRate{225, 50};
constexpr Rate kRacketRate{175, 50};
constexpr Rate kTerritoryRate{50, 50};
constexpr Rate kFoodRate{25, 10};

// The base plus a random part: a draw of 7 on the casino rate gives 107 for each casino.
std::int16_t DrawRate(Session& s, Rate r) {
    ReseedFromClock(s.random, s.io);
    return Wrap16(std::int64_t{r.base} + RandomBelow(s.random, r.spread));
}

// rate x holding, never below the base for a holding of 1 or more, and
// nothing at all for a holding below 1.
std::int32_t Earned(std::int16_t rate, Rate r, std::int32_t holding) {
    std::int32_t amount = Mul32(rate, holding);
    if (amount < r.base) amount = r.base;
    // This test has to come last: a holding of 0 gives 0, which the line above has just raised to
    // the base.
    if (holding < 1) amount = 0;
    return amount;
}

void SendSeparator(Session& s) {
    SetColor(s, palette::kBrightCyan);
    // Both forms are 43 characters wide, so the layout is the same with and without ANSI.
    if (s.ansiEnabled) SendLine(s, "\xC4" + std::string(41, '\xCD') + "\xC4");
    else SendLine(s, "-" + std::string(41, '=') + "-");
}

// Shows the amount and adds it to the cash, so calling it twice for one source would pay twice.
void SendMoneyLine(Session& s, const char* label, std::int32_t amount) {
    SendText(s, palette::kPlainText, label);
    SetColor(s, palette::kBrightYellow);
    SendNumberLine(s, amount);
    s.currentGang.cash = Add32(s.currentGang.cash, amount);
}

void DrawLottery(Session& s) {
    GangRecord& g = s.currentGang;
    ReseedFromClock(s.random, s.io);
    // A draw of 91 or more wins; 90 still loses.
    const std::int32_t draw = 1 + RandomBelow(s.random, 99);
    if (draw > 90) {
        NewLine(s);
        SendLine(s, palette::kBlinkingYellow, "YOU WON THE LOTTERY!!!");
        SetColor(s, palette::kYellow);
        const std::int32_t prize = 100 + RandomBelow(s.random, 9900);
        g.cash = Add32(g.cash, prize);
        SendText(s, palette::kBrightWhite, "You Won $");
        SendText(s, palette::kBrightBlue, std::to_string(prize));
        SendLine(s, palette::kBrightWhite, " Dollars!!");
        NewLine(s);
    } else {
        SetColor(s, palette::kBrightYellow);
        NewLine(s);
        SendLine(s, "You Didn't Win the Lottery This Time..Try again!");
        NewLine(s);
    }
    // The ticket is used up whether it won or not. The caller has checked that there is one, so
    // the count does not fall below 0 here.
    g.lotteryTicket = Sub16(g.lotteryTicket, 1);
}

}  // namespace

void DailyEarnings(Session& s) {
    GangRecord& g = s.currentGang;
    const std::int16_t casinoRate = DrawRate(s, kCasinoRate);
    const std::int16_t drugRate = DrawRate(s, kDrugRate);
    const std::int16_t racketRate = DrawRate(s, kRacketRate);
    const std::int16_t territoryRate = DrawRate(s, kTerritoryRate);
    const std::int16_t foodRate = DrawRate(s, kFoodRate);

    SendSeparator(s);
    SendLine(s, palette::kHeading, "             Daily Earnings");
    NewLine(s);

    SendMoneyLine(s, "Money Earned From Casinos : ", Earned(casinoRate, kCasinoRate, g.casinos));
    SendMoneyLine(s, "Drug Operation Profits    : ", Earned(drugRate, kDrugRate, g.drugCartels));
    SendMoneyLine(s, "Racqueterring Profits     : ", Earned(racketRate, kRacketRate, g.racketeering));
    SendMoneyLine(s, "Territorial Profits       : ", Earned(territoryRate, kTerritoryRate, g.territory));

    // The store stops at the 32-bit limit: past it the count would wrap to
    // a negative amount no feeding could get past. The line shows what was
    // added.
    const std::int32_t stored = AddClamped32(g.food, Earned(foodRate, kFoodRate, g.foodVendors));
    // Worked out before g.food is overwritten, because it needs the old stock. With room for 10
    // units and 60 earned, the line shows 10.
    const std::int32_t food = Sub32(stored, g.food);
    SendText(s, palette::kPlainText, "Food Supplied From Vendors: ");
    SetColor(s, palette::kBrightYellow);
    SendNumberLine(s, food);
    g.food = stored;

    // One ticket is drawn per call, however many are held; the others wait for later turns.
    if (g.lotteryTicket > 0) DrawLottery(s);

    SendSeparator(s);
    NewLine(s);
    NewLine(s);
    PressEnter(s);
}

}  // namespace kv
