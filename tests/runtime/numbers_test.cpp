/*
 * Checks number draws and the exact bytes of output against fake channels that log each write with
 * its side, R for remote and C for console. A session is built as remote with ANSI unless told
 * otherwise.
 */
#include <gtest/gtest.h>

#include "door/runtime/output.h"
#include "door/runtime/random.h"
#include "tests/support/fake_channels.h"

TEST(Random, RangeUsesLowSixteenBits) {
    kvtest::TestSession t;
    kv::ReseedFromClock(t.s.random, t.io);
    EXPECT_EQ(kv::RandomBelow(t.s.random, 0), 0);
    EXPECT_EQ(kv::RandomBelow(t.s.random, 65536), 0);  // low 16 bits are 0
    for (int i = 0; i < 1000; ++i) {
        // 65546 keeps only its low 16 bits, which are 10, so draws lie in 0 to 9.
        const auto v = kv::RandomBelow(t.s.random, 65536 + 10);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 10);
    }
    // Same hundredth, same draw.
    kv::ReseedFromClock(t.s.random, t.io);
    const auto a = kv::RandomBelow(t.s.random, 1000);
    kv::ReseedFromClock(t.s.random, t.io);
    EXPECT_EQ(kv::RandomBelow(t.s.random, 1000), a);
}

TEST(Output, BytesAlternateRemoteFirstAndLinesEndInCrLf) {
    kvtest::TestSession t;
    kv::SendText(t.s, "Yes");
    const std::vector<std::pair<char, std::uint8_t>> want = {{'R', 'Y'}, {'C', 'Y'}, {'R', 'e'},
                                                             {'C', 'e'}, {'R', 's'}, {'C', 's'}};
    EXPECT_EQ(t.io.writes, want);
    t.io.writes.clear();
    kv::SendLine(t.s, "");
    // Text alternates byte by byte, but a line end goes out as a whole pair per side.
    const std::vector<std::pair<char, std::uint8_t>> line = {{'R', 13}, {'R', 10}, {'C', 13}, {'C', 10}};
    EXPECT_EQ(t.io.writes, line);
}

TEST(Output, NumbersColoursAndClearing) {
    kvtest::TestSession t;
    // Written as a subtraction because 2147483648 does not fit an int.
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
    // A local clear is a console call, not a byte; the remote side gets a form feed.
    EXPECT_EQ(local.io.consoleClears, 1);
    kv::ClearScreen(t.s);
    EXPECT_EQ(t.io.remoteOut.back(), '\f');
}
