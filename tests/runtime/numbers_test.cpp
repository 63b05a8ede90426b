#include <gtest/gtest.h>

#include "door/runtime/numbers.h"
#include "door/runtime/output.h"
#include "tests/support/fake_channels.h"

using kv::ParseNumber;

TEST(ParseNumber, AcceptsAndRejectsExactly) {
    struct Case { const char* text; bool ok; std::int32_t value; };
    const Case cases[] = {
        {"42", true, 42},           {"  -7", true, -7},         {"+5", true, 5},
        {"$1F", true, 31},          {"-$10", true, -16},        {"$ff", true, 255},
        {"2147483647", true, 2147483647}, {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},   {"$80000000", false, 0},    {"", false, 0},
        {"   ", false, 0},          {"12 ", false, 0},          {"1a", false, 0},
        {"-", false, 0},            {"$", false, 0},            {"four", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        const auto r = ParseNumber(c.text);
        EXPECT_EQ(r.ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    }
}

TEST(Rounding, HalvesGoTheirOwnWay) {
    struct Case { double x; std::int32_t away; std::int32_t even; };
    const Case cases[] = {
        {0.5, 1, 0}, {1.5, 2, 2}, {2.5, 3, 2}, {-0.5, -1, 0}, {-2.5, -3, -2},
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
    EXPECT_EQ(kv::Mul32(100000, 100000), 1410065408);
    EXPECT_EQ(kv::Wrap16(40000), -25536);
    EXPECT_EQ(kv::Wrap16(65540), 4);
}

TEST(Random, RangeUsesLowSixteenBits) {
    kvtest::TestSession t;
    kv::ReseedFromClock(t.s);
    EXPECT_EQ(kv::RandomBelow(t.s, 0), 0);
    EXPECT_EQ(kv::RandomBelow(t.s, 65536), 0);  // low 16 bits are 0
    for (int i = 0; i < 1000; ++i) {
        const auto v = kv::RandomBelow(t.s, 65536 + 10);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
    }
    // Same hundredth, same draw.
    kv::ReseedFromClock(t.s);
    const auto a = kv::RandomBelow(t.s, 1000);
    kv::ReseedFromClock(t.s);
    EXPECT_EQ(kv::RandomBelow(t.s, 1000), a);
}

TEST(Output, BytesAlternateRemoteFirstAndLinesEndInCrLf) {
    kvtest::TestSession t;
    kv::SendText(t.s, "Yes");
    const std::vector<std::pair<char, std::uint8_t>> want = {
        {'R', 'Y'}, {'C', 'Y'}, {'R', 'e'}, {'C', 'e'}, {'R', 's'}, {'C', 's'}};
    EXPECT_EQ(t.io.writes, want);
    t.io.writes.clear();
    kv::SendLine(t.s, "");
    const std::vector<std::pair<char, std::uint8_t>> line = {{'R', 13}, {'R', 10}, {'C', 13}, {'C', 10}};
    EXPECT_EQ(t.io.writes, line);
}

TEST(Output, NumbersColoursAndClearing) {
    kvtest::TestSession t;
    kv::SendNumber(t.s, -2147483647 - 1);
    kv::SendNumber(t.s, 0);
    kv::SetColor(t.s, 5, 36);
    kv::NewLine(t.s);
    EXPECT_EQ(t.io.remoteOut, "-21474836480\x1b[5;36;40m \r\n");
    kvtest::TestSession plain(false, false);
    kv::SetColor(plain.s, 1, 36);
    EXPECT_EQ(plain.io.remoteOut, "");
    EXPECT_EQ(plain.io.consoleOut, "");
    kvtest::TestSession local(true, true);
    kv::ClearScreen(local.s);
    EXPECT_EQ(local.io.remoteOut, "");
    EXPECT_EQ(local.io.consoleOut, "");
    EXPECT_EQ(local.io.consoleClears, 1);
    kv::ClearScreen(t.s);
    EXPECT_EQ(t.io.remoteOut.back(), '\f');
}
