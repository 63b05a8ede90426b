/*
 * Runs the tank and APC attacks with scripted keys, from the choice of target through the counts
 * and the confirmation to the stored result. Refusals and declined attacks are checked for leaving
 * the rival alone, and completed ones for printing the same losses that the gang file shows. A
 * fixed clock makes the draws repeatable, so the tests can tell whether a later shot sees the
 * damage of an earlier one. Two tests pin the colour sequences, and the last one aims the attacks
 * at the caller's own slot, where two copies of one record meet.
 */
#include <regex>

#include "door/combat/combat.h"
#include "door/data/gang_file.h"
#include "door/play/shared_files.h"
#include "tests/combat/combat_fixture.h"

namespace {

using combattest::Battle;
using combattest::ClockWithFraction;
using combattest::Gang;
using combattest::NumberAfter;
using combattest::Occurrences;

// Collects the number in front of each occurrence of suffix, in the order printed, so element 0
// belongs to the first shot. The suffix becomes part of the pattern as it is, so characters
// special to regular expressions would need escaping. It works on output without colours, where
// nothing stands between number and text.
std::vector<int> AllNumbersBefore(const std::string& text, const std::string& suffix) {
    std::vector<int> out;
    // The optional minus keeps a negative loss visible instead of reading it as a positive one.
    const std::regex re("(-?\\d+)" + suffix);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]));
    return out;
}

TEST_F(Battle, TankTargetAcceptsGangOneAndAsksAgainForNoGang) {
    // The caller sits in the middle, so there is a valid target on either side: 1 must be
    // accepted, 2 is the caller and 4 is past the end.
    Field({Gang("Alpha"), Gang("Beta"), Gang("Gamma")}, 2);
    struct Case {
        std::string keys;
        const char* message;
        // In the case 0x1, 0 and x are each asked again and 1 is accepted, which makes three
        // prompts. That the caller is then told about missing tanks proves that gang 1 passed as a
        // target.
        int prompts;
    } cases[] = {
        {"2", "Why would you attack yourself?!", 1},
        {"4", "There aren't that many Gangs!", 1},
        {"0x1", "You Don't have any Tanks to attack with!", 3},
    };
    for (const auto& c : cases) {
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
        Run(kv::TankAttack, c.keys);
        EXPECT_NE(Seen().find(std::string(c.message) + "\r\n \r\n"), std::string::npos) << c.keys;
        EXPECT_EQ(Occurrences(Seen(), "Which Gang to Attack? [1 - 3] "), c.prompts) << c.keys;
    }
}

TEST_F(Battle, TankCountRefusals) {
    // 14 is gang 1 and 4 tanks, more than the 3 owned. 1\r takes the offered tanks and stops
    // because there are no grunts. In 1x26 the x is not taken as a count, 2 tanks are accepted and
    // 6 grunts are more than the 5 owned.
    struct Case {
        std::int16_t tanks;
        std::int32_t grunts;
        std::string keys;
        const char* message;
    } cases[] = {
        {3, 5, "14", "You don't have that many Tanks!"},
        {3, 0, "1\r", "You Don't have any grunts to drive the Tanks!"},
        {3, 5, "1x26", "You Don't have that many Grunts!"},
    };
    for (const auto& c : cases) {
        // Field writes other counts for each case, so each gets a directory of its own and its own
        // before picture.
        kvtest::ScopedGameDir fresh;
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
        kv::GangRecord mine = Gang("Red Dogs");
        mine.tanks = c.tanks;
        mine.grunts = c.grunts;
        Field({Gang("Blue Cats"), mine}, 2);
        const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
        Run(kv::TankAttack, c.keys);
        EXPECT_NE(Seen().find(" \r\n" + std::string(c.message) + "\r\n \r\n"), std::string::npos) << c.keys;
        EXPECT_EQ(Seen().find("Mobilize"), std::string::npos);
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    }
}

