/*
 * Plays the covert operations menu with scripted keys and compares what the caller sees with the
 * gang in the session and the bytes left in KORVASH.DAT and MAIL.KOR. The fixture puts a rival in
 * slot 1 and the caller's gang in slot 2, then feeds the keys to the menu. A fixed clock settles
 * whether an operation succeeds, so the same keys can be tested both ways. Amounts drawn by the
 * game are read back from the screen and checked against what the records lost or gained. The last
 * test uses a channel that removes the rival just before the final key.
 */
#include "door/combat/combat.h"
#include "door/mail/mail.h"
#include "tests/combat/combat_fixture.h"

namespace {

using combattest::Battle;
using combattest::ClockWithFraction;
using combattest::Gang;
using combattest::NumberAfter;

// Cuts MAIL.KOR into records of kMailRecordSize bytes and decodes them in file order. A missing
// file gives an empty list, so a test that expects mail has to check the size before it indexes.
std::vector<kv::MailRecord> StoredMail() {
    std::vector<kv::MailRecord> out;
    if (!kvtest::FileExists("MAIL.KOR")) return out;
    const std::string bytes = kvtest::ReadFileBytes("MAIL.KOR");
    // A torn record fails the test here without stopping it; the loop condition then leaves the
    // incomplete tail unread.
    EXPECT_EQ(bytes.size() % kv::kMailRecordSize, 0u);
    for (std::size_t at = 0; at + kv::kMailRecordSize <= bytes.size(); at += kv::kMailRecordSize) {
        kv::MailBytes b{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), b.size(), b.begin());
        out.push_back(kv::DecodeMail(b));
    }
    return out;
}

class Covert : public Battle {
protected:
    // Tests may change these two before Play, which writes them out as they stand at that moment.
    // Later checks use them again as the picture of an untouched file.
    kv::GangRecord rival = Gang("Wolf");
    kv::GangRecord mine = Gang("Red Dogs");
    void SetUp() override {
        rival.score = 1234;
        rival.grunts = 100;
        rival.henchmen = 40;
        rival.hitMen = 4;
        rival.bodyGuards = 5;
        // Four different counts, so the spying report's total of 1 + 2 + 3 + 4 = 10 comes out
        // wrong if one of them is left out or counted twice.
        rival.casinos = 1;
        rival.racketeering = 2;
        rival.drugCartels = 3;
        rival.territory = 4;
        mine.spies = 1;
        mine.cash = 500;
        mine.grunts = 10;
    }
    // Writes the gang file anew and then runs the menu, the first key choosing the menu entry and
    // the rest answering its prompts. The rival is written first, so the keys name it as gang 1
    // and the caller's own gang as 2.
    void Play(const std::string& keys) {
        Field({rival, mine}, 2);
        Run(kv::CovertMenu, keys);
    }
    // Rewinds the input and empties the output for another run in the same test. The session's
    // gang and the files stay as the previous run left them, so a loop has to reset those itself.
    void Again() {
        t.io.remoteOut.clear();
        t.io.remotePos = 0;
    }
};

TEST_F(Covert, MenuAndItsExits) {
    // Pairs of key and expected echo: Enter leaves no echo, and a lower-case x comes back as a
    // capital.
    const std::pair<std::string, std::string> keys[] = {{"\r", ""}, {"0", "0"}, {"5", "5"}, {"x", "X"}};
    for (const auto& [key, echo] : keys) {
        Again();
        Run(kv::CovertMenu, key);
        EXPECT_NE(Seen().find(
                      " \r\n \r\n-*-*-*-*-*-*-*-*-*---*-*-*-*-*-*-*-*-*-\r\n         Covert Operations Menu\r\n"
                      " \r\n<<1>>  Hire Spies  ($50/Spy)\r\n<<2>>  Spy On A Rival\r\n<<3>>  Bribe Rival Grunts\r\n"
                      "<<4>>  Send Informant To Police\r\n \r\n-*-*-*-*-*-*-*-*-*---*-*-*-*-*-*-*-*-*-\r\n \r\n"
                      "[Covert Menu] {1-4,<ENTER>} "),
                  std::string::npos);
        // The output has to stop right after the prompt and its echo, which shows that the menu
        // returned without starting an operation.
        EXPECT_TRUE(Seen().ends_with("} " + echo)) << "nothing runs after " << key;
    }
    // A session of its own rather than the fixture's: here the menu is expected to show a rule of
    // bytes above 0x7F where the loop looked for the -*- line.
    kvtest::TestSession ansi;
    ansi.io.remoteIn = "\r";
    kv::CovertMenu(ansi.s);
    EXPECT_NE(ansi.Seen().find("\xC4\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xC4"
                               "\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xD2\xD0\xC4\r\n"),
              std::string::npos);
}

