/*
 * Feeds typed keys to kv::TransferMenu and checks what a gift, a refusal or a bare menu does to
 * the gangs and the screen. The Transfer fixture writes a new gang file for each test and keeps
 * copies of it from before the run. Keys go in through Type before the menu is called, because the
 * call runs the whole dialogue. Afterwards the tests re-read the file, look at x.g and compare the
 * text shown. A gift must change the file and x.g alike, and a refusal must change neither.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/economy/economy.h"
#include "tests/economy/shop_fixture.h"

namespace {

using econtest::Shop;

// Three gangs on file; the caller plays gang 1 and gives to gang 2.
struct Transfer : Shop {
    // The order matters: the file is written first, then g and both snapshots are read back from
    // it, so they hold what the file gives rather than what was built in memory. The six holdings
    // all differ, so swapping two of them would show in the numbers.
    Transfer() {
        std::vector<kv::GangRecord> gangs;
        for (const char* name : {"Givers", "Takers", "Others"}) gangs.push_back(kvtest::NewGang(name, name));
        // Index 0 is gang 1 to the player, so the number typed at the gang question is one above
        // the index used here.
        gangs[0].cash = 1000;
        gangs[0].food = 50;
        gangs[0].spies = 7;
        gangs[0].grunts = 20;
        gangs[0].henchmen = 14;
        gangs[0].hitMen = 13;
        kvtest::WriteGangFile(gangs);
        g = kvtest::ReadGangFile()[0];
        fileBefore = kvtest::ReadFileBytes("KORVASH.DAT");
        takerBefore = kvtest::ReadGangFile()[1];
    }
    // Reads the file again on each call, so a check made after the menu sees what was saved.
    kv::GangRecord Giver() const { return kvtest::ReadGangFile()[0]; }
    kv::GangRecord Taker() const { return kvtest::ReadGangFile()[1]; }
    // Compares the whole file, so a stray write to the third gang would be noticed too.
    bool FileUnchanged() const { return kvtest::ReadFileBytes("KORVASH.DAT") == fileBefore; }
    std::string fileBefore;
    kv::GangRecord takerBefore;
};

TEST(TransferMenu, MoneyOf500IsWrittenToBothGangs) {
    Transfer x;
    // The first 2 picks money and is a single key without Enter, 2 and Enter name the gang, and
    // 500 and Enter give the amount: 1000 - 500 leaves 500.
    x.Type("22\r500\r");
    kv::TransferMenu(x.t.s);
    EXPECT_EQ(x.Taker().cash, x.takerBefore.cash + 500);
    EXPECT_EQ(x.Giver().cash, 500);
    EXPECT_EQ(x.g.cash, 500);
    EXPECT_TRUE(
        x.Saw("How Much Money To Send? [1000] 500 \r\n \r\nEngaging in Hidden Deposits.......DONE!\r\n"
              "Takers Recieved Your Generous Gift\r\n \r\n"));
}

TEST(TransferMenu, MenuLayout) {
    Transfer x;
    x.Type("Q");
    kv::TransferMenu(x.t.s);
    const std::string rule(36, '-');
    EXPECT_EQ(x.Seen(), " \r\n \r\n" + rule +
                            "\r\n{1}  Transfer Grunts/HenchMen/HitMen\r\n{2}  Transfer Money\r\n{3}  Transfer Food\r\n"
                            "{4}  Transfer Spys\r\n" +
                            rule + "\r\n \r\n[Transfer Menu](1-4,Q) - Q \r\n");
}

TEST(TransferMenu, EnterAtEveryMenQuestionGivesAllMen) {
    Transfer x;
    // After kind 1 and gang 2, each bare Enter accepts the number offered in braces, here 20, 14
    // and 13, and the screen shows it as if it had been typed.
    x.Type("12\r\r\r\r");
    kv::TransferMenu(x.t.s);
    const kv::GangRecord taker = x.Taker();
    EXPECT_EQ(taker.grunts, x.takerBefore.grunts + 20);
    EXPECT_EQ(taker.henchmen, x.takerBefore.henchmen + 14);
    EXPECT_EQ(taker.hitMen, x.takerBefore.hitMen + 13);
    const kv::GangRecord giver = x.Giver();
    EXPECT_EQ(giver.grunts, 0);
    EXPECT_EQ(giver.henchmen, 0);
    EXPECT_EQ(giver.hitMen, 0);
    EXPECT_TRUE(
        x.Saw("Transferring Men With Takers.....\r\n \r\nSend How Many Grunts? {20} 20\r\n"
              "How Many Henchmen to Transfer {14} 14\r\nHow Many Hitmen to Transfer? {13} 13\r\n \r\n"
              "Transferring Your Order To Takers...DONE!!\r\n"));
}

TEST(TransferMenu, FoodAndSpiesReachTheTarget) {
    {
        Transfer x;
        x.Type("32\r30\r");
        kv::TransferMenu(x.t.s);
        EXPECT_EQ(x.Taker().food, x.takerBefore.food + 30);
        EXPECT_EQ(x.Giver().food, 20);
        EXPECT_TRUE(x.Saw("Takers Graciously Accepts your Food\r\n"));
    }
    {
        Transfer x;  // 7 spies: one character at the question
        // With 7 spies on hand the question ends after one character, so the 5 is the whole answer
        // and the 6 does not turn it into 56: 7 - 5 leaves 2.
        x.Type("42\r56");
        kv::TransferMenu(x.t.s);
        EXPECT_EQ(x.Taker().spies, x.takerBefore.spies + 5);
        EXPECT_EQ(x.Giver().spies, 2);
        EXPECT_TRUE(x.Saw("GIVE How Many Spies? {7} 5 \r\n \r\nTakers Graciously Accepts Your Spies...\r\n"));
    }
}

TEST(TransferMenu, RefusedTargetsReadAndWriteNothing) {
    struct Case {
        const char* what;
        const char* keys;
        const char* message;
    } const cases[] = {
        {"not a number", "2abcQ", ""},
        {"zero", "20\rQ", ""},
        {"below 1", "2-1\rQ", ""},
        {"above the highest gang", "24\rQ", "There aren't that many Gangs Playing."},
        {"the giver's own number", "21\rQ", "You can't transfer to your own Gang!"},
        {"no such kind of transfer", "X2\r", ""},
    };
    for (const Case& c : cases) {
        Transfer x;
        // Copied before the run, since the menu works on x.g itself.
        const kv::GangRecord giver = x.g;
        x.Type(c.keys);
        kv::TransferMenu(x.t.s);
        EXPECT_TRUE(x.FileUnchanged()) << c.what;
        EXPECT_EQ(x.g, giver) << c.what;
        EXPECT_TRUE(x.Saw(c.message)) << c.what;
        // The run must have used up its keys exactly; a refusal that returned early would leave
        // some unread.
        EXPECT_EQ(x.t.io.remotePos, x.t.io.remoteIn.size()) << c.what;
    }
}

// Men are asked for in three steps, so a refusal at a later step must undo the earlier ones: in
// "12\r5\r-1Q" five grunts are already given when -1 henchmen is refused, and the giver must still
// end with 20. Amounts with as many characters as the holding has digits, such as 99 against 20,
// carry no Enter, while shorter ones such as -5 against 1000 do.
TEST(TransferMenu, RefusedAmountsGiveBackWhatWasTakenAndWriteNothing) {
    struct Case {
        const char* what;
        const char* keys;
        const char* message;
    } const cases[] = {
        {"negative grunts", "12\r-1Q", "Now, That would be cheating!!"},
        {"negative henchmen after grunts", "12\r5\r-1Q", "Now that would be Cheating!!"},
        {"negative hit men after grunts and henchmen", "12\r5\r2\r-1Q", "Now that would be Cheating!!"},
        {"more grunts than held", "12\r99Q", "You can't give more than you have!"},
        {"more hit men than held", "12\r\r\r99Q", "You can't give more than you have!"},
        {"more money than held", "22\r2000Q", "You can't give more than you have!"},
        {"negative money", "22\r-5\rQ", "Now that would be Cheating!!"},
        {"more food than held", "32\r60Q", "You can't give more than you have!"},
        {"more spies than held", "42\r9Q", "You can't give more than you have!"},
    };
    for (const Case& c : cases) {
        Transfer x;
        const kv::GangRecord giver = x.g;
        x.Type(c.keys);
        kv::TransferMenu(x.t.s);
        EXPECT_TRUE(x.FileUnchanged()) << c.what;
        EXPECT_EQ(x.g, giver) << c.what;
        EXPECT_TRUE(x.Saw(c.message)) << c.what << "\n" << x.Seen();
    }
}

TEST(TransferMenu, AllOfANegativeHoldingIsRefused) {
    Transfer x;
    // Only x.g goes negative; the file still says 20. Enter then offers all of -5, which passes a
    // "not more than you have" test and has to be caught by the sign.
    x.g.grunts = -5;
    const kv::GangRecord giver = x.g;
    x.Type("12\r\rQ");
    kv::TransferMenu(x.t.s);
    EXPECT_TRUE(x.FileUnchanged());
    EXPECT_EQ(x.g, giver);
    EXPECT_TRUE(x.Saw("Now, That would be cheating!!"));
}

}  // namespace

namespace {

using econtest::Esc;

TEST(TransferMenu, ColoursOfAMoneyTransfer) {
    Transfer x;
    x.t.s.ansiEnabled = true;
    x.Type("22\r500\r");
    kv::TransferMenu(x.t.s);
    const std::string& out = x.Seen();
    const std::string prompt = Esc(1, 34) + "[" + Esc(1, 36) + "Transfer Menu" + Esc(1, 34) + "](" + Esc(1, 31) +
                               "1-4" + Esc(1, 34) + "," + Esc(1, 31) + "Q" + Esc(1, 34) + ") - " + Esc(1, 36) + "2";
    const std::string expected = prompt + " \r\n \r\n" + Esc(0, 37) + "Which Gang Number to Transfer With ? " +
                                 Esc(1, 36) + "2 \r\n" + Esc(0, 37) + "How Much Money To Send? " + Esc(1, 34) + "[" +
                                 Esc(1, 36) + "1000" + Esc(1, 34) + "] " + Esc(1, 33) + "500 \r\n \r\n" + Esc(0, 37) +
                                 "Engaging in Hidden Deposits.......DONE!\r\n" + Esc(1, 32) + "Takers" + Esc(1, 36) +
                                 " Recieved Your Generous Gift\r\n \r\n";
    // Without this guard a short output would make the subtraction below wrap round, and substr
    // would throw instead of failing the test plainly.
    ASSERT_GE(out.size(), expected.size());
    // Only the tail is compared, from the prompt onwards; the menu lines above it are left to
    // MenuLayout.
    EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
    EXPECT_EQ(x.Taker().cash, x.takerBefore.cash + 500);
}

}  // namespace