// With the same draw for every shot, each hit destroys less than the one
// before: every shot aims at the headquarters the earlier hits left.
TEST_F(Battle, TankShotsWorkOnTheRivalAsEarlierShotsLeftIt) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.headquarters = 100;
    rival.grunts = 150;
    rival.henchmen = 200;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.tanks = 3;
    mine.grunts = 10;
    Field({rival, mine}, 2);
    const kv::GangRecord player = Stored(2);
    t.io.now = ClockWithFraction(0.85, 0.95);
    // Gang 1, Enter for the 3 tanks offered, Enter for the 10 grunts offered, then y to confirm.
    // That gives the total of 3 + 10 = 13 expected below.
    Run(kv::TankAttack, "1\r\ry");

    const std::string& out = Seen();
    EXPECT_NE(out.find("TANKS Mobilized For Attack   : 3\r\n"), std::string::npos);
    EXPECT_NE(out.find("Total Mobilization For Attack: 13\r\n"), std::string::npos);
    for (const char* shot : {"Mobilizing Tank #1.......Success!", "Mobilizing Tank #2.......Success!",
                             "Mobilizing Tank #3.......Success!"})
        EXPECT_NE(out.find(shot), std::string::npos) << shot;
    const auto damage = AllNumbersBefore(out, " % HQ Destroyed!");
    const auto grunts = AllNumbersBefore(out, " Enemy Grunts Killed!");
    const auto henchmen = AllNumbersBefore(out, " Enemy Henchmen Killed!");
    // Stops the test before the shots are indexed if the report does not show three hits.
    ASSERT_EQ(damage.size(), 3u);
    // Strictly falling damage is the proof that a shot works on what is left. If the shots all
    // aimed at the original 100, equal draws would give equal damage.
    EXPECT_GT(damage[0], damage[1]);
    EXPECT_GT(damage[1], damage[2]);
    const auto totalHQ = NumberAfter(out, "Total HeadQuarter Damage:");
    const auto totalGrunts = NumberAfter(out, "Total Grunts Killed     :");
    const auto totalHenchmen = NumberAfter(out, "Total Henchmen Killed   :");
    // The summary has to be the sum of the lines above it, and the stored rival has to be short by
    // that same sum, so shots, totals and file cannot drift apart.
    EXPECT_EQ(totalHQ, damage[0] + damage[1] + damage[2]);
    EXPECT_EQ(totalGrunts, grunts[0] + grunts[1] + grunts[2]);
    EXPECT_EQ(totalHenchmen, henchmen[0] + henchmen[1] + henchmen[2]);
    EXPECT_GT(totalGrunts, 0);
    EXPECT_EQ(Stored(1).headquarters, 100 - totalHQ);
    EXPECT_EQ(Stored(1).grunts, 150 - totalGrunts);
    EXPECT_EQ(Stored(1).henchmen, 200 - totalHenchmen);
    EXPECT_EQ(Stored(2), player) << "the tanks and grunts sent come back";
    EXPECT_EQ(t.s.currentGang.tanks, 3);
    EXPECT_EQ(t.s.currentGang.grunts, 10);
}

TEST_F(Battle, TanksCannotHitAHeadquartersAtZero) {
    // The headquarters is deliberately not set, while 150 grunts are there to be killed if a shot
    // went through.
    kv::GangRecord rival = Gang("Blue Cats");
    rival.grunts = 150;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.tanks = 2;
    mine.grunts = 10;
    Field({rival, mine}, 2);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    // The same clock that makes three tanks hit in the test above, so the misses here are due to
    // the headquarters and not to the draw.
    t.io.now = ClockWithFraction(0.85, 0.95);
    Run(kv::TankAttack, "1\r\ry");
    EXPECT_EQ(Occurrences(Seen(), ".......Unsuccessfull!\r\n"), 2);
    EXPECT_EQ(NumberAfter(Seen(), "Total HeadQuarter Damage:"), 0);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
}

