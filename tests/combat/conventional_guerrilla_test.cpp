/*
 * Plays the conventional and guerrilla attacks through their screens with scripted keys, and
 * compares the text sent, the gang file and the player's gang in memory. Field writes the gangs
 * and loads the player's, Run feeds the keys to the attack, and Seen and Stored give the results
 * to check. The clock is frozen, so Draws can work out beforehand the numbers an attack will draw,
 * as long as it is given the same ranges and re-seeds in the same order. Where one test runs
 * several attacks, the output and the key position must be cleared between them, because Run
 * replaces just the keys.
 */
#include "door/combat/combat.h"
#include "tests/combat/combat_fixture.h"

namespace {

using combattest::Battle;
using combattest::ClockWithFraction;
using combattest::Gang;
using combattest::NumberAfter;
using combattest::Occurrences;

// Ten gangs make the target number two digits wide, so "11" completes the entry by itself while
// "2" needs Enter. With two gangs, as in the battles below, a single digit is enough.
std::vector<kv::GangRecord> TenGangs() {
    std::vector<kv::GangRecord> gangs;
    for (int i = 1; i <= 10; ++i) {
        kv::GangRecord g = Gang("Gang " + std::to_string(i));
        g.grunts = 50;
        g.bodyGuards = 5;
        gangs.push_back(g);
    }
    return gangs;
}

// The player is gang 2, so "2" is the attack on oneself. Every case must stop at the target
// prompt: no question about men, no change in the file.
TEST_F(Battle, MenAttackTargetChecks) {
    struct Attack {
        const char* name;
        void (*run)(kv::Session&);
        const char* own;
    } attacks[] = {
        {"conventional", kv::ConventionalAttack, "Why would you attack yourself!?!"},
        {"guerrilla", kv::GuerrillaAttack, "Why would you want to attack yourself!?!?"},
    };
    struct Case {
        std::string keys;
        const char* message;  // nullptr: the attack ends silently
    } cases[] = {
        {"11", "There aren't that many Gangs!"},
        {"2\r", nullptr},  // replaced by the attack's own message below
        {"x\r", ""},
        {"0\r", ""},
        {"-1", ""},
    };
    Field(TenGangs(), 2);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    for (const auto& a : attacks) {
        for (const auto& c : cases) {
            t.io.remoteOut.clear();
            // Run expects the position to reach the end of the new keys, so it has to start from 0
            // again.
            t.io.remotePos = 0;
            Run(a.run, c.keys);
            // A null message stands for the attack's own wording about attacking yourself, which
            // differs between the two; an empty string means that nothing is said.
            const std::string expected = c.message ? c.message : a.own;
            if (expected.empty()) {
                // The messages in this table all contain an exclamation mark, so its absence shows
                // that none was sent.
                EXPECT_EQ(Seen().find("!"), std::string::npos) << a.name << " " << c.keys;
            } else {
                EXPECT_NE(Seen().find(" \r\n" + expected + "\r\n \r\n"), std::string::npos) << a.name << " " << c.keys;
            }
            EXPECT_EQ(Seen().find("Send How Many"), std::string::npos) << a.name << " " << c.keys;
            EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before) << a.name << " " << c.keys;
        }
    }
}

