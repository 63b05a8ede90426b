/*
 * Runs the black market dialogue on scripted caller keys and checks both the text shown and the
 * gang record afterwards. Prices are multiples of the gang's score, so a score of 1 keeps the sums
 * small: 90 for an APC, 100 for a LAWS rocket, 150 for a tank, 200 for a chemical weapon. The item
 * key comes first in a script and needs no Enter; the answer to the quantity prompt follows.
 * Score, holdings, cash and keys must all be set before the call, because the dialogue runs to its
 * end inside it.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/economy/economy.h"
#include "tests/economy/shop_fixture.h"

namespace {

using econtest::Esc;
using econtest::Pad;
using econtest::Shop;
using kv::GangRecord;

// Printed after a purchase, after a quantity of 0 and after a key that names no item, but not
// after a refusal. Its absence tells a refusal from a purchase of nothing.
constexpr const char* kThanks = "Thanks for Shopping The BLACK MARKET!";

TEST(BlackMarket, PriceListAtScore1000) {
    Shop shop;
    shop.g.score = 1000;
    // Enter at the item prompt leaves at once: the expected text stops at the prompt, without the
    // thanks.
    shop.Type("\r");
    kv::BlackMarket(shop.t.s);
    // The cost column is 14 wide, so Pad(9) goes with five digits and Pad(8) with six. At score
    // 1000 an APC costs 90 * 1000 = 90000.
    const std::string expected =
        " \r\n \r\n-+-+--+-+--+-+--+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-\r\n \r\n"
        "          THE BLACK MARKET SHOP\r\n \r\n"
        "[1]   Armored Personnel Carriers [APC]" +
        Pad(9) +
        "90000\r\n"
        "[2]   LAWS Ground->Ground Rockets     " +
        Pad(8) +
        "100000\r\n"
        "[3]   Anti-Personnel Attack TANK      " +
        Pad(8) +
        "150000\r\n"
        "[4]   Chemical Attack Weapon          " +
        Pad(8) +
        "200000\r\n \r\n"
        "-+-+-+-+-+-+-+-+--+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-+-\r\n \r\n"
        "[The Black Market] {1-4,<ENTER>}";
    EXPECT_EQ(shop.Seen(), expected);
}

TEST(BlackMarket, AnsiSeparatorAndAnswerColours) {
    Shop shop(true);
    shop.g.score = 1;
    // Exactly three tanks at 150, so Enter takes the offer of 3 and leaves 0.
    shop.g.cash = 450;
    shop.Type("3\r");
    kv::BlackMarket(shop.t.s);
    const std::string rule = Esc(1, 34) + "\xC4";
    std::string pairs;
    for (int i = 0; i < 28; ++i) pairs += "\xD2\xD0";
    EXPECT_TRUE(shop.Saw(rule + pairs + "\xC4\r\n"));
    // Colour 1;36 comes twice in a row, after the bracket and again before the echoed number. The
    // match is on bytes, so both are needed.
    EXPECT_TRUE(shop.Saw(Esc(0, 37) + "Buy How Many TANKs? " + Esc(1, 34) + "[" + Esc(1, 36) + "3" + Esc(1, 34) + "] " +
                         Esc(1, 36) + Esc(1, 36) + "3\r\n"));
    EXPECT_EQ(shop.g.tanks, 3);
    EXPECT_EQ(shop.g.cash, 0);
}

// The offer is cash divided by price, rounded to the nearest with halves away from zero, then cut
// to 5 rockets less those held. Rounding up may overdraw: 260 / 100 = 2.6 is offered as 3, which
// costs 300 and leaves -40. With 4 held only 1 is offered, however much cash there is. A score of
// 0 or less offers 0.
TEST(BlackMarket, MaximaCapsAndCharges) {
    using kv::GangRecord;
    struct Case {
        const char* what;
        std::int32_t score, cash;
        std::int16_t laws;
        // The leading 2 picks the rockets and the rest is the quantity: "22\r" asks for 2, while
        // "2\r" takes the offer.
        const char* keys;
        const char* prompt;
        std::int32_t cashAfter;
        std::int16_t lawsAfter;
        bool thanks;
    } const cases[] = {
        {"2.6 offered as 3, cash left below 0", 1, 260, 0, "2\r", "Buy How Many LAWS Rockets? [3] ", -40, 3, true},
        {"2.4 offered as 2", 1, 240, 0, "2\r", "[2] ", 40, 2, true},
        {"a half rounds away", 1, 250, 0, "2\r", "[3] ", -50, 3, true},
        {"4 held: 1 offered", 1, 100000, 4, "2\r", "[1] ", 99900, 5, true},
        {"5 held: 0 offered, 1 refused", 1, 100000, 5, "21\r", "[0] ", 100000, 5, false},
        {"typed 0 buys nothing", 1, 1000, 0, "20\r", "[5] ", 1000, 0, true},
        {"typed 2", 1, 1000, 0, "22\r", "[5] ", 800, 2, true},
        {"negative refused", 1, 1000, 0, "2-1\r", "[5] ", 1000, 0, false},
        {"score 0 offers nothing", 0, 1000, 0, "2\r", "[0] ", 1000, 0, true},
        {"score below 0 offers nothing", -10, 1000, 0, "21", "[0] ", 1000, 0, false},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.g.score = c.score;
        shop.g.cash = c.cash;
        shop.g.lawsRockets = c.laws;
        shop.Type(c.keys);
        kv::BlackMarket(shop.t.s);
        EXPECT_TRUE(shop.Saw(c.prompt)) << c.what << "\n" << shop.Seen();
        EXPECT_EQ(shop.g.cash, c.cashAfter) << c.what;
        EXPECT_EQ(shop.g.lawsRockets, c.lawsAfter) << c.what;
        EXPECT_EQ(shop.Saw(kThanks), c.thanks) << c.what;
    }
}

TEST(BlackMarket, RefusalsAndChoicesThatBuyNothing) {
    {
        Shop shop;  // maximum 7: one digit, and 9 is too many
        shop.g.score = 1;
        shop.g.cash = 630;
        // 630 / 90 = 7. The quantity field is as wide as the offer, so the single digit 9 ends the
        // input without Enter.
        shop.Type("19");
        kv::BlackMarket(shop.t.s);
        EXPECT_TRUE(shop.Saw("Buy How Many APC's? [7] 9 \r\nYou Don't Have that Much Money!!\r\n \r\n"));
        EXPECT_EQ(shop.g.apcs, 0);
        EXPECT_FALSE(shop.Saw(kThanks));
    }
    {
        Shop shop;  // chemical weapons are capped on their own holding
        shop.g.score = 1;
        shop.g.cash = 100000;
        // A full load of rockets would bring the offer to 0 if the two weapons shared one cap.
        // Here 5 - 3 = 2 are offered, for 400.
        shop.g.lawsRockets = 5;
        shop.g.chemicalWeapons = 3;
        shop.Type("4\r");
        kv::BlackMarket(shop.t.s);
        EXPECT_TRUE(shop.Saw("Buy How Many Chemical Weapons? [2] 2\r\n"));
        EXPECT_EQ(shop.g.chemicalWeapons, 5);
        EXPECT_EQ(shop.g.cash, 99600);
    }
    // Neither key opens a quantity prompt: the echo is followed directly by the thanks.
    for (const char* choice : {"5", "X"}) {
        Shop shop;
        shop.g.score = 1;
        shop.g.cash = 1000;
        shop.Type(choice);
        kv::BlackMarket(shop.t.s);
        EXPECT_TRUE(shop.Saw(std::string("}") + choice + " \r\n" + kThanks + "\r\n")) << choice;
        EXPECT_EQ(shop.g.cash, 1000);
    }
}

// APCs and tanks are 16-bit counts: the offer stops at 32767 less what is
// held, and a typed batch past that is refused with nothing changed.
TEST(BlackMarket, ApcsAndTanksStopAtTheLargestCount) {
    struct Case {
        const char* what;
        std::int16_t GangRecord::*holding;
        std::int16_t held;
        // "340000\r" is item 3 and then 40000, which still fits the five digits of the offer
        // 32667. "132667\r" is item 1 and then 32667, which fills the holding exactly: 100 + 32667
        // = 32767.
        const char* keys;
        const char* seen;
        std::int16_t heldAfter;
        std::int32_t cashAfter;
    } const cases[] = {
        {"tanks offered up to the limit", &GangRecord::tanks, 0, "3\r", "Buy How Many TANKs? [32767] ", 32767,
         2000000000 - 32767 * 150},
        {"APCs offered what is left", &GangRecord::apcs, 32000, "1\r", "Buy How Many APC's? [767] ", 32767,
         2000000000 - 767 * 90},
        {"a full holding offers none", &GangRecord::tanks, 32767, "3\r", "[0] ", 32767, 2000000000},
        {"typed past the limit", &GangRecord::tanks, 100, "340000\r",
         "[32667] 40000 \r\nYou can't keep that many!\r\n \r\n", 100, 2000000000},
        {"typed up to the limit", &GangRecord::apcs, 100, "132667\r", "[32667] 32667", 32767, 2000000000 - 32667 * 90},
    };
    for (const Case& c : cases) {
        Shop shop;
        shop.g.score = 1;
        // Enough for millions of either item, so the count limit and not the money sets the offer.
        shop.g.cash = 2000000000;
        shop.g.*c.holding = c.held;
        shop.Type(c.keys);
        kv::BlackMarket(shop.t.s);
        EXPECT_TRUE(shop.Saw(c.seen)) << c.what << "\n" << shop.Seen();
        EXPECT_EQ(shop.g.*c.holding, c.heldAfter) << c.what;
        EXPECT_EQ(shop.g.cash, c.cashAfter) << c.what;
    }
}

}  // namespace