TEST_F(Battle, ApcTargetOutsideTheGangsIsAskedAgain) {
    Field({Gang("Alpha"), Gang("Beta")}, 2);
    // 0, 3 and x are refused in turn and 1 is accepted, hence four prompts. The Enter at the end
    // answers the pause after the message about missing carriers.
    Run(kv::ApcAttack, "03x1\r");
    EXPECT_EQ(Occurrences(Seen(), "Which Gang To Attack? [1 - 2 ]"), 4);
    EXPECT_NE(Seen().find("You Don't have any Armored Personnel Carriers!!\r\n \r\nPress <ENTER>"), std::string::npos);
}

// 13 is gang 1 and 3 carriers, one more than the 2 owned. 1\r6 takes the offered 2 carriers and
// then asks for 6 grunts where only 5 exist.
TEST_F(Battle, ApcCountRefusals) {
    struct Case {
        std::string keys;
        const char* message;
    } cases[] = {
        {"13", "You Don't have that many APC's!"},
        {"1\r6", "You Don't have that many Grunts!"},
    };
    for (const auto& c : cases) {
        kvtest::ScopedGameDir fresh;
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
        kv::GangRecord mine = Gang("Red Dogs");
        mine.apcs = 2;
        mine.grunts = 5;
        Field({Gang("Blue Cats"), mine}, 2);
        Run(kv::ApcAttack, c.keys);
        EXPECT_NE(Seen().find(" \r\n" + std::string(c.message) + "\r\n \r\n"), std::string::npos) << c.keys;
        EXPECT_EQ(Seen().find("Mobilize"), std::string::npos);
    }
    // The output still belongs to the last case, which is the one that answers the carrier prompt
    // with Enter.
    EXPECT_NE(Seen().find("How Many APCs to send? [2]  \r\n2\r\n"), std::string::npos)
        << "Enter alone writes the default below the prompt";
}

TEST_F(Battle, ApcNegativeCountsAreAskedAgain) {
    kv::GangRecord mine = Gang("Red Dogs");
    // Two-digit stocks leave room for a minus sign and a digit in the answer.
    mine.apcs = 12;
    mine.grunts = 30;
    Field({Gang("Blue Cats"), mine}, 2);
    const kv::GangRecord rivalBefore = Stored(1);
    // Gang 1, then -5 is refused and 2\r accepted for the carriers, -3 is refused and 10 accepted
    // for the grunts, and n declines at the summary.
    Run(kv::ApcAttack, "1-52\r-310n");
    EXPECT_EQ(Occurrences(Seen(), "How Many APCs to send? "), 2);
    EXPECT_EQ(Occurrences(Seen(), "Send How Many Grunts? "), 2);
    EXPECT_NE(Seen().find("Armored Personnel Carriers  : 2\r\n"), std::string::npos);
    EXPECT_NE(Seen().find("Mobilized Grunts w/APCs     : 10\r\n"), std::string::npos);
    EXPECT_EQ(Stored(1), rivalBefore) << "declined at the summary: nothing written";
}