// A negative count or a word is asked again; counts the gang holds go.
TEST_F(Battle, CountsNotMenAreAskedAgain) {
    auto gangs = TenGangs();
    gangs[1].grunts = 10;
    gangs[1].henchmen = 5;
    gangs[1].hitMen = 0;
    Field(gangs, 2);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    // Entries are as wide as the number held: "-1" fills the two places for 10 and is refused, "x"
    // and Enter is refused, and 7 is taken. The henchmen entry has one place, so 3 needs no Enter,
    // and n calls the attack off.
    Run(kv::ConventionalAttack, "1\r-1x\r7\r3n");
    EXPECT_EQ(Occurrences(Seen(), "Send How Many Grunts? [10] "), 3);
    EXPECT_EQ(Occurrences(Seen(), "How Many Henchmen to Send? [5] "), 1);
    EXPECT_NE(Seen().find(" \r\n7\r\n"), std::string::npos) << "a typed grunt count is shown again";
    EXPECT_EQ(NumberAfter(Seen(), " Grunts Mobilized   : "), 7);
    EXPECT_EQ(NumberAfter(Seen(), " HenchMen Mobilized : "), 3);
    EXPECT_EQ(NumberAfter(Seen(), " Total Forces       : "), 10);

    t.io.remoteOut.clear();
    t.io.remotePos = 0;
    // Here "-5" and "x" are refused and a bare Enter takes all 10 grunts. The lone "-" fills the
    // one place for 5 henchmen and is asked again, then Enter takes the 5. For the hit men 0 is a
    // valid answer, giving 10 + 5 + 0 = 15.
    Run(kv::GuerrillaAttack, "1\r-5x\r\r-\r0n");
    EXPECT_EQ(Occurrences(Seen(), "Send How Many Grunts? [10] "), 3);
    EXPECT_EQ(Occurrences(Seen(), "Send How Many Henchmen? [5] "), 2);
    EXPECT_EQ(Occurrences(Seen(), "Send How Many Hit-Men? [0] "), 1);
    EXPECT_NE(Seen().find("Send How Many Henchmen? [5] 5\r\n"), std::string::npos) << "the default is shown";
    EXPECT_EQ(NumberAfter(Seen(), "Grunts Mobilized    : "), 10);
    EXPECT_EQ(NumberAfter(Seen(), "Henchmen Mobilized  : "), 5);
    EXPECT_EQ(NumberAfter(Seen(), "Hit Men Mobilized   : "), 0);
    EXPECT_EQ(NumberAfter(Seen(), "Total Mobilization  : "), 15);
    // Calling the attack off must leave both the file and the gang in memory as they were.
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    EXPECT_EQ(t.s.currentGang, Stored(2));
}

// More men than the gang holds end the attack with the refusal the tank
// attack gives, in the colour of the prompt's brackets; nothing changes.
TEST_F(Battle, CountsAboveWhatIsHeldEndTheAttack) {
    // Each script ends at the first count that is too high, so leftover keys would show that the
    // attack stopped early. Holding -5 grunts refuses even 1, and a holding of 1000 allows four
    // digits, enough to type 9999.
    struct Case {
        bool guerrilla;
        std::int32_t grunts;
        std::string keys;
        std::string prompt;  // the question and the holding shown
        std::string typed;
        std::string refusal;
    } cases[] = {
        {false, 10, "1\r11", "Send How Many Grunts? |10", "11", "You Don't have that many Grunts!"},
        {false, 10, "1\r7\r9", "How Many Henchmen to Send? |5", "9", "You Don't have that many Henchmen!"},
        {false, -5, "1\r1\r", "Send How Many Grunts? |-5", "1", "You Don't have that many Grunts!"},
        {true, 1000, "1\r9999", "Send How Many Grunts? |1000", "9999", "You Don't have that many Grunts!"},
        {true, 10, "1\r\r6", "Send How Many Henchmen? |5", "6", "You Don't have that many Henchmen!"},
        {true, 10, "1\r\r\r1", "Send How Many Hit-Men? |0", "1", "You Don't have that many Hit-Men!"},
    };
    using combattest::Ansi;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        kvtest::ScopedGameDir fresh;
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
        auto gangs = TenGangs();
        gangs[1].grunts = c.grunts;
        gangs[1].henchmen = 5;
        gangs[1].hitMen = 0;
        Field(gangs, 2);
        t.s.ansiEnabled = true;
        const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
        // The bar splits the question from the number held, because the screen puts a coloured
        // bracket between them.
        const auto bar = c.prompt.find('|');
        Run(c.guerrilla ? kv::GuerrillaAttack : kv::ConventionalAttack, c.keys);
        // The guerrilla prompt sends a colour before the typed answer and another before the
        // refusal; the conventional one sends neither, so those parts are empty for it.
        const std::string answer = c.guerrilla ? Ansi(1, 36) : "";
        EXPECT_TRUE(Seen().ends_with(Ansi(0, 37) + c.prompt.substr(0, bar) + Ansi(1, 34) + "[" + Ansi(1, 36) +
                                     c.prompt.substr(bar + 1) + Ansi(1, 34) + "] " + answer + c.typed + " \r\n" +
                                     (c.guerrilla ? Ansi(1, 34) : "") + c.refusal + "\r\n \r\n"))
            << Seen();
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
        EXPECT_EQ(t.s.currentGang, Stored(2));
    }
}

