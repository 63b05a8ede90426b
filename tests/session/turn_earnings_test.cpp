/*
 * Runs kv::DailyEarnings on scripted sessions and compares the text shown with the change in the
 * gang record. The tests set holdings before the call, queue one Enter for the pause, and read the
 * result from t.Seen() afterwards. Because the rates are drawn at random from the clock, the
 * amounts are read back off the screen, and cash and food must move by exactly those amounts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/session/player.h"
#include "tests/support/fake_channels.h"

namespace {

// Builds a colour change from attribute `a` and foreground `f` with the background fixed at 40:
// Esc(1, 33) is ESC [1;33;40m.
std::string Esc(int a, int f) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(f) + ";40m"; }

// The number shown right after `label` (past its colour change).
std::int32_t NumberAfter(const std::string& out, const std::string& label) {
    const auto at = out.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    if (at == std::string::npos) return -1;
    // The digits start after the 'm' that ends the colour sequence, so this works on ANSI output
    // only. stoi then stops at the first character that is not a digit.
    auto pos = out.find('m', at + label.size()) + 1;
    return std::stoi(out.substr(pos));
}

// The labels are matched byte for byte, padding and spelling included, so "Racqueterring" has to
// stay as the screen shows it.
constexpr const char* kCasinos = "Money Earned From Casinos : ";
constexpr const char* kDrugs = "Drug Operation Profits    : ";
constexpr const char* kRackets = "Racqueterring Profits     : ";
constexpr const char* kTerritory = "Territorial Profits       : ";
constexpr const char* kFood = "Food Supplied From Vendors: ";

TEST(DailyEarnings, NothingHeldEarnsFiveZerosBetweenTheSeparators) {
    for (bool ansi : {true, false}) {
        kvtest::TestSession t(false, ansi);
        t.s.currentGang.cash = 70;
        t.s.currentGang.food = 9;
        t.s.currentGang.casinos = -3;  // a negative holding earns nothing too
        t.s.currentGang.lotteryTicket = 0;
        t.io.remoteIn = "\r";
        kv::DailyEarnings(t.s);

        const std::string& out = t.Seen();
        // 0xC4 and 0xCD are the single and double horizontal lines of code page 437. Without ANSI
        // the same 43 columns are drawn with '-' and '='.
        const std::string sep = ansi ? "\xC4" + std::string(41, '\xCD') + "\xC4" : "-" + std::string(41, '=') + "-";
        const std::string c = ansi ? Esc(1, 36) : "";
        const std::string money = ansi ? Esc(1, 33) : "";
        const std::string label = ansi ? Esc(0, 37) : "";
        const std::string expected =
            c + sep + "\r\n" + (ansi ? Esc(1, 37) : "") + "             Daily Earnings\r\n \r\n" + label + kCasinos +
            money + "0\r\n" + label + kDrugs + money + "0\r\n" + label + kRackets + money + "0\r\n" + label +
            kTerritory + money + "0\r\n" + label + kFood + money + "0\r\n" + c + sep + "\r\n \r\n \r\n";
        // Only the start of the output is compared, so whatever follows the closing separator is
        // left open.
        EXPECT_EQ(out.substr(0, expected.size()), expected) << "ansi " << ansi;
        EXPECT_EQ(out.find("Lottery"), std::string::npos);
        EXPECT_EQ(t.s.currentGang.cash, 70);
        EXPECT_EQ(t.s.currentGang.food, 9);
        EXPECT_EQ(t.s.currentGang.lotteryTicket, 0);
    }
}

// Each draw is re-seeded from the same frozen clock, so all five rates sit at
// the same point of their spread.
TEST(DailyEarnings, RatesAreDrawnFromTheClockAndCreditedInFull) {
    for (int hundredths : {0, 17, 42, 99}) {
        kvtest::TestSession t;
        t.io.now.hundredths = hundredths;
        // Keeps the second within 0 to 59; 99 becomes 39.
        t.io.now.second = hundredths % 60;
        kv::GangRecord& g = t.s.currentGang;
        // Ten casinos make the total ten times the rate, so the rate can be recovered by dividing,
        // and the remainder check below shows that one rate is used for all ten.
        g.casinos = 10;
        g.drugCartels = 1;
        g.racketeering = 1;
        g.territory = 1;
        g.foodVendors = 1;
        g.cash = 5;
        g.food = 100;
        t.io.remoteIn = "\r";
        kv::DailyEarnings(t.s);

        const std::string& out = t.Seen();
        const std::int32_t casinos = NumberAfter(out, kCasinos);
        const std::int32_t drugs = NumberAfter(out, kDrugs);
        const std::int32_t rackets = NumberAfter(out, kRackets);
        const std::int32_t territory = NumberAfter(out, kTerritory);
        const std::int32_t food = NumberAfter(out, kFood);

        EXPECT_EQ(casinos % 10, 0);
        // The casino rate is 100 plus a draw from 0 to 49. A total of 1370 gives offset 37, hence
        // drugs 262, rackets 212, territory 87 and food 32.
        const std::int32_t offset = casinos / 10 - 100;
        EXPECT_GE(offset, 0);
        EXPECT_LT(offset, 50);
        EXPECT_EQ(drugs, 225 + offset);
        EXPECT_EQ(rackets, 175 + offset);
        EXPECT_EQ(territory, 50 + offset);
        // Food has a spread of 10 where the money rates have 50, so the same point of the spread
        // is a fifth of the offset: 37 / 5 = 7.
        EXPECT_EQ(food, 25 + offset / 5);
        EXPECT_EQ(g.cash, 5 + casinos + drugs + rackets + territory);
        EXPECT_EQ(g.food, 100 + food);
    }
}

// The food store stops at the 32-bit limit instead of wrapping negative;
// the line shows what was added.
TEST(DailyEarnings, EarnedFoodStopsAtTheLargestCount) {
    // `shown` is the amount that still fits, or -1 where the draw decides. 2147483640 has room for
    // 7, less than the 25 one vendor yields at least; 2147483600 has room for 47, more than the 34
    // one vendor yields at most.
    const struct {
        std::int32_t held;
        std::int32_t vendors;
        std::int32_t shown;
    } cases[] = {
        {2147483640, 1, 7}, {2147483647, 3, 0}, {2147483600, 1, -1},  // room for all of it: shown as drawn
    };
    for (const auto& c : cases) {
        kvtest::TestSession t;
        t.s.currentGang.food = c.held;
        t.s.currentGang.foodVendors = c.vendors;
        t.io.remoteIn = "\r";
        kv::DailyEarnings(t.s);
        const std::int32_t food = NumberAfter(t.Seen(), kFood);
        if (c.shown >= 0) {
            EXPECT_EQ(food, c.shown) << c.held;
        }
        EXPECT_GE(food, 0);
        // The sum is made in 64 bits so that the expected value cannot overflow itself when the
        // store goes too high.
        EXPECT_EQ(t.s.currentGang.food, std::int64_t{c.held} + food) << c.held;
    }
}

TEST(DailyEarnings, ATicketIsDrawnOnceAndAWinPaysThePrizeShown) {
    int wins = 0;
    int losses = 0;
    // The clock seeds the draw, so 100 hundredths times 2 seconds gives 200 fixed draws and the
    // test repeats exactly.
    for (int hundredths = 0; hundredths < 100; ++hundredths) {
        for (int second : {0, 31}) {
            kvtest::TestSession t;
            t.io.now.second = second;
            t.io.now.hundredths = hundredths;
            t.s.currentGang.lotteryTicket = 1;
            t.s.currentGang.cash = 1000;
            t.io.remoteIn = "\r";
            kv::DailyEarnings(t.s);

            const std::string& out = t.Seen();
            const bool won = out.find(Esc(5, 33) + "YOU WON THE LOTTERY!!!\r\n") != std::string::npos;
            const bool lost = out.find(Esc(1, 33) + " \r\nYou Didn't Win the Lottery This Time..Try again!\r\n \r\n") !=
                              std::string::npos;
            // Unequal flags mean that exactly one of the two messages appeared. The assertion is
            // fatal because the branches below rely on it.
            ASSERT_NE(won, lost);
            EXPECT_EQ(t.s.currentGang.lotteryTicket, 0);
            if (won) {
                ++wins;
                const std::string prefix = Esc(1, 37) + "You Won $" + Esc(1, 34);
                const auto at = out.find(prefix);
                ASSERT_NE(at, std::string::npos);
                // The prize is followed by another colour change, and stoi stops at its escape
                // character.
                const std::int32_t prize = std::stoi(out.substr(at + prefix.size()));
                EXPECT_GE(prize, 100);
                EXPECT_LE(prize, 9999);
                EXPECT_NE(out.find(std::to_string(prize) + Esc(1, 37) + " Dollars!!\r\n \r\n"), std::string::npos);
                EXPECT_EQ(t.s.currentGang.cash, 1000 + prize);
            } else {
                ++losses;
                EXPECT_EQ(t.s.currentGang.cash, 1000);
            }
        }
    }
    // Without these two checks the loop would still pass if one outcome never came up and its
    // branch was never tested.
    EXPECT_GT(wins, 0);
    EXPECT_GT(losses, 0);
}

}  // namespace
