/*
 * Pins down the number helpers in kv: parsing, the two ways of rounding halves, and arithmetic
 * that wraps. The cases are tables of inputs and exact results; the ParseNumber meant here is
 * kv's, not the installer's function of the same name.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "door/base/numbers.h"

using kv::ParseNumber;

TEST(ParseNumber, AcceptsAndRejectsExactly) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // The rows sit on both sides of the 32-bit limits; "$80000000" must fail, not wrap to a
    // negative number. The minimum is written as a subtraction because 2147483648 does not fit an
    // int literal.
    const Case cases[] = {
        {"42", true, 42},
        {"  -7", true, -7},
        {"+5", true, 5},
        {"$1F", true, 31},
        {"-$10", true, -16},
        {"$ff", true, 255},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"$80000000", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"12 ", false, 0},
        {"1a", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"four", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        const auto r = ParseNumber(c.text);
        EXPECT_EQ(r.ok, c.ok) << '"' << c.text << '"';
        // Checked for rejected text too: "12 " has to give 0, not the 12 read so far.
        EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    }
}

TEST(Rounding, HalvesGoTheirOwnWay) {
    struct Case {
        double x;
        std::int32_t away;
        std::int32_t even;
    };
    // All inputs are exact in binary, so 2.5 really is a half: away from zero gives 3, to even
    // gives 2.
    const Case cases[] = {
        {0.5, 1, 0},  {1.5, 2, 2},  {2.5, 3, 2}, {-0.5, -1, 0}, {-2.5, -3, -2},
        {2.75, 3, 3}, {2.25, 2, 2}, {0.0, 0, 0}, {3.0, 3, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv::RoundHalfAway(c.x), c.away) << c.x;
        EXPECT_EQ(kv::RoundHalfEven(c.x), c.even) << c.x;
    }
    EXPECT_EQ(kv::RoundHalfEven(2147483648.0), -2147483647 - 1);  // wraps like a 32-bit store
}

TEST(Wrapping, ThirtyTwoAndSixteenBits) {
    EXPECT_EQ(kv::Add32(2147483647, 1), -2147483647 - 1);
    // 10000000000 less twice 4294967296 leaves 1410065408.
    EXPECT_EQ(kv::Mul32(100000, 100000), 1410065408);
    EXPECT_EQ(kv::Wrap16(40000), -25536);
    EXPECT_EQ(kv::Wrap16(65540), 4);
}