TEST_F(Battle, ConventionalVictoryThenArrestsAreWhatLeftTheRecords) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.grunts = 40;
    rival.bodyGuards = 10;
    rival.henchmen = 20;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.grunts = 100;
    mine.henchmen = 50;  // no lawyers, policemen or judges: arrests every time
    Field({rival, mine}, 2);
    // The 150 men sent beat any draw below the defence of 50, so the clock doesn't decide the
    // victory. It keeps the counts above zero: at half or more, a range of 5 gives at least 2.
    t.io.now = ClockWithFraction(0.5, 0.9);
    // The 1 picks the target, two Enters send all grunts and henchmen, y confirms, and the last
    // Enter leaves the closing pause.
    Run(kv::ConventionalAttack, "1\r\ry\r");

    const std::string& out = Seen();
    ASSERT_NE(out.find("You managed to breach their defenses!!"), std::string::npos);
    const auto killedGrunts = NumberAfter(out, "Enemy Grunts Killed     : ");
    const auto killedGuards = NumberAfter(out, "Enemy BodyGuards Killed : ");
    EXPECT_GT(killedGrunts, 0);
    EXPECT_LT(killedGrunts, 20);  // drawn below 100 / 200 x 40
    EXPECT_GT(killedGuards, 0);
    EXPECT_LT(killedGuards, 5);  // drawn below 50 / 200 x the 20 henchmen
    // A victory is stored for both sides. The rival loses the killed, while the player's record
    // drops by the captured alone, since winning costs no men in the fight.
    EXPECT_EQ(Stored(1).grunts, 40 - killedGrunts);
    EXPECT_EQ(Stored(1).bodyGuards, 10 - killedGuards);
    EXPECT_EQ(Stored(1).henchmen, 20);

    ASSERT_NE(out.find("Arrests have been made!!"), std::string::npos);
    const auto capturedGrunts = NumberAfter(out, "Grunts Captured    : ");
    const auto capturedHenchmen = NumberAfter(out, "Henchmen Captured  : ");
    EXPECT_GT(capturedGrunts, 0);
    EXPECT_EQ(Stored(2).grunts, 100 - capturedGrunts);
    EXPECT_EQ(Stored(2).henchmen, 50 - capturedHenchmen);
    EXPECT_EQ(t.s.currentGang, Stored(2));
    std::string erased;
    for (int i = 0; i < 27; ++i) erased += "\b \b";
    EXPECT_TRUE(out.ends_with("Press <ENTER> To Continue:" + erased));
}

TEST_F(Battle, ConventionalDefeatWithoutArrestsStaysInMemory) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.grunts = 30000;
    rival.bodyGuards = 30000;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.grunts = 10;
    mine.henchmen = 4;
    mine.lawyers = 1000;
    Field({rival, mine}, 2);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    // The band is narrow for two reasons. A range of 5 must give 2, and from 0.6 upwards it would
    // give 3. The police draw below 1.5 x 1000 must stay under the 1000 lawyers, and here it lies
    // between 750 and 900.
    t.io.now = ClockWithFraction(0.5, 0.6);
    Run(kv::ConventionalAttack, "1\r\ry\r");

    const std::string& out = Seen();
    ASSERT_NE(out.find("Your Attack Failed!       Losses :"), std::string::npos);
    const auto lostGrunts = NumberAfter(out, "Grunts Lost in the Battle   : ");
    const auto lostHenchmen = NumberAfter(out, "HenchMen Lost in the Battle : ");
    EXPECT_EQ(lostGrunts, 2);    // half of the draw below 5
    EXPECT_EQ(lostHenchmen, 1);  // half of the draw below 2
    EXPECT_NE(out.find("No One Was Arrested!!"), std::string::npos);
    EXPECT_EQ(t.s.currentGang.grunts, 10 - lostGrunts);
    EXPECT_EQ(t.s.currentGang.henchmen, 4 - lostHenchmen);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before) << "the turn's save writes the losses";
}

