/*
 * Drives kv::Upkeep through its two stages, feeding the gang and then paying the officials, and
 * checks the prompts, the refusals and what is left in the gang record. Each session is given its
 * holdings and a key script in t.io.remoteIn before the call. Feeding is asked first even when
 * nothing is required, so the scripts open with a food answer. The payroll field closes by itself
 * when full, so those answers carry Enter only when they are shorter than the field or empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/session/player.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

std::string Esc(int a, int f) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(f) + ";40m"; }

// Searches the whole output, so a match tells that the text appeared but not when or how often.
bool Shows(const kvtest::TestSession& t, const std::string& text) { return t.Seen().find(text) != std::string::npos; }

std::int32_t NumberAfter(const std::string& out, const std::string& label) {
    const auto at = out.find(label);
    EXPECT_NE(at, std::string::npos) << label;
    if (at == std::string::npos) return -1;
    // Skips the colour change between label and number, so the label must be followed by one.
    return std::stoi(out.substr(out.find('m', at + label.size()) + 1));
}

// The four kinds that eat, and the units of food they should need together.
struct FoodCase {
    std::int32_t grunts, henchmen, bodyGuards, spies;
    std::int32_t required;
};

TEST(Upkeep, FoodRequirementRoundsAQuarterPerMouthHalfAway) {
    const FoodCase cases[] = {
        {10, 1, 0, 0, 3},                   // 2.75
        {2, 0, 0, 0, 1},                    // 0.5
        {0, 0, 0, 0, 0},  {1, 1, 1, 3, 2},  // 1.5: every kind of mouth counts
        {-9, 0, 0, 0, 0},                   // a negative quotient needs nothing
    };
    // Two grunts are the telling case: 2 / 4 = 0.5 must give 1, where rounding half to even would
    // give 0. Nine below zero gives -2.25, which is held at 0.
    for (const FoodCase& c : cases) {
        kvtest::TestSession t;
        kv::GangRecord& g = t.s.currentGang;
        g.grunts = c.grunts;
        g.henchmen = c.henchmen;
        g.bodyGuards = c.bodyGuards;
        g.spies = c.spies;
        g.hitMen = 40;  // eat nothing
        g.accountants = 40;
        // More than any case requires, so the suggested amount is the full requirement and is not
        // cut down to the stock.
        g.food = 100;
        t.io.remoteIn = "\r\r";  // the suggested food, the suggested payroll (0)
        kv::Upkeep(t.s);

        const std::string req = std::to_string(c.required);
        EXPECT_TRUE(
            Shows(t, "Your Hoodlums Require a total of [" + Esc(1, 36) + req + Esc(0, 37) + "] Units of Food.\r\n"))
            << c.grunts;
        // An empty answer is echoed as the suggested number, which is why `req` appears a second
        // time after the brackets.
        EXPECT_TRUE(Shows(t, "How Much to Give " + Esc(1, 34) + "[" + Esc(1, 36) + req + Esc(1, 34) + "] " +
                                 Esc(1, 33) + req + "\r\n"));
        EXPECT_TRUE(Shows(t, "You Gave " + req + " units, and your forces needed " + Esc(1, 36) + req));
        EXPECT_FALSE(Shows(t, "Desert"));
        EXPECT_EQ(g.food, 100 - c.required);
        EXPECT_EQ(g.grunts, c.grunts);
    }
}

TEST(Upkeep, DesertionTakesOneToAllGruntsButNeverMoreThanHeld) {
    // The number of deserters is random, but these counts leave one possible result: with 1 grunt,
    // one to all is 1, and with 0 the loss is capped at 0.
    for (std::int32_t grunts : {0, 1}) {
        kvtest::TestSession t;
        kv::GangRecord& g = t.s.currentGang;
        g.grunts = grunts;
        g.henchmen = 4;  // a requirement of 1 or more
        // With nothing in store the suggestion drops to 0, so accepting it falls short of the
        // requirement and leads to the desertion warning.
        g.food = 0;
        t.io.remoteIn = "\rN\r";  // give the suggested 0, buy no food, pay the 0 payroll
        kv::Upkeep(t.s);

        EXPECT_TRUE(Shows(t, Esc(5, 31) + "Your People Will Desert You!!\r\n" + Esc(0, 31) + Esc(1, 37) +
                                 "Do you want to buy some more food? "));
        EXPECT_TRUE(Shows(t, Esc(0, 37) + "You lost " + Esc(1, 36) + std::to_string(grunts) + Esc(0, 37) +
                                 " Grunts from your forces! Try not to make them angry!\r\n"));
        EXPECT_EQ(g.grunts, 0);
        EXPECT_EQ(g.food, 0);
    }
}

TEST(Upkeep, FeedingRefusesNegativeAndTooMuchAndCanBuyMoreFood) {
    // Buying from the vendor updates the stock in the config file, so the test needs a game
    // directory of its own. Declared before the session, it is also destroyed after it.
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    t.s.config = kvtest::DefaultConfig();
    t.s.config.foodAvailable = 300000;
    kvtest::WriteConfigFile(t.s.config);
    kv::GangRecord& g = t.s.currentGang;
    g.grunts = 40;  // needs 10
    g.food = 6;
    g.cash = 100;
    // -1 and 7 refused; the 6 suggested given, short of the 10: buy 20 more
    // at the vendor; then a generous 15 where 10 is suggested; payroll 0.
    t.io.remoteIn = "-1\r7\r\rYB20\r15\r\r";
    kv::Upkeep(t.s);

    EXPECT_TRUE(Shows(t, "You Gave -1 units"));
    EXPECT_TRUE(Shows(t, " \r\n" + Esc(0, 37) +
                             "You cannot give negative amounts of food.\r\nIt just wouldn't be prudent.\r\n \r\n"));
    EXPECT_TRUE(Shows(t, " \r\n" + Esc(5, 31) + "You Don't Have that much Food!!\r\n" + Esc(0, 0) + " \r\n"));
    EXPECT_TRUE(Shows(t, "Your Hoodlums Require a total of [" + Esc(1, 36) + "10"));
    EXPECT_TRUE(Shows(t, "How Much to Give " + Esc(1, 34) + "[" + Esc(1, 36) + "10" + Esc(1, 34)));
    EXPECT_TRUE(Shows(t, " \r\n" + Esc(0, 37) + "Your Hoodlums thank you for your generosity!\r\n \r\n"));
    // The warning after the first 6 units costs nothing once more food is bought, because the
    // second feeding covers the 10 required.
    EXPECT_FALSE(Shows(t, "You lost "));
    EXPECT_EQ(g.food, 6 - 6 + 20 - 15);
    // The vendor charged 1 per unit: 100 - 20.
    EXPECT_EQ(g.cash, 80);
    EXPECT_EQ(g.grunts, 40);
    EXPECT_EQ(kvtest::ReadConfigFile().foodAvailable, 299980);
}

TEST(Upkeep, PayrollAnswerIsLimitedToTheLengthOfTheRequirement) {
    kvtest::TestSession t;
    kv::GangRecord& g = t.s.currentGang;
    g.policemen = 13;  // 13 / 6.5 = 2: one character
    g.cash = 100;
    // "5" is taken without Enter; a second character would be waited for and
    // the script would run out.
    t.io.remoteIn = "\r5";
    kv::Upkeep(t.s);

    EXPECT_TRUE(
        Shows(t, "Pay How Much ? " + Esc(1, 34) + "[" + Esc(1, 36) + "2" + Esc(1, 34) + "] " + Esc(1, 33) + "5"));
    EXPECT_TRUE(Shows(t, " \r\n" + Esc(0, 37) +
                             "Your Law Enforcement Officials thank\r\nyou for your generous 'donation'..\r\n \r\n"));
    // The whole 5 is taken although 2 was required; paying more is accepted and thanked.
    EXPECT_EQ(g.cash, 95);
    EXPECT_EQ(g.policemen, 13);
}

TEST(Upkeep, PayrollRefusalsAndTheExactAmount) {
    kvtest::TestSession t;
    kv::GangRecord& g = t.s.currentGang;
    g.policemen = 600;
    g.territory = 50;  // 650 / 6.5 = 100: three characters
    g.cash = 500;
    // The field takes three keys and needs no Enter, so after the food answer this reads as 999,
    // -50 and 100. The first is more than the 500 held, the second is negative, the third is
    // exact.
    t.io.remoteIn = "\r999-50100";
    kv::Upkeep(t.s);

    EXPECT_TRUE(Shows(t, " \r\n" + Esc(5, 31) + "You Don't Have that Much Money!\r\n" + Esc(0, 0) + " \r\n"));
    EXPECT_TRUE(Shows(t, " \r\n" + Esc(0, 37) +
                             "You don't want to give a negative\r\ndonation to the police do you?\r\n" + Esc(0, 36) +
                             "I didn't think so..\r\n"));
    // Thanks are for overpaying; the exact amount passes without comment.
    EXPECT_FALSE(Shows(t, "thank\r\n"));
    EXPECT_EQ(g.cash, 400);
}

TEST(Upkeep, UnderpaymentNeedsConfirmationAndCostsOfficials) {
    kvtest::TestSession t;
    kv::GangRecord& g = t.s.currentGang;
    g.policemen = 13;
    g.lawyers = 5;
    g.judges = 3;  // 21 / 6.5 = 3.23: 3
    g.cash = 50;
    // Pay 0, think better of it; pay 1 and confirm.
    t.io.remoteIn = "\r0N1Y";
    kv::Upkeep(t.s);

    const std::string& out = t.Seen();
    EXPECT_TRUE(Shows(t, Esc(0, 37) + " \r\nAre You Sure You Want To Do This? "));
    EXPECT_TRUE(Shows(t, " \r\n" + Esc(0, 37) + "As a result of your actions, you lost : \r\n"));
    const std::int32_t police = NumberAfter(out, "   Police Officers   : ");
    const std::int32_t lawyers = NumberAfter(out, "   Lawyers           : ");
    const std::int32_t judges = NumberAfter(out, "   Judges            : ");
    // The losses are random, so only their range is checked: from 0 to one less than the number
    // held, which means no group is wiped out.
    EXPECT_GE(police, 0);
    EXPECT_LT(police, 13);
    EXPECT_GE(lawyers, 0);
    EXPECT_LT(lawyers, 5);
    EXPECT_GE(judges, 0);
    EXPECT_LT(judges, 3);
    // Repeats the losses as one block to fix their order, colours and line breaks, which the
    // separate lookups do not.
    EXPECT_TRUE(Shows(t, "As a result of your actions, you lost : \r\n   Police Officers   : " + Esc(1, 36) +
                             std::to_string(police) + "\r\n" + Esc(0, 37) + "   Lawyers           : " + Esc(1, 36) +
                             std::to_string(lawyers) + "\r\n" + Esc(0, 37) + "   Judges            : " + Esc(1, 36) +
                             std::to_string(judges) + "\r\n \r\n"));
    EXPECT_EQ(g.policemen, 13 - police);
    EXPECT_EQ(g.lawyers, 5 - lawyers);
    EXPECT_EQ(g.judges, 3 - judges);
    EXPECT_EQ(g.cash, 49);  // the refused 0 took nothing
}

TEST(Upkeep, ShortOfCashVisitsTheBankAndJudgesTheAnswerAfterwards) {
    kvtest::TestSession t;
    kv::GangRecord& g = t.s.currentGang;
    g.policemen = 13;  // 2
    g.cash = 1;
    g.bank = 50;
    // No second amount is typed after the bank: the 2 already given is used once the withdrawal
    // covers it, leaving 1 + 50 - 2 = 49.
    t.io.remoteIn = "\r2YW\r";  // pay 2, visit the bank, withdraw everything
    kv::Upkeep(t.s);

    EXPECT_TRUE(Shows(t, " \r\n" + Esc(0, 37) + "You Don't Have Enough Money...\r\nVisit The Bank ? "));
    EXPECT_TRUE(Shows(t, "Thanks for Banking With Us!"));
    EXPECT_EQ(g.bank, 0);
    EXPECT_EQ(g.cash, 49);
}

TEST(Upkeep, SuggestedPayrollIsTakenEvenBeyondTheCash) {
    kvtest::TestSession t;
    kv::GangRecord& g = t.s.currentGang;
    g.policemen = 13;
    g.cash = 0;
    t.io.remoteIn = "\r\rN";  // food; empty payroll answer; no bank
    kv::Upkeep(t.s);
    EXPECT_TRUE(Shows(t, Esc(1, 33) + "2\r\n"));
    // Enter takes the suggested 2 without regard to the empty purse, and declining the bank does
    // not cancel it, so cash goes below zero.
    EXPECT_EQ(g.cash, -2);
}

}  // namespace