TEST_F(Battle, ApcAttackKillsAreWhatLeftTheRecords) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.lawyers = 24;
    rival.accountants = 10;
    // Without bodyguards the report has to show 0 of them killed, and the stored count must not
    // drop below zero.
    rival.policemen = 50;  // and no bodyguards
    kv::GangRecord mine = Gang("Red Dogs");
    mine.apcs = 2;
    mine.grunts = 30;
    Field({rival, mine}, 2);
    t.io.now = ClockWithFraction(0.5, 0.9);
    // Gang 1, 2 carriers, 10 of the 30 grunts, y to confirm and Enter for the pause at the end.
    // Neither count needs an Enter because it is as long as the number offered.
    Run(kv::ApcAttack, "1210y\r");

    const std::string& out = Seen();
    EXPECT_NE(out.find("Armored Personnel Carriers  : 2\r\n"), std::string::npos);
    EXPECT_NE(out.find("Mobilized Grunts w/APCs     : 10\r\n"), std::string::npos);
    const auto guards = NumberAfter(out, "Enemy BodyGuards Killed : ");
    const auto lawyers = NumberAfter(out, "Enemy Lawyers Killed    : ");
    const auto accountants = NumberAfter(out, "Enemy Accountants Killed: ");
    const auto police = NumberAfter(out, "Enemy Policemen Killed  : ");
    const auto lostGrunts = NumberAfter(out, "Your Grunts Lost        : ");
    const auto lostApcs = NumberAfter(out, "Your APCs Lost          : ");
    EXPECT_EQ(guards, 0) << "the APCs' kill applies only to a rival that has some";
    EXPECT_GE(lawyers, 2);
    EXPECT_GE(accountants, 2);
    EXPECT_GT(police, 0);
    EXPECT_EQ(lostApcs, 1) << "a draw below the 2 APCs sent";
    const kv::GangRecord hit = Stored(1);
    EXPECT_EQ(hit.bodyGuards, 0);
    EXPECT_EQ(hit.lawyers, 24 - lawyers);
    EXPECT_EQ(hit.accountants, 10 - accountants);
    EXPECT_EQ(hit.policemen, 50 - police);
    // The caller pays as well: the losses are taken from the 30 grunts owned, not from the 10
    // sent.
    EXPECT_EQ(Stored(2).grunts, 30 - lostGrunts);
    EXPECT_EQ(Stored(2).apcs, 2 - lostApcs);
    // Session and file must agree after the attack, otherwise a later save could bring the lost
    // grunts and carriers back.
    EXPECT_EQ(t.s.currentGang, Stored(2));
}

using combattest::Ansi;

// Each shot line starts in 0;37, the first one too, after the colour the
// "Attacking Now" block ends with; its outcome is sent in 1;36 again.
TEST_F(Battle, TankShotLinesWithAnsi) {
    kv::GangRecord mine = Gang("Red Dogs");
    mine.tanks = 2;
    mine.grunts = 10;
    // This rival has no headquarters to hit, so both shots miss and the text can be compared in
    // full without any drawn numbers.
    Field({Gang("Blue Cats"), mine}, 2);
    t.s.ansiEnabled = true;
    Run(kv::TankAttack, "1\r\ry");
    // Already begins with 0;37. The expected text below puts another one in front of the first
    // shot only, so the sequence appears twice there.
    const std::string shot = Ansi(0, 37) + "Mobilizing Tank #" + Ansi(1, 36);
    const std::string miss = "......." + Ansi(1, 36) + "Unsuccessfull!\r\n";
    EXPECT_NE(Seen().find(Ansi(1, 31) + "Attacking Now..........\r\n" + Ansi(1, 34) + std::string(28, '\xC4') + "\r\n" +
                          Ansi(0, 37) + shot + "1" + miss + shot + "2" + miss + " \r\n" + Ansi(1, 34) +
                          std::string(28, '\xC4') + "\r\n"),
              std::string::npos);

    kv::GangRecord rival = Gang("Blue Cats");
    rival.headquarters = 100;
    // Puts a rival with a headquarters into the file for the second half, which needs a hit to
    // check the colours of the success line.
    Field({rival, mine}, 2);
    t.io.remoteOut.clear();
    t.io.remotePos = 0;
    t.io.now = ClockWithFraction(0.85, 0.95);
    Run(kv::TankAttack, "1\r\ry");
    // The pattern ends at the colour before the damage, since the number itself depends on the
    // draw.
    EXPECT_NE(Seen().find(shot + "1......." + Ansi(1, 36) + "Success!         Damage :\r\n" + std::string(25, ' ') +
                          Ansi(1, 33)),
              std::string::npos);
}