// The guerrilla strike is a draw held in 16 bits: over a force of 65535 a
// draw of 32768 or more reads negative and loses even to no defence at all.
TEST_F(Battle, GuerrillaStrikeDrawWrapsAt16Bits) {
    for (const bool wraps : {true, false}) {
        kvtest::ScopedGameDir fresh;
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
        kv::GangRecord rival = Gang("Blue Cats");
        rival.headquarters = 50;
        rival.grunts = 100;  // no bodyguards: the defence weighs 0
        kv::GangRecord mine = Gang("Red Dogs");
        mine.grunts = 65515;
        mine.henchmen = 20;
        Field({rival, mine}, 2);
        const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
        // The strike is drawn below 65515 + 20 = 65535, so a fraction from 0.55 gives 36044 or
        // more, past 32767 and therefore negative. Below 0.45 it stays under 29491 and beats a
        // defence of 0.
        t.io.now = wraps ? ClockWithFraction(0.55, 0.95) : ClockWithFraction(0.1, 0.45);
        Run(kv::GuerrillaAttack, "1\r\r\ry\r");
        const std::string& out = Seen();
        if (wraps) {
            ASSERT_NE(out.find(" Un-Successfull Attack!!\r\n                      Their Defenses Were Too Powerful!"),
                      std::string::npos);
            const auto lostGrunts = NumberAfter(out, "You Lost ");
            const auto lostHenchmen = NumberAfter(out, " Grunts, ");
            EXPECT_GT(lostGrunts, 0);
            EXPECT_LT(lostGrunts, 4680);  // below 65515 / 14
            EXPECT_EQ(t.s.currentGang.grunts, 65515 - lostGrunts);
            EXPECT_EQ(t.s.currentGang.henchmen, 20 - lostHenchmen);
            EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
            continue;
        }
        ASSERT_NE(out.find("Attack Result       : Successfull Guerilla Attack!"), std::string::npos);
        const auto killedGrunts = NumberAfter(out, "Enemy Grunts Killed : ");
        const auto damage = NumberAfter(out, "Enemy Headquarters  : ");
        const auto killedGuards = NumberAfter(out, "Enemy BodyGuards    : ");
        const auto lostGrunts = NumberAfter(out, "You Lost            : ");
        // The henchmen line has no label, just 22 spaces, so the search starts at the end of the
        // line for the lost grunts.
        const auto lostHenchmen = NumberAfter(out, std::string(22, ' '), out.find(" Grunts\r\n"));
        // Damage is drawn below 65535/200 x 50, about 16384, so even a tenth of that is far over
        // the cap. The stored headquarters then goes below zero: 50 - 100 = -50.
        EXPECT_EQ(damage, 100) << "capped, and not compared with what stands";
        EXPECT_EQ(killedGuards, 0);
        EXPECT_GE(killedGrunts, 1);
        EXPECT_EQ(Stored(1).grunts, 100 - killedGrunts);
        EXPECT_EQ(Stored(1).headquarters, 50 - damage);
        EXPECT_EQ(Stored(2).grunts, 65515 - lostGrunts);
        EXPECT_EQ(Stored(2).henchmen, 20 - lostHenchmen);
        EXPECT_EQ(t.s.currentGang, Stored(2));
    }
}

}  // namespace

