/*
 * Checks the purchase menu, the hiring dialogues and the operations dialogues on scripted keys:
 * prices shown, quantity offered, money charged and the message for each outcome. Most cases are
 * table rows that name a dialogue function and the holding it changes, so one loop sets holding
 * and cash, runs the dialogue and compares both afterwards. Prices often depend on what is already
 * held, so a changed start value changes the expected offer and charge too. The two families round
 * differently: a hiring offer goes to the nearest whole number and may overdraw the cash, while an
 * operations offer drops the fraction.
 */
#include <gtest/gtest.h>

#include <string>

#include "door/economy/economy.h"
#include "tests/economy/shop_fixture.h"

namespace {

using econtest::Esc;
using econtest::Pad;
using econtest::Shop;
using Field = std::int32_t kv::GangRecord::*;

// The item row as the caller sees it without colour: label and #Owned take
// 37 characters, the cost follows right-aligned.
std::string Row(const std::string& key, const std::string& label, const std::string& owned, const std::string& rest) {
    // Label and count together must not exceed 37 characters, since Pad needs a count of 0 or
    // more. "Grunts" with its indent takes 16 and "10" takes 2, which leaves 19 spaces.
    return "  [" + key + "]" + label + Pad(37 - static_cast<int>(label.size() + owned.size())) + owned + rest + "\r\n";
}

TEST(PurchaseMenu, RowsShowHoldingsAndRoundedPrices) {
    Shop shop;
    shop.g.grunts = 10;
    shop.g.henchmen = 3;
    shop.g.accountants = 2;
    shop.g.lawyers = 2;
    shop.g.judges = 1;
    shop.g.bodyGuards = 1;
    shop.g.headquarters = 10;
    shop.g.casinos = 2;
    shop.g.foodVendors = 3;
    // Drawing the menu prints a debt as it is and does not clear it.
    shop.g.cash = -12;
    kv::ShowPurchaseMenu(shop.t.s);

    // The part after the count is 24 characters wide in every row: Pad(22) + "30", Pad(23) + "8",
    // or " % Complete" + Pad(11) + "70". The Operations row has no single price, and its 5 is the
    // sum of 2 casinos and 3 food vendors. Each piece is searched for on its own, so their order
    // is not checked.
    const std::string expected[] = {
        "-=============================<Purchase Menu>=============================-\r\n",
        "[*] Special Menu\r\n[S] Sell Items\r\n[C] Covert Operations\r\n[Q] Done/Continue\r\n[?] This Menu.\r\n",
        "  Key        Description               #Owned                Cost/Item\r\n-" + std::string(70, '=') + "-\r\n",
        Row("1", "          Grunts", "10", Pad(22) + "30"),
        Row("2", "          HenchMen", "3", Pad(22) + "11"),
        Row("3", "          Accountants", "2", Pad(23) + "8"),
        Row("4", "          Lawyers", "2", Pad(23) + "8"),
        Row("5", "          Judges", "1", Pad(23) + "4"),
        Row("6", "          PoliceMen", "0", Pad(23) + "4"),
        Row("7", "          Body Guards", "1", Pad(23) + "5"),
        Row("8", "          Hit Men", "0", Pad(23) + "4"),
        Row("9", "          HeadQuarters", "10", " % Complete" + Pad(11) + "70"),
        Row("0", "          Operations", "5", Pad(21) + "N/A"),
        " [Cash - $-12]\r\n",
    };
    for (const std::string& piece : expected) EXPECT_TRUE(shop.Saw(piece)) << piece;
    // A session without colour must not receive a single escape sequence.
    EXPECT_EQ(shop.Seen().find('\x1b'), std::string::npos);
}

TEST(PurchaseMenu, NewGangPricesAndAnsiFrames) {
    // With nothing held the price is not 0: the first grunt costs 4 and the first percent of
    // headquarters 10.
    Shop shop(true);
    kv::ShowPurchaseMenu(shop.t.s);
    // With colour the bars are drawn with bytes CD and C4 where the plain menu has '=' and '-'.
    EXPECT_TRUE(shop.Saw(Esc(1, 34) + "\xC4" + std::string(29, '\xCD') + Esc(1, 36) + "<Purchase Menu>" + Esc(1, 34) +
                         std::string(29, '\xCD') + "\xC4\r\n"));
    EXPECT_TRUE(shop.Saw(Esc(1, 31) + "\xC4" + std::string(70, '\xCD') + "\xC4\r\n"));
    EXPECT_TRUE(
        shop.Saw(Esc(0, 36) + "          Grunts" + Esc(1, 31) + Pad(20) + "0" + Esc(1, 37) + Pad(23) + "4\r\n"));
    EXPECT_TRUE(shop.Saw(Esc(1, 34) + " % Complete" + Esc(1, 33) + Pad(11) + "10\r\n"));
    EXPECT_TRUE(shop.Saw(Esc(1, 33) + Pad(21) + "N/A\r\n"));
}

TEST(PurchaseMenu, NegativeCashIsClearedAfterAnyAnswerButQ) {
    {
        Shop shop;
        shop.g.cash = -12;
        // Q leaves before the cash is reset, so the debt of 12 stays.
        shop.Type("Q");
        kv::PurchaseMenu(shop.t.s);
        EXPECT_EQ(shop.g.cash, -12);
    }
    {
        Shop shop;
        shop.g.cash = -12;
        // x names no menu entry, yet answering with it is enough to raise -12 to 0 before the Q is
        // read. It is echoed in upper case.
        shop.Type("xQ");
        kv::PurchaseMenu(shop.t.s);
        EXPECT_EQ(shop.g.cash, 0);
        EXPECT_TRUE(shop.Saw("[Purchase Menu](0-9,?*CSQ) -X"));
    }
}

TEST(PurchaseMenu, LowerCaseKeysReachTheirDialogues) {
    Shop shop;
    shop.g.grunts = 4;
    // s opens the sell menu, the first q leaves that and the second leaves the purchase menu.
    // Nothing is sold on the way.
    shop.Type("sqq");
    kv::PurchaseMenu(shop.t.s);
    EXPECT_TRUE(shop.Saw("[Sell Which?] {1-9,?Q} "));
    EXPECT_EQ(shop.g.grunts, 4);
}

struct HireCase {
    const char* what;
    void (*dialogue)(kv::Session&);
    // A pointer to member, so the loop can set and read whichever holding the dialogue changes.
    Field holding;
    std::int32_t held, cash;
    // An empty answer stands for the whole offer. The offer also sets how many digits are read:
    // with 7 policemen offered, "12\r" buys 1 because the field is full after one digit.
    const char* keys;
    const char* prompt;  // with the offered maximum
    std::int32_t cashAfter, heldAfter;
    const char* message;
};

// Most prices in the table start at 4 with nothing held. 10 / 4 = 2.5 grunts are offered as 3, and
// 3 * 4 = 12 leaves -2. Body guards send a half to the even number instead: 60 / 24 = 2.5 is
// offered as 2.
TEST(Hiring, PricesMaximaChargesAndRefusals) {
    using namespace kv;
    // Refusals differ between the dialogues. Judges accept more than the offer: 9 at 4 each turn
    // 10 into -26. An empty answer takes the offer even when debt has made it negative; for
    // grunts, -12 / 4 = -3 is then refused as too many, while -9 judges are refused as a negative
    // count.
    const HireCase cases[] = {
        {"empty buys the maximum", HireGrunts, &GangRecord::grunts, 0, 100, "\r", "Buy How Many Grunts?  [25] ", 0, 25,
         "Thank You For Shopping With Us!"},
        {"33.33 offered as 33", HireGrunts, &GangRecord::grunts, 10, 1000, "33\r", "[33] ", 10, 43, "Thank You"},
        {"2.5 rounds up, cash left below 0", HireGrunts, &GangRecord::grunts, 0, 10, "\r", "[3] ", -2, 3, "Thank You"},
        {"no money: refused as too many", HireGrunts, &GangRecord::grunts, 0, -12, "\r", "[-3] ", -12, 0,
         "You Can't Buy That Many!!"},
        {"negative grunts", HireGrunts, &GangRecord::grunts, 0, 100, "-1\r", "[25] ", 100, 0,
         "[Invalid] - Value is Negative."},
        {"3 henchmen: menu 11, charge 10", HireHenchmen, &GangRecord::henchmen, 3, 100, "1\r",
         "Buy How Many HenchMen? [10] ", 90, 4, "Thanks for Shopping With Us!"},
        {"accountants 7.8 charged 8", HireAccountants, &GangRecord::accountants, 2, 100, "1\r",
         "PayRoll How Many Accountants? [13] ", 92, 3, "Thanks For Shopping With Us!"},
        {"lawyers charged 2 per lawyer held", HireLawyers, &GangRecord::lawyers, 2, 100, "1\r",
         "PayRoll How Many Lawyers? [25] ", 96, 3, "Thanks for Shopping"},
        {"judges: more than the maximum is bought", HireJudges, &GangRecord::judges, 0, 10, "9\r",
         "PayRoll How Many Judges? [3] ", -26, 9, "Thanks for Shopping"},
        {"judges: negative count", HireJudges, &GangRecord::judges, 0, 100, "-1\r", "[25] ", 100, 0,
         "You cannot buy negative Judges."},
        {"judges: empty answer with a negative maximum", HireJudges, &GangRecord::judges, 1, -40, "\r", "[-9] ", -40, 1,
         "You cannot buy negative Judges."},
        {"policemen: one digit for a maximum of 7", HirePolicemen, &GangRecord::policemen, 0, 28, "12\r",
         "PayRoll How Many PoliceMen? [7] ", 24, 1, "Thanks For Shopping"},
        {"body guards at 0: price 4", HireBodyGuards, &GangRecord::bodyGuards, 0, 100, "\r",
         "How Many Bodyguards To Hire? [25] ", 0, 25, "Thanks For Shopping With Us!!"},
        {"body guards at 1: price 5", HireBodyGuards, &GangRecord::bodyGuards, 1, 100, "1\r", "[20] ", 95, 2,
         "Thanks For Shopping"},
        {"body guards at 5: price 24, maximum 2.5 to even", HireBodyGuards, &GangRecord::bodyGuards, 5, 60, "1\r",
         "[2] ", 36, 6, "Thanks For Shopping"},
        {"body guards too many", HireBodyGuards, &GangRecord::bodyGuards, 5, 60, "3\r", "[2] ", 60, 5,
         "You Can't Hire That Many!!"},
        {"hit men too many", HireHitMen, &GangRecord::hitMen, 0, 100, "26\r", "Buy How Many HitMen? [25] ", 100, 0,
         "You Can't Buy That Many!"},
        {"headquarters at 95 %: maximum 5", BuildHeadquarters, &GangRecord::headquarters, 95, 100000, "6\r",
         "Build Up How Many % of Your HeadQuarters? [5] ", 100000, 95, "You Can't Build Up That Much!!!"},
        {"headquarters to 100 %", BuildHeadquarters, &GangRecord::headquarters, 95, 100000, "\r", "[5] ", 96675, 100,
         "Thanks For Shopping With Us!!"},
        {"headquarters complete: maximum 0", BuildHeadquarters, &GangRecord::headquarters, 100, 100000, "\r", "[0] ",
         100000, 100, "Thanks For Shopping"},
        {"headquarters from nothing: price 10", BuildHeadquarters, &GangRecord::headquarters, 0, 25, "\r", "[3] ", -5,
         3, "Thanks For Shopping"},
    };
    for (const HireCase& c : cases) {
        Shop shop;
        // The holding sets both price and limit. Headquarters are counted in percent and stop at
        // 100, so 95 leaves an offer of 5; at 665 each that is 3325, and 100000 becomes 96675. At
        // 100 the offer is 0, and taking it is thanked, not refused.
        shop.g.*c.holding = c.held;
        shop.g.cash = c.cash;
        shop.Type(c.keys);
        c.dialogue(shop.t.s);
        // This line comes from the supply files the fixture writes, so it proves that the dialogue
        // showed one of them.
        EXPECT_TRUE(shop.Saw("SUPPLY LIST\r\n")) << c.what;
        EXPECT_TRUE(shop.Saw(c.prompt)) << c.what << "\n" << shop.Seen();
        EXPECT_TRUE(shop.Saw(c.message)) << c.what;
        EXPECT_EQ(shop.g.cash, c.cashAfter) << c.what;
        EXPECT_EQ(shop.g.*c.holding, c.heldAfter) << c.what;
    }
}

TEST(Hiring, EmptyAnswerEchoesTheMaximumInItsColours) {
    Shop shop(true);
    shop.g.cash = 100;
    shop.Type("\r");
    kv::HireGrunts(shop.t.s);
    // 100 / 4 = 25, and the empty answer is echoed as that number. Colour 1;33 is sent twice
    // before it, and the byte match needs both.
    EXPECT_TRUE(shop.Saw(Esc(0, 37) + "Buy How Many Grunts?  " + Esc(1, 34) + "[" + Esc(1, 36) + "25" + Esc(1, 34) +
                         "] " + Esc(1, 33) + Esc(1, 33) + "25\r\n" + Esc(0, 37) +
                         " \r\nThank You For Shopping With Us!\r\n"));
    // Same cash and same offer of 25, but here 1;33 is sent once between the bracket and the
    // number, not twice.
    Shop guards(true);
    guards.g.cash = 100;
    guards.Type("\r");
    kv::HireBodyGuards(guards.t.s);
    // No colour of its own after the bracket: the answer is typed in blue.
    EXPECT_TRUE(guards.Saw(Esc(1, 34) + "] " + Esc(1, 33) + "25\r\n"));
}

struct OperationCase {
    const char* what;
    void (*dialogue)(kv::Session&);
    Field holding;
    // The holding also moves the price: a casino costs 200 with none held and 400 with 4 held.
    std::int32_t held, cash;
    // The field is not narrowed to the width of the offer as in hiring: "10\r" is read in full
    // against an offer of 9 and then refused. Input stops after five digits, so "100000\r" buys
    // 10000.
    const char* keys;
    const char* prompt;
    std::int32_t cashAfter, heldAfter;
    const char* message;
};

// 1000 / 400 = 2.5 casinos are offered as 2, which cost 800 and leave 200. With 99990 held the
// money would pay for 200 more at 4999700 each, but the total may not pass 99999, so 9 are
// offered. Cash below one price gives an offer of 0, and Enter then ends with the thanks and no
// charge.
TEST(Operations, TruncatedMaximumCapsAndRefusals) {
    using namespace kv;
    const OperationCase cases[] = {
        {"5 casinos for 1000", BuyCasinos, &GangRecord::casinos, 0, 1000, "\r", "Buy How Many Gambling Casinos? [5] ",
         0, 5, "Thanks for Shopping With Us!!"},
        {"2.5 truncated", BuyCasinos, &GangRecord::casinos, 4, 1000, "2\r", "[2] ", 200, 6, "Thanks for Shopping"},
        {"99990 casinos: maximum 9", BuyCasinos, &GangRecord::casinos, 99990, 1000000000, "10\r", "[9] ", 1000000000,
         99990, "You Can't Buy That Many!!"},
        {"capped at 99999 in all", BuyCasinos, &GangRecord::casinos, 99990, 1000000000, "\r", "[9] ",
         1000000000 - 9 * 4999700, 99999, "Thanks for Shopping"},
        {"drug cartels 5000000 / 450", BuyDrugCartels, &GangRecord::drugCartels, 0, 5000000, "\r",
         "Buy How Many Drug Cartels? [11111] ", 50, 11111, "Thanks For Shopping With Us!!"},
        {"five digits typed for 10000", BuyCasinos, &GangRecord::casinos, 0, 2000000, "100000\r", "[10000] ", 0, 10000,
         "Thanks for Shopping"},
        {"below one price", BuyTerritory, &GangRecord::territory, 0, 99, "\r", "Acquire How Much Turf? [0] ", 99, 0,
         "Thanks For Shopping With Us!!"},
        {"negative", BuyFoodVendors, &GangRecord::foodVendors, 1, 10000, "-1\r", "Buy How Many Food Vendors? [66] ",
         10000, 1, "[procedure invalid] - negative values dissalowed."},
        {"racketeering", BuyRacketeering, &GangRecord::racketeering, 0, 700, "1\r",
         "How Many Racqueterring Operations? [2] ", 350, 1, "Thanks For Shopping With Us!!"},
    };
    for (const OperationCase& c : cases) {
        Shop shop;
        shop.g.*c.holding = c.held;
        shop.g.cash = c.cash;
        shop.Type(c.keys);
        c.dialogue(shop.t.s);
        EXPECT_TRUE(shop.Saw(c.prompt)) << c.what << "\n" << shop.Seen();
        EXPECT_TRUE(shop.Saw(c.message)) << c.what;
        EXPECT_EQ(shop.g.cash, c.cashAfter) << c.what;
        EXPECT_EQ(shop.g.*c.holding, c.heldAfter) << c.what;
    }
}

TEST(Operations, MenuShowsCostsAndMarginsAndDispatches) {
    Shop shop;
    shop.g.foodVendors = 1;
    shop.g.cash = 1000;
    // ? lists the operations, 5 opens the food vendors, Enter takes the offer and Q leaves. 1000 /
    // 150 is cut to 6, which cost 900, so 7 are held and 100 is left.
    shop.Type("?5\rQ");
    kv::OperationsMenu(shop.t.s);
    const std::string rule = "-=-";
    std::string rules;
    // The rule is 24 groups of three characters, 72 in all.
    for (int i = 0; i < 24; ++i) rules += rule;
    EXPECT_TRUE(shop.Saw(rules + "\r\nKey       Operation Name                 Cost              Profit Margin\r\n"));
    EXPECT_TRUE(shop.Saw("[4]       Gang Turf (Territory)  " + Pad(9) + "100" + Pad(19) + "50\r\n"));
    EXPECT_TRUE(shop.Saw("[5]       Food Vendors           " + Pad(9) + "150" + Pad(19) + "38\r\n"));
    EXPECT_TRUE(shop.Saw("[Operations] {1-5,?,Q} "));
    EXPECT_EQ(shop.g.foodVendors, 7);
    EXPECT_EQ(shop.g.cash, 100);
}

}  // namespace