// 40 dollars a spy, whatever the menu says.
TEST_F(Covert, HiringSpies) {
    // The offer is cash / 40 rounded to the nearest whole number, halves away from zero. 1010 / 40
    // = 25.25 offers 25 and leaves 10, while 1020 / 40 = 25.5 offers 26, which costs 1040 and
    // takes the cash to -20. With -100 the result is -2.5, so -3 is offered and the purchase is
    // refused.
    struct Case {
        std::int32_t cash;
        // Enter ends an answer shorter than the offered number, as in 5 against 25. The
        // two-character answers 26 and -1 are complete without it.
        std::string keys;
        std::int32_t spiesBought;
        std::int32_t cashAfter;
        const char* shown;
    } cases[] = {
        {1000, "\r", 25, 0, "Buy How Many Spies? [25] 25\r\n"},
        {1020, "\r", 26, -20, "[26] 26\r\n"},
        {1010, "\r", 25, 10, "[25] 25\r\n"},
        {1000, "5\r", 5, 800, "[25] 5 \r\n"},
        {1000, "26", 0, 1000, "You Can't Buy That Many!!"},
        {1000, "-1", 0, 1000, "You Can't Buy Less Than No Spies!!"},
        {-100, "\r", 0, -100, "Buy How Many Spies? [-3]  \r\nYou Can't Buy That Many!!\r\n \r\n"},
    };
    for (const auto& c : cases) {
        Again();
        // Starts again from the same gang in every case, since a purchase changes the session's
        // gang and Again does not undo that.
        t.s.currentGang = mine;
        t.s.currentGang.cash = c.cash;
        Run(kv::CovertMenu, "1" + c.keys);
        EXPECT_NE(Seen().find(c.shown), std::string::npos) << c.cash << " " << c.keys;
        // SetUp gave the gang 1 spy, so the purchase is counted on top of that one.
        EXPECT_EQ(t.s.currentGang.spies, 1 + c.spiesBought) << c.cash << " " << c.keys;
        EXPECT_EQ(t.s.currentGang.cash, c.cashAfter) << c.cash << " " << c.keys;
    }
}

TEST_F(Covert, RefusalsChangeNothing) {
    struct Case {
        // Menu entry first, then the answers: 31\r600 is entry 3, gang 1 and a bribe of 600, which
        // is refused because only 500 is in cash.
        std::string keys;
        const char* message;  // "" for none
        bool noSpies = false;
    } cases[] = {
        {"2", "You don't have any spies!!", true},
        {"3", "You Don't Have Any Spies!!", true},
        {"4", "You Don't have any Spies!!", true},
        {"29\r", "There Aren't that many Gangs!!"},
        {"20\r", ""},
        {"2x\r", ""},
        {"33\r", "There aren't that many gangs!!"},
        {"32\r", "Why would you Bribe your own Gang?!"},
        {"3-1\r", ""},
        {"31\r-5\r", "A Bribe Can't Be Less Than Nothing!!"},
        {"31\r600", "You Don't Have That Much Cash!!"},
        {"43\r", ""},
        {"40\r", ""},
        {"4x\r", ""},
        {"42\r", "Why would you inform on yourself!?!!?"},
    };
    for (const auto& c : cases) {
        // A new game directory for each case, so a gang or mail file from an earlier one cannot
        // influence the checks below.
        kvtest::ScopedGameDir fresh;
        Again();
        // Has to come before Play, which copies mine into the gang file. The refusals for lack of
        // spies need 0, the others need the 1 spy to get past that test.
        mine.spies = c.noSpies ? 0 : 1;
        Play(c.keys);
        // Built from the fixture's own copies, not read from the disk, so it shows what the file
        // should hold even though the menu has already run.
        const std::string before = kvtest::GangFileBytes({rival, mine});
        if (*c.message) {
            EXPECT_NE(Seen().find(std::string(c.message) + "\r\n \r\n"), std::string::npos) << c.keys;
        }
        // The operations announce themselves with this word, so its absence shows that the refusal
        // came before anything was sent.
        EXPECT_EQ(Seen().find("Sending"), std::string::npos) << c.keys;
        EXPECT_EQ(t.s.currentGang, Stored(2)) << c.keys;
        EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before) << c.keys;
        EXPECT_FALSE(kvtest::FileExists("MAIL.KOR")) << c.keys;
    }
}