namespace {

using combattest::Battle;
using combattest::ClockWithFraction;
using combattest::Gang;

// The draws the attack will make at the frozen moment `now`: each entry of
// `ranges` is drawn in turn, re-seeding first where `reseed` says so.
std::vector<std::int32_t> Draws(const kv::TimeOfDay& now, const std::vector<std::pair<std::int64_t, bool>>& ranges) {
    kvtest::FakeChannels io;
    io.now = now;
    kv::Random probe;
    std::vector<std::int32_t> out;
    for (const auto& [range, reseed] : ranges) {
        // A re-seed on the frozen clock returns to the start of the stream, so flagged entries
        // share one fraction; an unflagged one takes the next value, which may be a different
        // fraction.
        if (reseed) kv::ReseedFromClock(probe, io);
        out.push_back(kv::RandomBelow(probe, range));
    }
    return out;
}

// The closing pause rubs out 27 places, one more than the 26 characters of its prompt. Each is a
// step back, a space and another step back.
std::string Erased27() {
    std::string erased;
    for (int i = 0; i < 27; ++i) erased += "\b \b";
    return erased;
}

std::string N(std::int32_t v) { return std::to_string(v); }

// A line end with a space before it. Other lines end in a bare CR LF, and the word-for-word tests
// keep the two apart.
const std::string kNl = " \r\n";

TEST_F(Battle, ConventionalVictoryWithArrestsWordForWord) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.grunts = 40;
    rival.bodyGuards = 10;
    rival.henchmen = 20;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.grunts = 100;
    mine.henchmen = 50;
    Field({rival, mine}, 2);
    t.io.now = ClockWithFraction(0.5, 0.9);
    // killed over 100/200 x 40 grunts and 50/200 x 20 henchmen; no law men,
    // so A is drawn over 0; captured over 100/2.5 and 50/3 rounded.
    const auto d = Draws(t.io.now, {{50, true}, {20, true}, {5, true}, {0, true}, {40, true}, {17, true}});
    // An attack succeeds when the force equals the draw, so the limit of 150 itself is allowed.
    ASSERT_LE(d[0], 150);
    Run(kv::ConventionalAttack, "1\r\ry\r");

    const std::string sep = ">-------------------------------<\r\n";
    // A count of zero is followed by its own remark in place of the plain line end, so the
    // expected text has to follow the draw.
    auto captured = [](std::int32_t c) { return N(c) + (c == 0 ? "  (Escaped Incarceration)!\r\n" : kNl); };
    // Enter on a count prints the default after the prompt. The y is echoed, rubbed out and
    // replaced by the whole word.
    const std::string expected =
        kNl + "Who Do you Want To Attack? [1 - 2] 1" + kNl + kNl + "Send How Many Grunts? [100] 100\r\n" + kNl +
        "How Many Henchmen to Send? [50] 50\r\n" + kNl + sep + "      Attack Plan\r\n" + kNl +
        " Grunts Mobilized   : 100\r\n HenchMen Mobilized : 50\r\n Total Forces       : 150\r\n" + kNl + sep + kNl +
        "Dou you want to go through with it? [Y/N] y\b \bYes\r\n" + kNl + "Attack Results!.............\r\n" + kNl +
        kNl + "You managed to breach their defenses!!\r\n" + kNl + "Enemy Grunts Killed     : " + N(d[1]) +
        "\r\nEnemy BodyGuards Killed : " + N(d[2]) + "\r\n" + sep + kNl +
        "Checking Police Band Scanners............Arrests have been made!!\r\n" + kNl +
        "Grunts Captured    : " + captured(d[4]) + "Henchmen Captured  : " + captured(d[5]) + sep +
        "Press <ENTER> To Continue:" + Erased27();
    EXPECT_EQ(Seen(), expected);
    EXPECT_EQ(Stored(1).grunts, 40 - d[1]);
    EXPECT_EQ(Stored(1).bodyGuards, 10 - d[2]);
    EXPECT_EQ(Stored(2).grunts, 100 - d[4]);
    EXPECT_EQ(Stored(2).henchmen, 50 - d[5]);
}

