/*
 * Runs the LAWS rocket and chemical weapon attacks with scripted keys against a rival in slot 1,
 * the caller being in slot 2. Refused or repeated answers must leave the gang file byte for byte
 * as it was. When an attack goes through, a fixed clock makes the shots hit, and the losses
 * printed on the screen must equal what the stored rival lost. The caller's record and stock of
 * weapons must come through unchanged.
 */
#include "door/combat/combat.h"
#include "tests/combat/combat_fixture.h"

namespace {

using combattest::Battle;
using combattest::ClockWithFraction;
using combattest::Gang;
using combattest::NumberAfter;
using combattest::Occurrences;

// No gangs are laid out first, so the last check fails if either attack creates the gang file
// before it has looked at the caller's weapons.
TEST_F(Battle, WithoutTheWeaponTheGangFileIsNotEvenOpened) {
    t.s.currentGang = Gang("Red Dogs");
    Run(kv::LawsAttack, "");
    Run(kv::ChemicalAttack, "");
    EXPECT_NE(Seen().find(" \r\nYou do not have any LAWS rockets!\r\n \r\n"), std::string::npos);
    EXPECT_NE(Seen().find(" \r\n \r\nYou Don't have any Chemical Weapons!\r\n \r\n"), std::string::npos);
    EXPECT_FALSE(kvtest::FileExists("KORVASH.DAT"));
}

TEST_F(Battle, LawsAsksAgainUntilTargetAndCountAreGood) {
    kv::GangRecord mine = Gang("Red Dogs");
    mine.lawsRockets = 3;
    kv::GangRecord rival = Gang("Blue Cats");
    // The rival has something to lose, so the zeros reported below come from sending no rockets
    // and not from an empty target.
    rival.headquarters = 100;
    rival.grunts = 100;
    Field({rival, mine}, 2);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    // Targets 9 and 0 are turned down and 1 is taken, which makes three target prompts. At the
    // count, 6 is over the limit of 5, 4 is over the 3 in stock, Enter alone is asked again and 0
    // is accepted, which makes four.
    Run(kv::LawsAttack,
        "9\r0\r1\r"
        "64\r0");
    const std::string& out = Seen();
    EXPECT_EQ(Occurrences(out, "Which Gang To Attack? [1 -2] "), 3);
    EXPECT_EQ(Occurrences(out, "That Gang does not exist!"), 1);
    EXPECT_EQ(Occurrences(out, "Send How Many LAWS Rockets? [3] "), 4);
    EXPECT_NE(out.find("You cannot send more than 5 LAWS Rockets/Attack!"), std::string::npos);
    EXPECT_NE(out.find("You Don't have that many LAWS Rockets!"), std::string::npos);
    EXPECT_EQ(out.find("LAWS Rocket #"), std::string::npos) << "0 rockets fire nothing";
    EXPECT_EQ(NumberAfter(out, "Enemy Grunts Killed : "), 0);
    EXPECT_EQ(NumberAfter(out, "Enemy HQ Damage (%) : "), 0);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
}

// All five rockets test the same headquarters, and their damage together
// stops at 100 %.
TEST_F(Battle, LawsRocketsAllTestOneHeadquartersAndDamageStopsAt100) {
    kv::GangRecord mine = Gang("Red Dogs");
    mine.lawsRockets = 5;
    kv::GangRecord rival = Gang("Blue Cats");
    // Twice the damage limit, so the limit can be told apart from a headquarters that simply ran
    // out: 200 - 100 leaves 100.
    rival.headquarters = 200;
    rival.grunts = 1000;
    Field({rival, mine}, 2);
    // Taken from the file after Field has written it, so the comparison at the end is between two
    // stored records.
    const kv::GangRecord player = Stored(2);
    t.io.now = ClockWithFraction(0.85, 0.95);
    Run(kv::LawsAttack, "1\r5");
    const std::string& out = Seen();
    for (int i = 1; i <= 5; ++i)
        EXPECT_NE(out.find("LAWS Rocket #" + std::to_string(i) + " : HIT!\r\n"), std::string::npos) << i;
    const auto killed = NumberAfter(out, "Enemy Grunts Killed : ");
    EXPECT_EQ(NumberAfter(out, "Enemy HQ Damage (%) : "), 100);
    // Each rocket re-seeds for its hit test, so on a frozen clock every hit
    // kills the same number, drawn below a tenth of the 1000.
    EXPECT_GT(killed, 0);
    EXPECT_LT(killed, 5 * 100);
    EXPECT_EQ(killed % 5, 0);
    EXPECT_EQ(Stored(1).headquarters, 100);
    EXPECT_EQ(Stored(1).grunts, 1000 - killed);
    EXPECT_EQ(Stored(2), player) << "the player's record is not written";
    EXPECT_EQ(t.s.currentGang.lawsRockets, 5) << "rockets are not used up";
    EXPECT_TRUE(out.ends_with(std::string(33, '-') + "\r\n \r\n \r\n"));
}

TEST_F(Battle, ChemicalRefusals) {
    // In the first case 9 is no gang, 1 is taken and 6 breaks the limit of 5. In the second, 3 is
    // within the limit but more than the 2 in stock.
    struct Case {
        std::string keys;
        const char* message;
    } cases[] = {
        {"9\r1\r6", "You cannot send more than 5 Chemical Weapons!"},
        {"1\r3", "You Don't have that many Chemical Weapons!"},
    };
    for (const auto& c : cases) {
        kvtest::ScopedGameDir fresh;
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
        kv::GangRecord mine = Gang("Red Dogs");
        mine.chemicalWeapons = 2;
        Field({Gang("Blue Cats"), mine}, 2);
        const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
        Run(kv::ChemicalAttack, c.keys);
        EXPECT_NE(Seen().find(" \r\n" + std::string(c.message) + "\r\n \r\n"), std::string::npos) << c.keys;
        // The refusal has to come before the firing line, so that no shot is shown for an attack
        // that does not take place.
        EXPECT_EQ(Seen().find("Firing"), std::string::npos) << c.keys;
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    }
    EXPECT_EQ(Occurrences(Seen(), "I don't recognize that Gang...."), 0);
}

TEST_F(Battle, ChemicalTargetOutsideTheGangsIsAskedAgain) {
    kv::GangRecord mine = Gang("Red Dogs");
    mine.chemicalWeapons = 2;
    Field({Gang("Blue Cats"), mine}, 2);
    // 9, 0 and x are turned down and 1 is taken, hence four prompts, although only one of the
    // three rejected answers draws the message. The final 0 is a valid count and fires nothing.
    Run(kv::ChemicalAttack, "9\r0\rx\r1\r0");
    EXPECT_EQ(Occurrences(Seen(), "Attack Which Gang? [ 1 - 2] "), 4);
    EXPECT_EQ(Occurrences(Seen(), "I don't recognize that Gang...."), 1);
    EXPECT_NE(Seen().find("Firing 0 Chemical Weapons........."), std::string::npos);
}

TEST_F(Battle, ChemicalKillsAreWhatLeftTheRecord) {
    kv::GangRecord mine = Gang("Red Dogs");
    mine.chemicalWeapons = 3;
    kv::GangRecord rival = Gang("Blue Cats");
    rival.headquarters = 100;
    rival.henchmen = 40;
    rival.policemen = 25;
    Field({rival, mine}, 2);
    const kv::GangRecord player = Stored(2);
    t.io.now = ClockWithFraction(0.6, 0.9);
    Run(kv::ChemicalAttack, "1\r3");
    const std::string& out = Seen();
    for (int i = 1; i <= 3; ++i)
        EXPECT_NE(out.find("Weapon #" + std::to_string(i) + ":Hit!\r\n"), std::string::npos) << i;
    const auto henchmen = NumberAfter(out, "Enemy Henchmen Killed : ");
    const auto police = NumberAfter(out, "Enemy Policemen Killed: ");
    EXPECT_GT(henchmen, 0);
    EXPECT_GT(police, 0);
    EXPECT_EQ(Stored(1).henchmen, 40 - henchmen);
    EXPECT_EQ(Stored(1).policemen, 25 - police);
    // Chemical weapons hit people only: the headquarters must stay at 100 while henchmen and
    // policemen fall.
    EXPECT_EQ(Stored(1).headquarters, 100);
    EXPECT_EQ(Stored(2), player);
    EXPECT_EQ(t.s.currentGang.chemicalWeapons, 3);
}

}  // namespace
