/*
 * Plays the food vendor and the bank with scripted keys and checks the texts sent, the gang's
 * money and food, and what reaches the configuration file. A test sets the balances, puts the keys
 * in the session's input and calls the screen, which runs until the keys have led it out. The
 * vendor cases also compare the stock in memory with the stock on file, because a completed deal
 * must save and a refusal or a quit must not. The expected amounts depend on a price worked out
 * from the stock.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "door/play/gang_screens.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// An ANSI colour sequence on black; attribute 5 blinks, 1 is bright and 0 normal.
std::string Esc(int a, int f) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(f) + ";40m"; }

bool Shows(const kvtest::TestSession& t, const std::string& text) { return t.Seen().find(text) != std::string::npos; }

// A game directory whose CONFIG.KOR holds a stock that differs from the one
// in memory, so that a save shows in the file.
struct Vendor {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    // The order matters: the file is written while the stock is -12345, and the real stock is set
    // in memory afterwards. The other way round both would agree from the start and a missing save
    // would go unnoticed.
    explicit Vendor(std::int32_t stock, std::int32_t cash, std::int32_t food = 0) {
        t.s.config = kvtest::DefaultConfig();
        t.s.config.foodVendorName = "Joe's Diner";
        t.s.config.foodAvailable = -12345;
        kvtest::WriteConfigFile(t.s.config);
        t.s.config.foodAvailable = stock;
        t.s.currentGang.cash = cash;
        t.s.currentGang.food = food;
    }
    // Reads the file anew on each call, so it shows what was saved, not what the session holds.
    std::int32_t StockOnFile() const { return kvtest::ReadConfigFile().foodAvailable; }
};

TEST(FoodVendor, ScreenAndPriceFromTheStockAndQuitSavesNothing) {
    struct Case {
        // The prices equal 10 divided by the stock, to the nearest whole number and at least 1: 3
        // gives 3.33 and costs 3, 6 gives 1.67 and costs 2, 4 gives 2.5 and costs 2. An empty
        // stock costs 10, a negative one 1.
        std::int32_t stock, price;
    } const cases[] = {{1, 10}, {2, 5}, {3, 3}, {4, 2}, {5, 2}, {6, 2}, {7, 1}, {300000, 1}, {-40, 1}, {0, 10}};
    for (const Case& c : cases) {
        Vendor v(c.stock, 77, 12);
        v.t.io.remoteIn = "Q";
        kv::FoodVendor(v.t.s);

        const std::string rule = Esc(0, 36) + "   " + std::string(56, '\xC4') + "\r\n";
        const std::string expected =
            " \r\n" + rule + Esc(0, 37) + "             Welcome to " + Esc(1, 33) + "Joe's Diner\r\n" + rule +
            Esc(0, 37) + "        There are currently " + Esc(1, 33) + std::to_string(c.stock) + Esc(0, 37) +
            " Units of Food Available\r\n" + Esc(0, 37) + "You Currently Have " + Esc(1, 33) + "12" + Esc(0, 37) +
            " units of Food." + Esc(0, 37) + "Current Food Price - $" + Esc(1, 36) + std::to_string(c.price) + "\r\n" +
            Esc(1, 36) + "S" + Esc(1, 34) + ")" + Esc(0, 37) + "ell Food,  " + Esc(1, 36) + "B" + Esc(1, 34) + ")" +
            Esc(0, 37) + "uy Food,  " + Esc(1, 36) + "Q" + Esc(1, 34) + ")" + Esc(0, 37) + "uit Food Alley   " +
            Esc(1, 34) + ": " + Esc(1, 36) + "Q" + Esc(1, 34) + "\bQuit!\r\n";
        EXPECT_EQ(v.t.Seen(), expected) << "stock " << c.stock;
        // The marker value is still on file, so quitting saved nothing.
        EXPECT_EQ(v.StockOnFile(), -12345);
    }
}

TEST(FoodVendor, PlainRuleWithoutAnsi) {
    Vendor v(300000, 0);
    v.t.s.ansiEnabled = false;
    // A key that is not on the menu is echoed in upper case and leaves, just like Q.
    v.t.io.remoteIn = "x";
    kv::FoodVendor(v.t.s);
    const std::string rule = " \r\n   " + std::string(56, '-') + "\r\n";
    // Compares only the start of the output, where the rule is made of hyphens and carries no
    // colour sequence.
    EXPECT_EQ(v.t.Seen().substr(0, rule.size()), rule);
    EXPECT_TRUE(Shows(v.t, "X\bQuit!\r\n"));
}

TEST(FoodVendor, EmptyPurchaseTakesTheSuggestionCappedByTheStock) {
    struct Case {
        // Second row: 5 dollars at price 2 suggest 3, which cost 6 and leave -1. Third row: 15 at
        // price 2 give 7.5, rounded to 8 and lowered to the 4 in stock, so 8 dollars are spent and
        // 7 remain. In the last row nothing is in stock, yet buying 0 goes through and is saved.
        std::int32_t stock, cash, suggested, cashAfter;
    } const cases[] = {
        {300000, 500, 500, 0},
        {6, 5, 3, -1},  // price 2: 2.5 rounds away from zero
        {4, 15, 4, 7},  // 8 suggested by the cash, lowered to the stock
        {0, 100, 0, 100},
    };
    for (const Case& c : cases) {
        Vendor v(c.stock, c.cash, 30);
        // Enter without digits accepts the amount shown in brackets.
        v.t.io.remoteIn = "B\r";
        kv::FoodVendor(v.t.s);

        EXPECT_TRUE(Shows(v.t, Esc(0, 37) + "You have $" + Esc(1, 33) + std::to_string(c.cash) + Esc(0, 37) +
                                   " Dollars!\r\n" + Esc(0, 37) + "How much food to buy " + Esc(1, 34) + "[" +
                                   Esc(1, 36) + std::to_string(c.suggested) + Esc(1, 34) + "] " + Esc(1, 33) +
                                   Esc(1, 33) + std::to_string(c.suggested) + "\r\n \r\n \r\n"))
            << "stock " << c.stock;
        EXPECT_EQ(v.t.s.currentGang.food, 30 + c.suggested);
        EXPECT_EQ(v.t.s.currentGang.cash, c.cashAfter);
        EXPECT_EQ(v.t.s.config.foodAvailable, c.stock - c.suggested);
        EXPECT_EQ(v.StockOnFile(), c.stock - c.suggested);
    }
}

TEST(FoodVendor, TypedPurchaseIsLimitedByNeitherCashNorStock) {
    Vendor v(3, 10, 0);  // price 3
    v.t.io.remoteIn = "b50\r";
    kv::FoodVendor(v.t.s);
    EXPECT_EQ(v.t.s.currentGang.food, 50);
    // 50 units at 3 dollars come to 150, which takes the cash to -140; the stock goes from 3 to
    // -47 and is saved like that.
    EXPECT_EQ(v.t.s.currentGang.cash, 10 - 150);
    EXPECT_EQ(v.StockOnFile(), -47);
}

TEST(FoodVendor, SellingAllReturnsTheFoodToTheStock) {
    Vendor v(1000, 20, 500);
    // The empty answer sells everything at one dollar a unit: 500 units turn 20 dollars into 520.
    v.t.io.remoteIn = "S\r";
    kv::FoodVendor(v.t.s);
    EXPECT_TRUE(Shows(v.t, Esc(0, 37) + "How Much Food To Sell? " + Esc(1, 34) + "[" + Esc(1, 36) + "500" + Esc(1, 34) +
                               "] " + Esc(1, 33) + Esc(1, 33) + "500 \r\n"));
    EXPECT_EQ(v.t.s.currentGang.food, 0);
    EXPECT_EQ(v.t.s.currentGang.cash, 520);
    EXPECT_EQ(v.StockOnFile(), 1500);
}

// The stock stops at the int32 top like every food sum: wrapped, every
// caller would see a negative stock and no empty purchase would go.
TEST(FoodVendor, SellingAllStopsTheStockAtTheTop) {
    // The sum of 300000 and INT32_MAX does not fit, so the stock must stay at INT32_MAX. The cash
    // starts at 0 and reaches the same top exactly.
    Vendor v(300000, 0, INT32_MAX);
    v.t.io.remoteIn = "S\r";
    kv::FoodVendor(v.t.s);
    EXPECT_EQ(v.t.s.currentGang.food, 0);
    EXPECT_EQ(v.t.s.currentGang.cash, INT32_MAX);
    EXPECT_EQ(v.StockOnFile(), INT32_MAX);

    // The same session visits again. The old output is cleared so that the search below sees the
    // new screen only, and the read position goes back to 0 so that the new keys are read from
    // their start.
    v.t.io.remoteOut.clear();
    v.t.io.remoteIn = "B\r";
    v.t.io.remotePos = 0;
    v.t.s.currentGang.cash = 500;
    kv::FoodVendor(v.t.s);
    EXPECT_TRUE(Shows(v.t, "        There are currently " + Esc(1, 33) + "2147483647" + Esc(0, 37) +
                               " Units of Food Available\r\n"));
    // At this stock the price is 1, so 500 dollars suggest 500 units and all of them are bought.
    EXPECT_EQ(v.t.s.currentGang.food, 500);
    EXPECT_EQ(v.StockOnFile(), INT32_MAX - 500);
}

TEST(FoodVendor, TypedSaleIsLimitedToTheDigitsOfTheFoodAndLeavesTheStock) {
    Vendor v(1000, 20, 500);
    v.t.io.remoteIn = "S123";  // three characters end the answer by themselves
    kv::FoodVendor(v.t.s);
    // The food and cash move by 123 at one dollar each, but unlike the empty answer a typed sale
    // adds nothing to the stock, so 1000 stays on file.
    EXPECT_EQ(v.t.s.currentGang.food, 377);
    EXPECT_EQ(v.t.s.currentGang.cash, 143);
    EXPECT_EQ(v.StockOnFile(), 1000);
}

// Every refused answer changes nothing and shows the vendor again, where the
// caller then quits.
TEST(FoodVendor, RefusedAnswersChangeNothing) {
    // Purchases end with Enter, but the sales do not need it: 20 units are two digits, so "21" and
    // "-5" are complete after two characters and Q already goes to the menu. In the fourth row
    // 2000000000 + 147483648 is 2147483648, one more than an int32 holds.
    struct Case {
        std::int32_t cash, food, stock;
        const char* keys;
        const char* message;
    } const cases[] = {
        {100, 20, 500, "B-5\rQ", "Why would you buy negative amounts of food?"},
        {-30, 20, 500, "B\rQ", "You can't buy any food right now."},
        {100, 20, -8, "B\rQ", "You can't buy any food right now."},
        {100, 2000000000, 500, "B147483648\rQ", "You can't carry that much food!"},
        {100, 20, 500, "S21Q", "You don't have that much food to sell!"},
        {100, 20, 500, "S-5Q", "You can't sell a negative amount of food."},
    };
    for (const Case& c : cases) {
        Vendor v(c.stock, c.cash, c.food);
        v.t.io.remoteIn = c.keys;
        kv::FoodVendor(v.t.s);
        EXPECT_TRUE(Shows(v.t, std::string(c.message) + "\r\n \r\n")) << c.keys;
        EXPECT_TRUE(Shows(v.t, "\bQuit!\r\n"));
        EXPECT_EQ(v.t.s.currentGang.cash, c.cash) << c.keys;
        EXPECT_EQ(v.t.s.currentGang.food, c.food);
        EXPECT_EQ(v.t.s.config.foodAvailable, c.stock);
        // The file keeps its marker, so a refusal does not save either.
        EXPECT_EQ(v.StockOnFile(), -12345);
    }
}

// message may stand anywhere in the output. An empty one is found in any text, so those cases rest
// on the balances and the keys read.
struct BankCase {
    std::int32_t bank, cash;
    const char* keys;
    std::int32_t bankAfter, cashAfter;
    std::string message;
};

TEST(BankVisit, TransactionsAndRefusals) {
    const std::string cheat = " \r\n" + Esc(0, 37) + "Now that would be cheating, wouldn't it?\r\n \r\n";
    // Enter alone moves the whole amount: W takes all 50, D puts in all 70. Typed amounts need no
    // Enter here, as both limits have two digits and the answer ends after two characters. A
    // refused amount returns to the menu, hence the closing Q. Enter at the menu itself quits.
    const BankCase cases[] = {
        {50, 7, "W\r", 0, 57, Esc(1, 33) + "50\r\n \r\n"},
        {50, 7, "W30", 20, 37, ""},
        {50, 7, "W60Q", 50, 7,
         " \r\n" + Esc(5, 31) + "You Don't have that much in the Bank!\r\n" + Esc(0, 0) + Esc(0, 37) + " \r\n"},
        {50, 7, "W-5Q", 50, 7, cheat},
        {50, 70, "D\r", 120, 0, Esc(1, 33) + "70\r\n"},
        {50, 70, "D25", 75, 45, ""},
        {50, 70, "D-5Q", 50, 70, cheat},
        {50, 70, "D71Q", 50, 70, " \r\n" + Esc(0, 37) + "You don't have that much cash!\r\n \r\n"},
        {50, 70, "\r", 50, 70, Esc(1, 31) + "\bQuit!\r\n"},
    };
    for (const BankCase& c : cases) {
        kvtest::TestSession t;
        t.s.config.bankName = "Vice";
        t.s.currentGang.bank = c.bank;
        t.s.currentGang.cash = c.cash;
        t.io.remoteIn = c.keys;
        kv::BankVisit(t.s);

        const std::string& out = t.Seen();
        const std::string screen = Esc(0, 37) + " \r\n \r\nWelcome to The Bank of " + Esc(1, 33) + "Vice\r\n" +
                                   Esc(0, 37) + "What Would you Like to Do?\r\n" + Esc(1, 36) + "W" + Esc(1, 34) + "]" +
                                   Esc(0, 37) + "ithdraw Money,  " + Esc(1, 36) + "D" + Esc(1, 34) + "]" + Esc(0, 37) +
                                   "eposit Money,   " + Esc(1, 36) + "Q" + Esc(1, 34) + "]" + Esc(0, 37) +
                                   "Exit Bank  " + Esc(1, 34) + "] ";
        const std::string thanks =
            Esc(5, 31) + " \r\nThanks for Banking With Us!\r\n" + Esc(0, 0) + Esc(0, 37) + " \r\n";
        EXPECT_EQ(out.substr(0, screen.size()), screen) << c.keys;
        EXPECT_NE(out.find(c.message), std::string::npos) << c.keys;
        // The farewell must be the very last thing sent, after a deal as well as after a quit.
        EXPECT_EQ(out.substr(out.size() - thanks.size()), thanks) << c.keys;
        EXPECT_EQ(t.s.currentGang.bank, c.bankAfter) << c.keys;
        EXPECT_EQ(t.s.currentGang.cash, c.cashAfter) << c.keys;
        // All keys are used up. For the refusals this proves that the menu came back and read the
        // Q.
        EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size()) << c.keys;
    }
}

TEST(BankVisit, WithdrawalPromptShowsTheBalanceAndLimitsTheAnswer) {
    kvtest::TestSession t;
    t.s.currentGang.bank = 50;
    t.io.remoteIn = "W123";  // two characters end the answer; "3" is left
    kv::BankVisit(t.s);
    EXPECT_TRUE(Shows(t, " \r\n" + Esc(0, 37) + "You Have  $" + Esc(1, 33) + "50" + Esc(0, 37) +
                             " Dollars In Your Account.\r\nWithDraw How Much? " + Esc(1, 34) + "[" + Esc(1, 36) + "50" +
                             Esc(1, 34) + "] " + Esc(1, 33) + "12"));
    // Only "12" was taken: 50 - 12 leaves 38. The 12 in cash counts on a new session's gang
    // starting with none.
    EXPECT_EQ(t.s.currentGang.bank, 38);
    EXPECT_EQ(t.s.currentGang.cash, 12);
    EXPECT_EQ(t.io.remotePos, 3u);
}

}  // namespace