TEST_F(Battle, ConventionalDefeatWithoutArrestsWordForWord) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.grunts = 30000;
    rival.bodyGuards = 30000;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.grunts = 10;
    mine.henchmen = 4;
    mine.lawyers = 700;
    mine.judges = 300;
    Field({rival, mine}, 2);
    // The band must keep the draw below 1500 under the 1000 law men, 700 lawyers and 300 judges
    // together; from two thirds upwards there would be arrests.
    t.io.now = ClockWithFraction(0.5, 0.6);
    // Lost over 10/2 and 4/2; the law men draw over 1.5 x 1000.
    const auto d = Draws(t.io.now, {{60000, true}, {5, true}, {2, true}, {1500, true}});
    ASSERT_GT(d[0], 14);
    ASSERT_LT(d[3], 1000);
    Run(kv::ConventionalAttack, "1\r\ry\r");

    const std::string sep = ">-------------------------------<\r\n";
    const std::string& out = Seen();
    // Just the part after the confirmation is compared, since the victory test already checks the
    // screens leading up to it.
    const std::string tail = kNl + "Attack Results!.............\r\n" + kNl + kNl +
                             "Your Attack Failed!       Losses :\r\nGrunts Lost in the Battle   : " + N(d[1]) +
                             "\r\nHenchMen Lost in the Battle : " + N(d[2]) + "\r\n" + kNl + sep + kNl +
                             "Checking Police Band Scanners............No One Was Arrested!!\r\n" + kNl + sep +
                             "Press <ENTER> To Continue:" + Erased27();
    EXPECT_TRUE(out.ends_with("[Y/N] y\b \bYes\r\n" + tail)) << out;
    EXPECT_EQ(t.s.currentGang.grunts, 10 - d[1]);
    EXPECT_EQ(t.s.currentGang.henchmen, 4 - d[2]);
}

TEST_F(Battle, GuerrillaVictoryWordForWord) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.headquarters = 8;
    rival.grunts = 100;
    rival.bodyGuards = 4;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.grunts = 30;
    mine.henchmen = 20;
    mine.hitMen = 10;
    Field({rival, mine}, 2);
    t.io.now = ClockWithFraction(0.5, 0.9);
    // P = 4 x 4 bodyguards; HQ over 50/200 x 8; grunts over |4 - 30|/100 x 100;
    // guards over 10/100 x 4 (0, so 1); then the losses over 20/100 x 1,
    // 30/100 x killed grunts and 10/100 x 1.
    auto d = Draws(t.io.now, {{60, true}, {2, true}, {26, true}, {0, true}});
    ASSERT_GT(d[0], 16);
    // On a victory, a draw of 0 for damage, grunts or guards still counts as 1. The guards' range
    // is 0 here, so their count is 1 at any moment.
    const std::int32_t damage = d[1] == 0 ? 1 : d[1];
    const std::int32_t killedGrunts = d[2] == 0 ? 1 : d[2];
    const std::int32_t killedGuards = 1;
    // This range depends on the grunts killed, so it needs a second call; that works because the
    // attack re-seeds before this draw. With 15 killed, 30/100 x 15 = 4.5 rounds to the even 4,
    // and the loss is drawn below 4. The henchmen and hit men ranges, 0.2 and 0.1, round to 0,
    // hence the fixed zeros in the text.
    const std::int32_t lostGrunts = Draws(t.io.now, {{kv::RoundHalfEven(30 / 100.0 * killedGrunts), true}})[0];
    Run(kv::GuerrillaAttack, "1\r\r\ry\r");

    const std::string sep = std::string(32, '-') + "\r\n";
    const std::string pad(22, ' ');
    const std::string expected =
        kNl + "Attack Which Gang? [1 - 2] 1" + kNl + "Send How Many Grunts? [30] 30\r\n" + kNl +
        "Send How Many Henchmen? [20] 20\r\n" + kNl + "Send How Many Hit-Men? [10] 10\r\n" + kNl + sep +
        "        Guerilla Attack\r\n" + kNl +
        "Grunts Mobilized    : 30\r\nHenchmen Mobilized  : 20\r\nHit Men Mobilized   : 10\r\n"
        "Total Mobilization  : 60\r\n" +
        kNl + sep + kNl + "Mobilize this Attack? [Y/N] y\b \bYes\r\n" + sep + kNl + "        Attack Results\r\n" + kNl +
        kNl + "Attack Result       : Successfull Guerilla Attack!\r\n" + "Enemy Grunts Killed : " + N(killedGrunts) +
        "\r\nEnemy Headquarters  : " + N(damage) + " % Destroyed!\r\nEnemy BodyGuards    : " + N(killedGuards) +
        " Killed\r\nYou Lost            : " + N(lostGrunts) + " Grunts\r\n" + pad + "0 Henchmen\r\n" + pad +
        "0 HitMen\r\n" + sep + "Press <ENTER> To Continue:" + Erased27();
    EXPECT_EQ(Seen(), expected);
    EXPECT_EQ(Stored(1).headquarters, 8 - damage);
    EXPECT_EQ(Stored(1).grunts, 100 - killedGrunts);
    EXPECT_EQ(Stored(1).bodyGuards, 3);
    EXPECT_EQ(Stored(2).grunts, 30 - lostGrunts);
    EXPECT_EQ(t.s.currentGang, Stored(2));
}