TEST_F(Covert, SuccessfulSpyingShowsTheRivalAndUsesTheSpy) {
    t.io.now = ClockWithFraction(0.5, 0.9);
    Play("21\r\r");
    const std::string& out = Seen();
    EXPECT_NE(out.find("Sending out your Spy.........SUCCESS!!\r\n \r\n" + std::string(40, '-') +
                       "\r\n           Covert Spying Results\r\n \r\n"
                       "Wolf 's -  Score      : 1234\r\n \r\n"
                       "           Grunts     : 100\r\n"
                       "           Henchmen   : 40\r\n"
                       "           Hitmen     : 4\r\n"
                       "           BodyGuards : 5\r\n"
                       "           Operations : 10 (Total)\r\n \r\n"),
              std::string::npos)
        << "the stat lines are indented by the 4 letters of the name";
    // The spent spy shows in the session's gang only: the file compared on the next line still
    // holds mine with its 1 spy.
    EXPECT_EQ(t.s.currentGang.spies, 0);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), kvtest::GangFileBytes({rival, mine}));
    EXPECT_FALSE(kvtest::FileExists("MAIL.KOR"));
}

TEST_F(Covert, CaughtSpyIsReportedToTheVictimAndKept) {
    // The keys are those of the successful mission without its last Enter; the clock is what turns
    // the result into a capture.
    t.io.now = ClockWithFraction(0.05, 0.35);
    Play("21\r");
    EXPECT_NE(Seen().find(
                  "Your Spy was caught and drawn and quartered..\r\nby 4 BMWs....Wolf has been notified....\r\n"),
              std::string::npos);
    // The text has the spy killed, yet the count stays at 1. Only the successful mission above
    // uses the spy up.
    EXPECT_EQ(t.s.currentGang.spies, 1);
    const auto mail = StoredMail();
    // Has to stop the test on failure, because mail[0] is read below and an empty list has no such
    // element.
    ASSERT_EQ(mail.size(), 1u);
    const kv::MailRecord expected{"Wolf",
                                  "VELDRAN Software via Korvash mailer v1.2",
                                  "Failed Covert Operations",
                                  {"        Reporting Failed Spying Attempt", "The Attempt Was Made By - Red Dogs",
                                   "His Spy Was Executed At Your Hands.",
                                   "                      -=* VELDRAN Software *=-"}};
    EXPECT_EQ(mail[0], expected);
}

TEST_F(Covert, AcceptedBribeMovesExactlyTheGruntsReported) {
    t.io.now = ClockWithFraction(0.7, 0.95);
    Play("31\r\r");  // all 500 in cash: nothing kept back, so the offer is taken
    const std::string& out = Seen();
    ASSERT_NE(out.find("Sending out your bribe offer......They Have Accepted Your Offer!!!\r\n"
                       "You bribed and recieved : \r\n"),
              std::string::npos);
    // The number of grunts is drawn, so it is taken from the screen. If 7 were reported, the rival
    // would have to hold 100 - 7 = 93 and the caller 10 + 7 = 17.
    const auto gained = NumberAfter(out, "You bribed and recieved : \r\n");
    EXPECT_GT(gained, 0);
    EXPECT_EQ(Stored(1).grunts, 100 - gained);
    EXPECT_EQ(t.s.currentGang.grunts, 10 + gained);
    EXPECT_EQ(t.s.currentGang.spies, 0);
    EXPECT_EQ(t.s.currentGang.cash, 0);
    EXPECT_FALSE(kvtest::FileExists("MAIL.KOR"));
}

TEST_F(Covert, RefusedBribeCostsTheMoneyAndIsReported) {
    t.io.now = ClockWithFraction(0.1, 0.5);
    Play("31\r200");
    EXPECT_NE(Seen().find("Your Spy Has Been Killed!\r\nThey refused your offer, and took your money!!\r\n"),
              std::string::npos);
    // The 200 offered is lost although no grunts come over: 500 - 200 = 300.
    EXPECT_EQ(t.s.currentGang.cash, 300);
    EXPECT_EQ(t.s.currentGang.spies, 1);
    EXPECT_EQ(Stored(1).grunts, 100);
    const auto mail = StoredMail();
    ASSERT_EQ(mail.size(), 1u);
    const kv::MailRecord expected{"Wolf",
                                  "VELDRAN Software via Korvash mailer v1.2",
                                  "Failed Covert Operations",
                                  {"         Reporting on Failed Covert Operations : ",
                                   "Red Dogs attempted to Bribe your Grunts",
                                   "Into his army. His Spy was murdered by your Men.",
                                   "                             -=* VELDRAN Software *=-"}};
    EXPECT_EQ(mail[0], expected);
}

