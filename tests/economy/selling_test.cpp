/*
 * Checks selling from the gang's holdings: the payment for each kind of item, the refusals, the
 * release of operations and the menu that leads to them. SellItems takes the kind as a number, the
 * same as the key in the sell menu. Kind 5 is unlike the others: it asks for a quantity, then for
 * a type of operation, and pays nothing. The tests with colour compare the complete output, so one
 * added colour code makes them fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/economy/economy.h"
#include "tests/economy/shop_fixture.h"

namespace {

using econtest::Shop;
using Field = std::int32_t kv::GangRecord::*;

struct SaleCase {
    const char* what;
    // The number of the item in the sell menu. Kind 5 is absent from this table because it asks a
    // second question.
    std::int16_t kind;
    Field holding;
    std::int32_t held;
    const char* keys;
    // What the sale adds to the cash the loop starts with; 0 for a refusal.
    std::int32_t paid, heldAfter;
    const char* message;
};

// Payments are whole dollars, and halves go to the even one: 3 henchmen bring 4 and 9 bring 10.
// For lawyers the way of answering matters: typing 3 pays a dollar each, 3 in all, while Enter for
// the same 3 pays 2. Text that is not a number counts as 0, so nothing is sold and no refusal is
// shown.
TEST(Selling, PaymentsAndRefusals) {
    using kv::GangRecord;
    const SaleCase cases[] = {
        {"all 10 grunts", 1, &GangRecord::grunts, 10, "\r", 10, 0, "Sell How Many Grunts [10] 10\r\n"},
        {"3 henchmen to even", 2, &GangRecord::henchmen, 3, "\r", 4, 0, "Sell How Many HenchMen [3] "},
        {"9 henchmen to even", 2, &GangRecord::henchmen, 9, "\r", 10, 0, "HenchMen"},
        {"3 body guards", 3, &GangRecord::bodyGuards, 3, "\r", 5, 0, "BodyGuards"},
        {"2 of 5 hit men", 4, &GangRecord::hitMen, 5, "2\r", 3, 3, "HitMen [5] 2"},
        {"all 5 hit men", 4, &GangRecord::hitMen, 5, "\r", 8, 0, "HitMen"},
        {"judges", 6, &GangRecord::judges, 6, "3\r", 4, 3, "Judges"},
        {"3 lawyers typed: a dollar each", 7, &GangRecord::lawyers, 3, "3\r", 3, 0, "Lawyers"},
        {"all 3 lawyers", 7, &GangRecord::lawyers, 3, "\r", 2, 0, "Lawyers"},
        {"all of 1 lawyer", 7, &GangRecord::lawyers, 1, "\r", 1, 0, "Lawyers"},
        {"accountants", 8, &GangRecord::accountants, 10, "10\r", 13, 0, "Accountants"},
        {"police officers", 9, &GangRecord::policemen, 10, "\r", 16, 0, "Police Officers"},
        {"more than held", 1, &GangRecord::grunts, 10, "15\r", 0, 10, "You Don't have that many!"},
        {"more police than held", 9, &GangRecord::policemen, 10, "20\r", 0, 10, "You Don't Have that many!"},
        {"negative", 1, &GangRecord::grunts, 10, "-1\r", 0, 10, "That would be cheating - wouldn't it."},
        {"not a number sells 0", 1, &GangRecord::grunts, 10, "ab\r", 0, 10, "Sell How Many Grunts [10] AB"},
    };
    for (const SaleCase& c : cases) {
        Shop shop;
        shop.g.*c.holding = c.held;
        shop.g.cash = 1000;
        shop.Type(c.keys);
        kv::SellItems(shop.t.s, c.kind);
        EXPECT_TRUE(shop.Saw(c.message)) << c.what << "\n" << shop.Seen();
        EXPECT_EQ(shop.g.cash, 1000 + c.paid) << c.what;
        EXPECT_EQ(shop.g.*c.holding, c.heldAfter) << c.what;
    }
}

// The quantity is checked twice, first against all operations together and then against the chosen
// type. With 2 casinos and 3 turf, 4 passes the total of 5 but is refused for either type, while 6
// is refused before the type is asked for.
TEST(Selling, ReleaseOfOperations) {
    struct Case {
        const char* what;
        // The quantity ends with Enter and the type is a single key: "2\r5" releases 2 turf and
        // leaves 1. The key 7 matches no type, so the closing message appears although no holding
        // changes.
        const char* keys;
        std::int32_t casinos, turf;
        const char* message;
    } const cases[] = {
        {"4 of 5 passes the total, type 1 refused", "4\r1", 2, 3, "You Don't have that many!"},
        {"type 5 refused", "4\r5", 2, 3, "You Don't have that many!"},
        {"2 turf released", "2\r5", 2, 1, "Operation(s) Released!"},
        {"a type key of 7 releases nothing", "2\r7", 2, 3, "Operation(s) Released!"},
        {"more than all operations", "6\r", 2, 3, "You Don't have that many Operations!"},
        {"a negative release is refused", "-2\r", 2, 3, "That would be cheating - wouldn't it."},
        {"a letter as type does nothing", "1\rX", 2, 3, "[1-5]X"},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.g.casinos = 2;
        shop.g.territory = 3;
        shop.g.cash = 50;
        shop.Type(c.keys);
        kv::SellItems(shop.t.s, 5);
        EXPECT_TRUE(shop.Saw(c.message)) << c.what << "\n" << shop.Seen();
        EXPECT_EQ(shop.g.casinos, c.casinos) << c.what;
        EXPECT_EQ(shop.g.territory, c.turf) << c.what;
        // Releasing never pays, whether it succeeds or is refused.
        EXPECT_EQ(shop.g.cash, 50) << c.what;
    }
    Shop shop;
    shop.g.casinos = 2;
    shop.Type("1\r1");
    kv::SellItems(shop.t.s, 5);
    // The 46 tildes underline the whole heading. Each label is padded to 36 characters, which
    // lines up the counts.
    EXPECT_TRUE(shop.Saw("Which Operation Type To Release?     [YOU OWN]\r\n" + std::string(46, '~') +
                         "\r\n 1 - Casinos                             2\r\n 2 - Drug Cartels"));
    EXPECT_TRUE(shop.Saw(" 5 - Turf                                0\r\n \r\n[1-5]1"));
}

TEST(SellMenu, KeysThatNameNoItemSellNothing) {
    for (const char* keys : {"0", "X", "*", "\r", "Q", "q"}) {
        Shop shop;
        // g is a reference to the session's gang, so this replaces the record the menu works on.
        // The copy below is taken before the menu runs and is compared as a whole.
        shop.g = kvtest::NewGang("Sellers", "Leader");
        const kv::GangRecord before = shop.g;
        shop.Type(keys);
        kv::SellMenu(shop.t.s);
        EXPECT_EQ(shop.g, before) << keys;
        EXPECT_FALSE(shop.Saw("Sell How Many")) << keys;
    }
}

TEST(SellMenu, DrawsAndRedrawsThenSellsOnce) {
    Shop shop;
    shop.g.hitMen = 5;
    // ? draws the menu again, 4 picks the hit men and Enter sells all 5 for 8 dollars. No Q is
    // needed, since the menu returns after one sale.
    shop.Type("?4\r");
    kv::SellMenu(shop.t.s);
    const std::string menu = std::string(42, '-') +
                             "\r\n[1]  Grunts\r\n[2]  Henchmen\r\n[3]  BodyGuards\r\n[4]  HitMen\r\n"
                             "[5]  Release Operation (No Money!)\r\n[6]  Judges\r\n[7]  Lawyers\r\n[8]  Accountants\r\n"
                             "[9]  Police Officers\r\n" +
                             std::string(42, '-') + "\r\n[Sell Which?] {1-9,?Q} ";
    // The two copies stand back to back, each followed by its echoed key, so nothing else may be
    // printed between them.
    EXPECT_TRUE(shop.Saw(" \r\n" + menu + "?" + " \r\n" + menu + "4"));
    EXPECT_EQ(shop.g.hitMen, 0);
    EXPECT_EQ(shop.g.cash, 8);
}

}  // namespace

namespace {

using econtest::Esc;

TEST(Selling, ColoursOfASaleAndOfTheReleaseDialogue) {
    {
        Shop shop(true);
        shop.g.henchmen = 9;
        shop.Type("\r");
        kv::SellItems(shop.t.s, 2);
        EXPECT_EQ(shop.Seen(), " \r\n" + Esc(1, 33) + "Sell How Many " + Esc(1, 36) + "HenchMen" + Esc(1, 34) + " [" +
                                   Esc(1, 36) + "9" + Esc(1, 34) + "] " + Esc(1, 33) + "9\r\n");
        EXPECT_EQ(shop.g.cash, 10);
    }
    {
        Shop shop(true);
        shop.g.drugCartels = 4;
        // 3 of the 4 cartels are released through type 2, which leaves 1 and brings no money.
        shop.Type("3\r2");
        kv::SellItems(shop.t.s, 5);
        std::string types;
        const char* labels[] = {"Casinos                             ", "Drug Cartels                        ",
                                "Racqueteering Operations            ", "Food Vendors                        ",
                                "Turf                                "};
        // All five types are listed, including those with a count of 0; only the cartels at index
        // 1 show 4.
        for (int i = 0; i < 5; ++i)
            types += Esc(1, 33) + " " + std::to_string(i + 1) + " - " + Esc(1, 32) + labels[i] + Esc(1, 36) +
                     (i == 1 ? "4" : "0") + "\r\n";
        EXPECT_EQ(shop.Seen(), " \r\n" + Esc(1, 33) + "Sell How Many " + Esc(1, 36) + "TOTAL Operations \r\n" +
                                   Esc(1, 35) + "Release How Many Operations? 3" + Esc(1, 33) + " \r\n \r\n" +
                                   Esc(1, 37) + "Which Operation Type To Release?     " + Esc(1, 31) + "[YOU OWN]\r\n" +
                                   Esc(1, 34) + std::string(46, '~') + "\r\n" + types + " \r\n" + Esc(1, 34) + "[" +
                                   Esc(1, 35) + "1-5" + Esc(1, 34) +
                                   "]2 \r\n"
                                   "Operation(s) Released!\r\n");
        EXPECT_EQ(shop.g.drugCartels, 1);
        EXPECT_EQ(shop.g.cash, 0);
    }
}

}  // namespace