// The defence is 100/2 x 1000 = 50000 against a strike below 60, so defeat is certain at any
// moment of the clock. Just the player's gang in memory loses men; the file must stay as it was.
TEST_F(Battle, GuerrillaDefeatWordForWord) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.headquarters = 100;
    rival.bodyGuards = 1000;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.grunts = 30;
    mine.henchmen = 20;
    mine.hitMen = 10;
    Field({rival, mine}, 2);
    const std::string before = kvtest::ReadFileBytes("KORVASH.DAT");
    t.io.now = ClockWithFraction(0.5, 0.9);
    // Losses over 30/14, 20/10 and 10/12 rounded; only the first re-seeds.
    const auto d = Draws(t.io.now, {{2, true}, {2, false}, {1, false}});
    Run(kv::GuerrillaAttack, "1\r\r\ry\r");

    const std::string sep = std::string(32, '-') + "\r\n";
    const std::string tail = "        Attack Results\r\n" + kNl + kNl +
                             "Attack Result       : Un-Successfull Attack!!\r\n"
                             "                      Their Defenses Were Too Powerful!\r\n" +
                             kNl + "You Lost " + N(d[0]) + " Grunts, " + N(d[1]) + " Henchmen, and " + N(d[2]) +
                             " Hitmen in the Fight!\r\n" + kNl + sep + "Press <ENTER> To Continue:" + Erased27();
    EXPECT_TRUE(Seen().ends_with(tail)) << Seen();
    EXPECT_EQ(t.s.currentGang.grunts, 30 - d[0]);
    EXPECT_EQ(t.s.currentGang.henchmen, 20 - d[1]);
    EXPECT_EQ(t.s.currentGang.hitMen, 10 - d[2]);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
}

// The colours sent again where the texts name them: the number of gangs in
// the target prompt and the first words of the defeat's loss line.
TEST_F(Battle, GuerrillaDefeatColoursWithAnsi) {
    kv::GangRecord rival = Gang("Blue Cats");
    rival.headquarters = 100;
    rival.bodyGuards = 1000;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.grunts = 30;
    mine.henchmen = 20;
    mine.hitMen = 10;
    Field({rival, mine}, 2);
    t.s.ansiEnabled = true;
    t.io.now = ClockWithFraction(0.5, 0.9);
    // The same ranges as in the plain defeat, because switching colours on uses no draws.
    const auto d = Draws(t.io.now, {{2, true}, {2, false}, {1, false}});
    Run(kv::GuerrillaAttack, "1\r\r\ry\r");
    using combattest::Ansi;
    // The colour for the number of gangs is sent twice in a row, and the comparison is exact, so
    // dropping the repeat would fail here.
    EXPECT_TRUE(Seen().starts_with(kNl + Ansi(0, 37) + "Attack Which Gang? " + Ansi(1, 34) + "[" + Ansi(1, 33) +
                                   "1 - " + Ansi(1, 36) + Ansi(1, 36) + "2" + Ansi(1, 34) + "] " + Ansi(1, 36) + "1"))
        << Seen();
    // Each loss is printed in the bright colour and the words between return to the normal one,
    // which is also sent on both sides of the blank line.
    EXPECT_NE(Seen().find(Ansi(0, 37) + kNl + Ansi(0, 37) + "You Lost " + Ansi(1, 36) + N(d[0]) + Ansi(0, 37) +
                          " Grunts, " + Ansi(1, 36) + N(d[1]) + Ansi(0, 37) + " Henchmen, and " + Ansi(1, 36) +
                          N(d[2]) + Ansi(0, 37) + " Hitmen in the Fight!\r\n"),
              std::string::npos)
        << Seen();
}

}  // namespace