TEST_F(Covert, InformantRaidTakesWhatItReports) {
    t.io.now = ClockWithFraction(0.6, 0.9);
    Play("41\r");
    const std::string& out = Seen();
    ASSERT_NE(out.find("Sending Informant..........SUCCESS!\r\n \r\nThe Police Follow the information and\r\n"
                       "make a bust on Wolf\r\n \r\n"),
              std::string::npos);
    const auto grunts = NumberAfter(out, "They Grabbed ");
    // The anchor runs across the line break, because the henchmen's number follows the word "and"
    // on the second line of the report.
    const auto henchmen = NumberAfter(out, " Grunts,\r\nand ");
    EXPECT_GT(grunts, 0);
    EXPECT_LT(grunts, 13);  // below an eighth of 100, rounded
    EXPECT_EQ(Stored(1).grunts, 100 - grunts);
    EXPECT_EQ(Stored(1).henchmen, 40 - henchmen);
    EXPECT_EQ(t.s.currentGang.spies, 1) << "the informant uses up no spy";
}

TEST_F(Covert, InformantRaidColoursWithAnsi) {
    t.io.now = ClockWithFraction(0.6, 0.9);
    t.s.ansiEnabled = true;
    Play("41\r");
    using combattest::Ansi;
    const std::string& out = Seen();
    const auto at = out.find("They Grabbed ");
    ASSERT_NE(at, std::string::npos);
    // With colours on, an escape sequence stands between the words and the number, so the anchor
    // has to include it for the number to come directly after.
    const auto grunts = NumberAfter(out, "They Grabbed " + Ansi(1, 36));
    const auto henchmen = NumberAfter(out, "and " + Ansi(1, 36));
    EXPECT_NE(out.find(Ansi(0, 37) + "They Grabbed " + Ansi(1, 36) + std::to_string(grunts) + Ansi(0, 37) +
                       " Grunts,\r\n" + Ansi(0, 37) + "and " + Ansi(1, 36) + std::to_string(henchmen) + Ansi(0, 37) +
                       " Henchmen!!\r\n"),
              std::string::npos)
        << out;
}

TEST_F(Covert, InformantNotBelievedChangesNothing) {
    t.io.now = ClockWithFraction(0.1, 0.45);
    Play("41\r");
    EXPECT_NE(Seen().find("The Police Decide you are a drugged\r\nup liar out for a few laughs.......\r\n"
                          "And don't do anything about the \r\nInformant's Information!\r\n \r\n"),
              std::string::npos);
    // A disbelieved informant must leave both records as Play wrote them, hence the comparison of
    // the whole file instead of single counts.
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), kvtest::GangFileBytes({rival, mine}));
}

}  // namespace

namespace {

// Another node purges the rival while the caller types the bribe.
class RivalPurgedAtLastKey : public kvtest::FakeChannels {
public:
    std::uint8_t ReadRemote() override {
        // True when exactly one key is left. For 31\r\r that is the second Enter, so the menu has
        // already accepted gang 1 as the target when the rival disappears.
        if (remotePos + 1 == remoteIn.size()) {
            auto gangs = kvtest::ReadGangFile();
            gangs.erase(gangs.begin());
            // The remaining gang moves up from slot 2 to slot 1 and is renumbered to match. The
            // slot the caller chose now holds the caller's own gang, which the bribe must not
            // touch.
            gangs[0].gangNumber = 1;
            kvtest::WriteGangFile(gangs);
        }
        return FakeChannels::ReadRemote();
    }
};

TEST(CovertRace, AcceptedBribeOnAGangThatLeftMeanwhileGivesNothing) {
    kvtest::ScopedGameDir dir;
    kv::GangRecord rival = Gang("Wolf");
    rival.grunts = 100;
    kv::GangRecord mine = Gang("Red Dogs");
    mine.spies = 1;
    mine.cash = 500;
    mine.grunts = 10;
    kvtest::WriteGangFile({rival, mine});
    RivalPurgedAtLastKey io;
    kv::Session s(io);
    s.localMode = false;
    s.config = kvtest::DefaultConfig();
    // Read back from the file instead of copied from mine, so the session starts with the record
    // as it was stored.
    s.currentGang = kvtest::ReadGangFile()[1];
    io.now = ClockWithFraction(0.7, 0.95);  // the offer is taken
    io.remoteIn = "31\r\r";
    kv::CovertMenu(s);
    // The acceptance is shown before the refused write is noticed, so both texts appear. The
    // checks below then make sure that no grunts were gained and neither the spy nor the cash was
    // spent.
    ASSERT_NE(io.remoteOut.find("They Have Accepted Your Offer!!!"), std::string::npos);
    EXPECT_NE(io.remoteOut.find("That Gang is no longer in the game - nothing was changed."), std::string::npos);
    EXPECT_EQ(s.currentGang.grunts, 10);
    EXPECT_EQ(s.currentGang.spies, 1);
    EXPECT_EQ(s.currentGang.cash, 500);
}

}  // namespace
