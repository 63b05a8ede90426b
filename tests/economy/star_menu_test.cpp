/*
 * Checks the special menu, the lottery ticket and the disbanding of a gang, which rewrites the
 * gang file. The menu tests work on the session's gang record alone, while the disband tests write
 * a KORVASH.DAT first and compare it byte for byte afterwards. In that file slot 0 is no gang, so
 * gang number n normally sits in slot n. CompactGangFile drops the records with a given number and
 * lowers the higher numbers by one; DisbandGang puts the question to the caller before the same
 * removal and then ends the program with an exception.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/data/gang_file.h"
#include "door/economy/economy.h"
#include "tests/economy/shop_fixture.h"

namespace {

using econtest::Esc;
using econtest::Shop;

// Exactly 100 is enough and leaves 0, while 99 is refused only after the caller has said yes. A
// gang that holds a ticket is never asked, so that case needs no keys. The typed letter is erased
// with a backspace and replaced by the full word.
TEST(Lottery, TicketBoughtRefusedOrAlreadyHeld) {
    struct Case {
        const char* what;
        std::int32_t cash;
        std::int16_t ticket;
        const char* keys;
        std::int32_t cashAfter;
        std::int16_t ticketAfter;
        const char* message;
    } const cases[] = {
        {"exactly 100", 100, 0, "y", 0, 1,
         "Lottery Tickets Cost $100 Each!\r\nDo You Want A Lottery Ticket? [Y/N] y\b \bYes\r\nWe Hope you Hit the "
         "Lucky One!\r\n"},
        {"99 is not enough", 99, 0, "Y", 99, 0, "You DON'T HAVE enough Money!"},
        {"declined", 500, 0, "n", 500, 0, "Thanks Anyway!"},
        {"one ticket at a time", 500, 1, "", 500, 1, " \r\nYou Already Have a Lottery Ticket!!\r\n"},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.g.cash = c.cash;
        shop.g.lotteryTicket = c.ticket;
        shop.Type(c.keys);
        kv::BuyLotteryTicket(shop.t.s);
        EXPECT_TRUE(shop.Saw(c.message)) << c.what << "\n" << shop.Seen();
        EXPECT_EQ(shop.g.cash, c.cashAfter) << c.what;
        EXPECT_EQ(shop.g.lotteryTicket, c.ticketAfter) << c.what;
    }
}

TEST(SpecialMenu, DrawnOnceRedrawnOnQuestionMarkOtherKeysIgnored) {
    Shop shop(true);
    shop.t.s.config.bankName = "First Crooked Bank";
    shop.t.s.config.foodVendorName = "Sal's";
    // 9, 0 and Enter name no entry and only bring the prompt back. ? draws the menu again and q
    // leaves.
    shop.Type("90\r?q");
    kv::SpecialMenu(shop.t.s);
    // One clear for the first drawing and one for the ?; the ignored keys must not cause more.
    EXPECT_EQ(shop.t.io.consoleClears, 2);
    const std::string prompt = Esc(1, 34) + "[" + Esc(0, 37) + "Special Menu" + Esc(1, 34) + "](" + Esc(1, 31) + "1-7" +
                               Esc(1, 34) + "," + Esc(1, 31) + "Q?" + Esc(1, 34) + ") - " + Esc(1, 36);
    EXPECT_TRUE(shop.Saw(prompt + "9 \r\n" + prompt + "0 \r\n" + prompt + " \r\n" + prompt + "?\f"));
    EXPECT_TRUE(shop.Saw(Esc(0, 37) + "    KORVASH Special Menu\r\n" + Esc(1, 36) + "\xC4" + std::string(28, '\xCD') +
                         "\xC4\r\n" + Esc(1, 31) + "(" + Esc(1, 33) + "1" + Esc(1, 31) + ")" + Esc(0, 37) +
                         "  DisBand Your Gang\r\n"));
    EXPECT_TRUE(shop.Saw(Esc(0, 37) + "  Visit " + Esc(1, 37) + "First Crooked Bank\r\n"));
    EXPECT_TRUE(shop.Saw(Esc(0, 37) + "  Visit " + Esc(1, 33) + "Sal's" + Esc(0, 37) + " Food Vendor\r\n"));
    EXPECT_TRUE(shop.Saw(prompt + "Q \r\n \r\n"));
}

TEST(SpecialMenu, PlainSeparatorAndLotteryThroughTheMenu) {
    Shop shop;
    shop.g.cash = 150;
    // 2 opens the lottery, y buys the ticket for 100 and Q leaves the menu, so 150 becomes 50.
    shop.Type("2yQ");
    kv::SpecialMenu(shop.t.s);
    EXPECT_TRUE(shop.Saw("    KORVASH Special Menu\r\n-============================-\r\n(1)  DisBand Your Gang\r\n"));
    EXPECT_TRUE(shop.Saw("(Q)  Leave Special Menu\r\n-============================-\r\n"));
    EXPECT_EQ(shop.g.cash, 50);
    EXPECT_EQ(shop.g.lotteryTicket, 1);
}

// Four gangs, slot 0 with bytes of its own, and junk after a name's end
// (both are copied as they are).
std::string FourGangFile() {
    std::vector<kv::GangRecord> gangs;
    // Four gangs after slot 0 make a file of five records.
    for (const char* name : {"Alpha", "Bravo", "Charlie", "Delta"}) gangs.push_back(kvtest::NewGang(name, name));
    std::string bytes = kvtest::GangFileBytes(gangs);
    bytes[0] = 'Z';
    bytes[5] = '\x7F';
    bytes[3 * kv::kGangRecordSize + 20] = '\x55';  // inside Charlie's name field, past its end
    return bytes;
}

std::string Slot(const std::string& file, std::size_t slot) {
    return file.substr(slot * kv::kGangRecordSize, kv::kGangRecordSize);
}

TEST(DisbandGang, MiddleGangRemovedLaterGangsRenumberedProgramEnds) {
    Shop shop;
    const std::string before = FourGangFile();
    kvtest::WriteFileBytes("KORVASH.DAT", before);
    // Index 1 is Bravo, gang number 2, because ReadGangFile returns the gangs without slot 0.
    shop.g = kvtest::ReadGangFile()[1];
    // y confirms and Enter answers the closing prompt, after which the program ends.
    shop.Type("y\r");
    try {
        kv::DisbandGang(shop.t.s);
        // Reached only if DisbandGang returns normally, which would let a disbanded gang play on.
        FAIL() << "a disband ends the program";
    } catch (const kv::EndOfRun& e) {
        EXPECT_EQ(e.code, 1);
    }
    EXPECT_TRUE(
        shop.Saw("Do you REALLY want to disband!? [Y/N] y\b \bYes\r\n \r\nYOU HAVE BEEN DIS-BANDED!\r\n \r\n"
                 "Press <ENTER> To Continue:"));

    const std::string after = kvtest::ReadFileBytes("KORVASH.DAT");
    // Slot 0 and three gangs remain. Slots 0 and 1 lie before the removed record and must keep
    // every byte.
    ASSERT_EQ(after.size(), 4 * kv::kGangRecordSize);
    EXPECT_EQ(Slot(after, 0), Slot(before, 0));
    EXPECT_EQ(Slot(after, 1), Slot(before, 1));
    const std::vector<kv::GangRecord> gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 3u);
    EXPECT_EQ(gangs[1].gangName, "Charlie");
    EXPECT_EQ(gangs[1].gangNumber, 2);
    EXPECT_EQ(gangs[2].gangName, "Delta");
    EXPECT_EQ(gangs[2].gangNumber, 3);
    // Only the number changed in the moved records.
    std::string charlie = Slot(before, 3);
    // Byte 71 is where the gang number starts; it goes from 3 to 2. All other bytes must match,
    // including the one planted behind the name.
    charlie[71] = 2;
    EXPECT_EQ(Slot(after, 2), charlie);
    // No second data file may be left behind.
    EXPECT_FALSE(kvtest::FileExists("KOR2.DAT"));
}

TEST(DisbandGang, DeclinedChangesNothing) {
    Shop shop;
    const std::string before = FourGangFile();
    kvtest::WriteFileBytes("KORVASH.DAT", before);
    shop.g = kvtest::ReadGangFile()[1];
    const kv::GangRecord gang = shop.g;
    shop.Type("n");
    kv::DisbandGang(shop.t.s);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    EXPECT_EQ(shop.g, gang);
}

// Renumbering lowers each higher number by one, however many records were dropped, and does not
// count positions. Removing 2 takes out both B and D; C goes from 3 to 2, and E from 5 to 4
// although it is now the third gang.
TEST(CompactGangFile, DropsEveryRecordWithTheNumber) {
    kvtest::ScopedGameDir dir;
    std::vector<kv::GangRecord> gangs;
    for (const char* name : {"A", "B", "C", "D", "E"}) gangs.push_back(kvtest::NewGang(name, name));
    for (std::int16_t i = 0; i < 5; ++i)
        gangs[static_cast<std::size_t>(i)].gangNumber = static_cast<std::int16_t>(i + 1);
    gangs[3].gangNumber = 2;  // a second record carrying number 2
    kvtest::WriteGangFile(gangs, false);
    kv::CompactGangFile(2);
    const std::vector<kv::GangRecord> after = kvtest::ReadGangFile();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].gangName, "A");
    EXPECT_EQ(after[0].gangNumber, 1);
    EXPECT_EQ(after[1].gangName, "C");
    EXPECT_EQ(after[1].gangNumber, 2);
    EXPECT_EQ(after[2].gangName, "E");
    EXPECT_EQ(after[2].gangNumber, 4);
}

TEST(CompactGangFile, LastOrAbsentNumberLeavesTheOthersAsTheyWere) {
    kvtest::ScopedGameDir dir;
    const std::string before = FourGangFile();
    kvtest::WriteFileBytes("KORVASH.DAT", before);
    // No gang has number 5, so the file must come out identical. The next call relies on that, as
    // it compares with the same starting bytes.
    kv::CompactGangFile(5);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before);
    kv::CompactGangFile(4);
    // Delta is last, so removing it only shortens the file to slot 0 and three gangs.
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), before.substr(0, 4 * kv::kGangRecordSize));
    EXPECT_FALSE(kvtest::FileExists("KOR2.DAT"));
}

// A torn last record (left by an older version on a full disk) used to make
// every purge and disband fatal; it is no gang and is not copied.
TEST(CompactGangFile, DropsATornLastRecord) {
    kvtest::ScopedGameDir dir;
    const std::string whole = FourGangFile();
    // The 100 extra bytes do not fill a record. Delta and this tail must both be gone afterwards,
    // with the rest unchanged.
    kvtest::WriteFileBytes("KORVASH.DAT", whole + std::string(100, 'x'));
    kv::CompactGangFile(4);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.DAT"), whole.substr(0, 4 * kv::kGangRecordSize));
}

TEST(CompactGangFile, FindsTheGangFileWhateverItsCase) {
    kvtest::ScopedGameDir dir;
    // The result must go back under the lower-case name. A new KORVASH.DAT beside it would leave
    // two gang files where names are case-sensitive.
    kvtest::WriteFileBytes("korvash.dat", FourGangFile());
    kv::CompactGangFile(1);
    EXPECT_FALSE(kvtest::FileExists("KORVASH.DAT"));
    EXPECT_EQ(kvtest::ReadFileBytes("korvash.dat").size(), 4 * kv::kGangRecordSize);
}

}  // namespace