TEST_F(Battle, ApcPromptsWithAnsi) {
    kv::GangRecord mine = Gang("Red Dogs");
    mine.apcs = 2;
    mine.grunts = 5;
    Field({Gang("Blue Cats"), mine}, 2);
    t.s.ansiEnabled = true;
    // Gang 1, Enter for the 2 carriers offered, then 6 grunts where 5 are owned. The refusal ends
    // the run after the third prompt, so the three prompts are covered without a battle.
    Run(kv::ApcAttack, "1\r6");
    const std::string& out = Seen();
    // Compared from the very first byte, so a stray colour change ahead of the prompt would be
    // noticed too. The closing 1 is the echo of the key.
    EXPECT_TRUE(out.starts_with(" \r\n" + Ansi(0, 37) + "Which Gang To Attack? " + Ansi(1, 34) + "[1 - " + Ansi(1, 33) +
                                Ansi(1, 33) + "2" + Ansi(1, 34) + " ]1"));
    EXPECT_NE(out.find(" \r\n" + Ansi(0, 37) + "How Many APCs to send? " + Ansi(1, 34) + "[" + Ansi(1, 36) + "2" +
                       Ansi(1, 34) + "] " + Ansi(1, 36) + " \r\n" + Ansi(1, 36) + "2\r\n"),
              std::string::npos);
    EXPECT_NE(out.find(" \r\n" + Ansi(0, 37) + Ansi(0, 37) + "Send How Many Grunts? " + Ansi(1, 34) + "[" +
                       Ansi(1, 36) + "5" + Ansi(1, 34) + "] 6 \r\nYou Don't have that many Grunts!\r\n \r\n"),
              std::string::npos);
}

// An attack on the caller's own slot works on a copy of the caller's
// record: the caller's record is written in the same commit as the copy,
// so only the caller's own losses ever reach the file.
TEST_F(Battle, AttacksOnTheOwnSlotLeaveOnlyTheOwnLosses) {
    const struct {
        const char* what;
        // A plain function pointer, because the loop compares it with kv::ApcAttack further down
        // and std::function offers no such comparison.
        void (*attack)(kv::Session&);
        const char* keys;
    } attacks[] = {
        {"APC", kv::ApcAttack, "2\r\ry\r"},
        {"LAWS", kv::LawsAttack, "2\r5"},
        {"chemical", kv::ChemicalAttack, "2\r5"},
    };
    for (const auto& a : attacks) {
        // The kinds of loss the three attacks can cause all start above zero here, so damage to
        // the copy would show up if it reached the file.
        kv::GangRecord mine = Gang("Red Dogs");
        mine.grunts = 100;
        mine.henchmen = 40;
        mine.bodyGuards = 40;
        mine.lawyers = 50;
        mine.accountants = 30;
        mine.policemen = 60;
        mine.headquarters = 50;
        mine.apcs = 2;
        mine.lawsRockets = 5;
        mine.chemicalWeapons = 5;
        Field({Gang("Blue Cats"), mine}, 2);
        // The attack has to start with a base equal to the gang just laid out, so that a change
        // found later stems from this attack and not from the round before.
        t.s.currentGangBase = t.s.currentGang;
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
        t.io.now = ClockWithFraction(0.85, 0.95);
        const kv::GangRecord before = Stored(2);
        Run(a.attack, a.keys);
        const kv::GangRecord afterAttack = Stored(2);
        // Saving once more must not alter the file. A difference would mean that the session held
        // something the attack had not yet written.
        kv::SaveGang(t.s);
        EXPECT_EQ(Stored(2), afterAttack) << a.what << ": the attack wrote the caller's record";

        // Starts from the record before the attack and takes over only grunts and carriers from
        // the session. Lawyers, policemen, headquarters and the rest must therefore be as they
        // were, even if the screen reported them lost.
        kv::GangRecord expected = before;
        expected.grunts = t.s.currentGang.grunts;
        expected.apcs = t.s.currentGang.apcs;
        EXPECT_EQ(Stored(2), expected) << a.what;
        EXPECT_EQ(t.s.currentGang, expected) << a.what;
        // Keeps the comparison from passing merely because nothing happened: the APC attack has to
        // cost some of the 100 grunts sent.
        if (a.attack == kv::ApcAttack) {
            EXPECT_LT(expected.grunts, 100) << "the APC attack's own losses count";
        }
    }
}

}  // namespace
