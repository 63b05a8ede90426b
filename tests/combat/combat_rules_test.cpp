// The rules of the attacks and covert operations on scripted dice: the
// ranges each formula asks for, where the stream is re-seeded, and what the
// draws do to both gangs. The screens are tested apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/combat/rules.h"
#include "tests/combat/combat_fixture.h"

namespace {

using combattest::ScriptedDice;
using kv::GangRecord;

// Grunts, henchmen, hit men and cash start at 0; the other counts keep what NewGang gives. Two
// gangs built with one name compare equal, which later tests use to show that a side was left
// untouched.
GangRecord Gang(const std::string& name) { return combattest::Gang(name); }

// The failed case loses one man of each kind, and its last draw, 3 below 1.5 x 10 lawyers, stays
// under 10, so nobody is arrested. In the breach, kills are drawn below 100/200 x 100 = 50 grunts
// and 20/200 x 80 = 8 guards, and captures below 100/2.5 = 40 and 20/3, rounded to 7. That leaves
// 100 - 4 = 96 grunts and 50 - 2 = 48 henchmen.
TEST(ConventionalRules, DrawsLossesAndArrests) {
    struct Case {
        const char* what;
        std::int32_t rivalGrunts, rivalGuards, rivalHenchmen, lawyers, sentGrunts, sentHenchmen;
        std::vector<std::int32_t> draws;
        std::string trace;
        std::vector<std::int32_t> ranges;
        bool breached, arrests;
        // after: the player's grunts and henchmen, the rival's grunts and bodyguards
        std::int32_t grunts, henchmen, afterRivalGrunts, afterRivalGuards;
    };
    const Case cases[] = {
        // 5 + 3 against a draw of 400 fails; the halves 2.5 and 1.5 round to 2.
        {"failed, no arrests",
         300,
         200,
         0,
         10,
         5,
         3,
         {400, 1, 1, 3},
         "rdrdrdrd",
         {500, 2, 2, 15},
         false,
         false,
         99,
         49,
         300,
         200},
        // A force equal to the draw breaches; the guards killed are drawn
        // over the henchmen; no law on the payroll always brings arrests.
        {"breach, arrests",
         100,
         50,
         80,
         0,
         100,
         20,
         {120, 10, 6, 0, 4, 2},
         "rdrdrdrdrdrd",
         {150, 50, 8, 0, 40, 7},
         true,
         true,
         96,
         48,
         90,
         44},
    };
    // The player holds more men than are sent, so the ranges show which count a formula reads:
    // sending 5 and 3 out of 100 and 50 asks for 2 and 2, not 50 and 25.
    for (const Case& c : cases) {
        GangRecord me = Gang("Red Dogs");
        me.grunts = 100;
        me.henchmen = 50;
        me.lawyers = c.lawyers;
        GangRecord rival = Gang("Wolf");
        rival.grunts = c.rivalGrunts;
        rival.bodyGuards = c.rivalGuards;
        rival.henchmen = c.rivalHenchmen;
        // Needs a new object for each case: its destructor, at the end of the pass, checks that
        // the script was used up.
        ScriptedDice dice(c.draws);
        const auto o = kv::battle::ConventionalBattle(me, rival, c.sentGrunts, c.sentHenchmen, dice);
        EXPECT_EQ(dice.trace, c.trace) << c.what;
        EXPECT_EQ(dice.ranges, c.ranges) << c.what;
        EXPECT_EQ(o.breached, c.breached) << c.what;
        EXPECT_EQ(o.police.arrests, c.arrests) << c.what;
        EXPECT_EQ(o.after.player.grunts, c.grunts) << c.what;
        EXPECT_EQ(o.after.player.henchmen, c.henchmen) << c.what;
        EXPECT_EQ(o.after.rival.grunts, c.afterRivalGrunts) << c.what;
        EXPECT_EQ(o.after.rival.bodyGuards, c.afterRivalGuards) << c.what;
    }
}

// The strike is drawn below 400 + 100 + 50 = 550. Damage is drawn below 500/200 x 300 = 750,
// grunts below |3 - 400|/100 x 200 = 794 and guards below 50/100 x 3, rounded to 2. The losses
// follow from the kills: henchmen 100/100 x 1 guard, grunts 400/100 x 30 = 120, and hit men 50/100
// x 1 = 0.5, which rounds to 0.
TEST(GuerrillaRules, AWinCapsTheDamageAndKillsAtLeastOne) {
    GangRecord me = Gang("Red Dogs");
    me.grunts = 400;
    me.henchmen = 100;
    me.hitMen = 50;
    GangRecord rival = Gang("Wolf");
    rival.headquarters = 300;
    rival.bodyGuards = 3;
    rival.grunts = 200;
    // 500 beats 150 x 3; a draw of 700 % is cut to 100, no guard killed
    // becomes one.
    ScriptedDice dice({500, 700, 30, 0, 0, 12, 0});
    const auto o = kv::battle::GuerrillaBattle(me, rival, 400, 100, 50, dice);
    EXPECT_EQ(dice.trace, "rdrdrdrdrdrdrd");
    EXPECT_EQ(dice.ranges, (std::vector<std::int32_t>{550, 750, 794, 2, 1, 120, 0}));
    ASSERT_TRUE(o.won);
    EXPECT_EQ(o.damageHQ, 100);
    EXPECT_EQ(o.killedGuards, 1);
    EXPECT_EQ(o.after.rival.headquarters, 200);
    EXPECT_EQ(o.after.rival.grunts, 170);
    EXPECT_EQ(o.after.rival.bodyGuards, 2);
    EXPECT_EQ(o.after.player.grunts, 388);
    EXPECT_EQ(o.after.player.henchmen, 100);
    EXPECT_EQ(o.after.player.hitMen, 50);
}

// The strike range is the men sent, 40000 + 10 + 5. Losing costs up to 40000/14 = 2857 grunts and
// 10/10 = 1 henchman, the second drawn without a new seed. Five hit men are sent but none held, so
// a third loss draw would overrun the script and their count must stay at 0.
TEST(GuerrillaRules, AStrikeKeptIn16BitsCanLoseToNoDefence) {
    GangRecord me = Gang("Red Dogs");
    me.grunts = 40000;
    me.henchmen = 10;
    GangRecord rival = Gang("Wolf");
    rival.headquarters = 0;
    // 39000 reads as -26536: no win over 0. One re-seed for the losses;
    // no hit men held, none drawn.
    ScriptedDice dice({39000, 2000, 0});
    const auto o = kv::battle::GuerrillaBattle(me, rival, 40000, 10, 5, dice);
    EXPECT_FALSE(o.won);
    EXPECT_EQ(dice.trace, "rdrdd");
    EXPECT_EQ(dice.ranges, (std::vector<std::int32_t>{40015, 2857, 1}));
    EXPECT_EQ(o.after.player.grunts, 38000);
    EXPECT_EQ(o.after.player.hitMen, 0);
    EXPECT_EQ(o.after.rival, rival);
}

// Each shot opens with two re-seeds and a draw over the headquarters still standing, 100 and then
// 80. Just a hit goes on to draw damage, grunts and henchmen, which is why the second shot adds a
// single draw.
TEST(TankRules, EachShotAimsAtWhatTheLastLeft) {
    GangRecord rival = Gang("Wolf");
    rival.headquarters = 100;
    rival.grunts = 150;
    rival.henchmen = 40;
    // A hit of 20 leaves 80, whose half, 40, the second draw doesn't pass.
    ScriptedDice dice({80, 20, 4, 1, 40});
    const auto o = kv::battle::TankBattle(Gang("Red Dogs"), rival, 2, dice);
    EXPECT_EQ(dice.trace, "rrdrdrdrdrrd");
    EXPECT_EQ(dice.ranges, (std::vector<std::int32_t>{100, 50, 10, 2, 80}));
    ASSERT_EQ(o.shots.size(), 2u);
    EXPECT_TRUE(o.shots[0].hit);
    EXPECT_FALSE(o.shots[1].hit);
    EXPECT_EQ(o.totalHQ, 20);
    EXPECT_EQ(o.totalGrunts, 4);
    EXPECT_EQ(o.totalHenchmen, 1);
    EXPECT_EQ(o.after.rival.headquarters, 80);
    EXPECT_EQ(o.after.rival.grunts, 146);
    EXPECT_EQ(o.after.rival.henchmen, 39);
    EXPECT_EQ(o.after.player, Gang("Red Dogs"));
}

TEST(TankRules, NoHeadquartersNoHitAndNoShotBelowOneTank) {
    GangRecord rival = Gang("Wolf");
    rival.headquarters = 0;
    // Three tanks get three zeros, one draw for each shot, since a miss asks for nothing more. For
    // 0 and -2 the script is empty, so a single draw would fail the test; the negative count must
    // also give an empty list of shots.
    for (const std::int32_t tanks : {3, 0, -2}) {
        ScriptedDice dice(std::vector<std::int32_t>(tanks > 0 ? tanks : 0, 0));
        const auto o = kv::battle::TankBattle(Gang("Red Dogs"), rival, tanks, dice);
        EXPECT_EQ(o.shots.size(), static_cast<std::size_t>(tanks > 0 ? tanks : 0)) << tanks;
        for (const auto& shot : o.shots) EXPECT_FALSE(shot.hit);
        EXPECT_EQ(o.after.rival, rival) << tanks;
    }
}

// With 3 carriers, a draw of 2 kills 5 guards and a draw of 1 kills 4 accountants. The policemen
// lose just the 10 drawn, without the bonus. The last two draws are the player's own losses: 3
// grunts and 2 of the 5 carriers.
TEST(ApcRules, EachCarrierAddsAKillOfTheFirstThreeKinds) {
    GangRecord me = Gang("Red Dogs");
    me.grunts = 100;
    me.apcs = 5;
    GangRecord rival = Gang("Wolf");
    rival.bodyGuards = 50;
    rival.lawyers = 0;
    rival.accountants = 30;
    rival.policemen = 20;
    ScriptedDice dice({2, 1, 10, 3, 2});
    const auto o = kv::battle::ApcBattle(me, rival, 3, 40, dice);
    // No lawyers: re-seeded, nothing drawn, no kill for the carriers.
    EXPECT_EQ(dice.trace, "rdrrdrdrdrd");
    EXPECT_EQ(dice.ranges, (std::vector<std::int32_t>{5, 3, 42, 4, 3}));
    EXPECT_EQ(o.killedGuards, 5);
    EXPECT_EQ(o.killedLawyers, 0);
    EXPECT_EQ(o.killedAccountants, 4);
    EXPECT_EQ(o.after.rival.bodyGuards, 45);
    EXPECT_EQ(o.after.rival.accountants, 26);
    EXPECT_EQ(o.after.rival.policemen, 10);
    EXPECT_EQ(o.after.player.grunts, 97);
    EXPECT_EQ(o.after.player.apcs, 3);
}

// A weapon hits when its draw passes half the headquarters. In the first case the third weapon
// still draws below 100 although the first took 19, and damage is taken off once at the end: 19 +
// 19 = 38. The cap of 100 applies to that sum, so 150 + 150 takes 1000 down to 900.
TEST(WeaponRules, EveryWeaponTestsTheSameHeadquarters) {
    struct Case {
        const char* what;
        bool chemical;
        std::int32_t headquarters, weapons;
        std::vector<std::int32_t> draws;
        std::string trace;
        std::vector<std::int32_t> ranges;
        std::vector<bool> hits;
        std::int32_t killed, damage;  // grunts and HQ for LAWS, henchmen and police for chemical
    };
    const Case cases[] = {
        {"LAWS",
         false,
         100,
         3,
         {60, 1, 19, 10, 99, 1, 19},
         "rdddrdrddd",
         {100, 2, 20, 100, 100, 2, 20},
         {true, false, true},
         2,
         38},
        {"LAWS damage capped",
         false,
         1000,
         2,
         {900, 0, 150, 900, 0, 150},
         "rdddrddd",
         {1000, 2, 200, 1000, 2, 200},
         {true, true},
         0,
         100},
        {"chemical", true, 100, 2, {80, 7, 4, 20}, "rdrddrd", {100, 10, 5, 100}, {true, false}, 7, 4},
    };
    for (const Case& c : cases) {
        const GangRecord me = Gang("Red Dogs");
        GangRecord rival = Gang("Wolf");
        rival.headquarters = c.headquarters;
        rival.grunts = 25;
        rival.henchmen = 40;
        rival.policemen = 25;
        ScriptedDice dice(c.draws);
        const auto o = c.chemical ? kv::battle::ChemicalBattle(me, rival, c.weapons, dice)
                                  : kv::battle::LawsBattle(me, rival, c.weapons, dice);
        EXPECT_EQ(dice.trace, c.trace) << c.what;
        EXPECT_EQ(dice.ranges, c.ranges) << c.what;
        EXPECT_EQ(o.hits, c.hits) << c.what;
        EXPECT_EQ(o.after.player, me) << c.what;
        if (c.chemical) {
            EXPECT_EQ(o.after.rival.henchmen, 40 - c.killed) << c.what;
            EXPECT_EQ(o.after.rival.policemen, 25 - c.damage) << c.what;
        } else {
            EXPECT_EQ(o.after.rival.grunts, 25 - c.killed) << c.what;
            EXPECT_EQ(o.after.rival.headquarters, c.headquarters - c.damage) << c.what;
        }
    }
}

// The draws lie on both sides of the limit. A caught mission leaves both spies on the books, while
// one that gets through lowers them from 2 to 1.
TEST(CovertRules, SpyingUsesASpyOnlyWhenItComesBack) {
    GangRecord me = Gang("Red Dogs");
    me.spies = 2;
    for (const auto& [draw, caught] : {std::pair{39, true}, std::pair{40, false}}) {
        ScriptedDice dice({draw});
        const auto o = kv::battle::SpyMission(me, Gang("Wolf"), dice);
        EXPECT_EQ(dice.trace, "rd");
        EXPECT_EQ(dice.ranges, std::vector<std::int32_t>{99});
        EXPECT_EQ(o.caught, caught) << draw;
        EXPECT_EQ(o.after.player.spies, caught ? 2 : 1) << draw;
        EXPECT_EQ(o.after.rival, Gang("Wolf")) << draw;
    }
}

// The second range is 2 x (1000 - 300) = 1400. The grunts who change sides are drawn below the
// rival's 80 without a new seed; 25 of them make 10 + 25 = 35 and 80 - 25 = 55. Acceptance also
// uses up the spy.
TEST(CovertRules, ABribeMustBeatADrawOverTwiceTheMoneyKept) {
    struct Case {
        std::vector<std::int32_t> draws;
        std::string trace;
        std::vector<std::int32_t> ranges;
        bool accepted;
    };
    const Case cases[] = {
        {{59}, "rd", {99}, false},                       // roll of 60: not considered
        {{60, 300}, "rdrd", {99, 1400}, false},          // 300 doesn't beat 300
        {{60, 299, 25}, "rdrdd", {99, 1400, 80}, true},  // taken: 25 of the 80 grunts
    };
    GangRecord me = Gang("Red Dogs");
    me.cash = 1000;
    me.spies = 1;
    me.grunts = 10;
    GangRecord rival = Gang("Wolf");
    rival.grunts = 80;
    for (const Case& c : cases) {
        ScriptedDice dice(c.draws);
        const auto o = kv::battle::BribeOffer(me, rival, 300, dice);
        EXPECT_EQ(dice.trace, c.trace);
        EXPECT_EQ(dice.ranges, c.ranges);
        EXPECT_EQ(o.accepted, c.accepted);
        EXPECT_EQ(o.after.player.cash, 700);  // paid either way
        EXPECT_EQ(o.after.player.grunts, c.accepted ? 35 : 10);
        EXPECT_EQ(o.after.player.spies, c.accepted ? 0 : 1);
        EXPECT_EQ(o.after.rival.grunts, c.accepted ? 55 : 80);
    }
}

// A draw of 49 is rejected and 50 believed. The losses are drawn below an eighth of each count, so
// 100 grunts give a range of 13 and lose 12 at most. Four henchmen give a range of 1, whose one
// possible draw is 0, so none leave.
TEST(CovertRules, ABelievedInformantCostsTheRivalAnEighthAtMost) {
    GangRecord rival = Gang("Wolf");
    rival.grunts = 100;
    rival.henchmen = 4;
    {
        // The inner block ends this script, and so checks it for leftovers, before the next one
        // begins.
        ScriptedDice dice({49});
        const auto o = kv::battle::InformOn(Gang("Red Dogs"), rival, dice);
        EXPECT_FALSE(o.believed);
        EXPECT_EQ(o.after.rival, rival);
    }
    // 12.5 and 0.5 round away from zero: 13 and 1.
    ScriptedDice dice({50, 12, 0});
    const auto o = kv::battle::InformOn(Gang("Red Dogs"), rival, dice);
    EXPECT_TRUE(o.believed);
    EXPECT_EQ(dice.trace, "rdrdrd");
    EXPECT_EQ(dice.ranges, (std::vector<std::int32_t>{99, 13, 1}));
    EXPECT_EQ(o.after.rival.grunts, 88);
    EXPECT_EQ(o.after.rival.henchmen, 4);
    EXPECT_EQ(o.after.player, Gang("Red Dogs"));
}

}  // namespace
