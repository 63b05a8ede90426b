// Sysop scoreboard and game statistics.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/formats/gang_record.h"
#include "door/sysop/sysop.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// Checks the text that the sysop's statistics and scoreboard calls send to the remote side, given
// a gang file or a bulletin written just before. Each test scripts its keys, makes the call and
// searches remoteOut; RowOf cuts a single table row out of that text so columns can be measured
// from its start. Where the needed file is absent, the call throws kv::EndOfRun, and ExitCodeOf
// returns its code for comparison.
struct ViewsFixture : ::testing::Test {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{false, false};
    ViewsFixture() { t.s.drop.systemName = "The Test Board"; }

    // The output line that starts with `label` followed by a space.
    std::string RowOf(const std::string& label) const {
        // The line break in front ties the label to the start of a line, and the space behind it
        // keeps a longer word from matching. The result has no line break; it is empty if no row
        // matches.
        const std::string& out = t.io.remoteOut;
        const auto at = out.find("\r\n" + label + " ");
        if (at == std::string::npos) return {};
        // Starts past the break just matched; searching from at would find that same break again.
        const auto end = out.find("\r\n", at + 2);
        return out.substr(at + 2, end - at - 2);
    }
};

// Returns -1 if f comes back normally, which no test here accepts as the code of an ended run.
int ExitCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::EndOfRun& e) {
        return e.code;
    }
    return -1;
}

TEST_F(ViewsFixture, StatisticsRowEndsTotalAtColumn35AndAverageAt67) {
    kv::GangRecord g = kvtest::NewGang("Alpha", "Ann");
    g.grunts = 100;
    kvtest::WriteGangFile({g});
    t.io.remoteIn = "\r";
    kv::GameStatistics(t.s);
    const std::string row = RowOf("Grunts");
    // 6 letters, 26 blanks and 3 digits make 35 columns; 29 more blanks and 3 digits make 67. With
    // a single gang the average equals the total.
    EXPECT_EQ(row, "Grunts" + std::string(26, ' ') + "100" + std::string(29, ' ') + "100");
    EXPECT_EQ(row.find("100") + 3, 35u);
    EXPECT_EQ(row.size(), 67u);
    EXPECT_NE(t.io.remoteOut.find("Searching Data Files........DONE!\r\nTotal Gangs Found - 1\r\n"), std::string::npos);
}

// The banks add up to 3 * 2000000000 = 6000000000, more than an unsigned 32-bit sum can hold
// (4294967295). Cash is 2 + 2 - 1 = 3, so a negative amount lowers the total. Tanks are 1 + 1 + 2
// = 4, and 4 / 3 = 1.33 shows as 1.
TEST_F(ViewsFixture, StatisticsSumsBeyond32BitsExactlyAndRoundsAverages) {
    std::vector<kv::GangRecord> gangs;
    const std::int16_t tanks[] = {1, 1, 2};
    for (int i = 0; i < 3; ++i) {
        kv::GangRecord g = kvtest::NewGang("Gang" + std::to_string(i), "Leader" + std::to_string(i));
        g.bank = 2000000000;
        g.cash = i == 2 ? -1 : 2;  // 3 / 3 = 1
        g.tanks = tanks[i];
        gangs.push_back(g);
    }
    // Slot 0 holds a record full of numbers that must not count.
    kv::GangRecord junk = kvtest::NewGang("Junk", "Nobody");
    junk.bank = 999;
    junk.tanks = 77;
    std::string bytes = kvtest::GangFileBytes(gangs);
    const kv::GangBytes slot0 = kv::EncodeGang(junk);
    // Overwrites as many bytes as it inserts, so the gangs behind slot 0 keep their offsets. If
    // the slot were counted, the tanks would total 81 instead of 4.
    bytes.replace(0, slot0.size(), std::string(slot0.begin(), slot0.end()));
    kvtest::WriteFileBytes("KORVASH.DAT", bytes);

    t.io.remoteIn = "\r";
    kv::GameStatistics(t.s);
    const struct {
        const char* label;
        const char* total;
        const char* average;
    } rows[] = {
        {"Bank $$", "6000000000", "2000000000"},
        {"Tanks", "4", "1"},
        {"Cash $$", "3", "1"},
        {"HitMen", "3", "1"},
        {"Food Vendors", "3", "1"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        const std::string row = RowOf(r.label);
        ASSERT_FALSE(row.empty());
        const std::string total(r.total), average(r.average);
        EXPECT_EQ(row.substr(35 - total.size(), total.size()), total);
        // Between the label and the total there may be only blanks. The ten digits of the bank
        // total, for instance, have to start at column index 25. The search begins behind the
        // label because a label can itself contain a blank.
        EXPECT_EQ(row.substr(0, 35).find_first_not_of(' ', std::string(r.label).size()), 35 - total.size());
        EXPECT_EQ(row.size(), 67u);
        EXPECT_EQ(row.substr(67 - average.size()), average);
    }
}

TEST_F(ViewsFixture, StatisticsOfAnEmptyGameShowsNoTable) {
    // Two forms of a game without gangs: a file of no bytes, and one holding slot 0 alone.
    for (const std::string& bytes : {std::string(), std::string(423, '\0')}) {
        kvtest::TestSession run{false, false};
        kvtest::WriteFileBytes("KORVASH.DAT", bytes);
        run.io.remoteIn = "\r";
        kv::GameStatistics(run.s);
        EXPECT_NE(run.io.remoteOut.find("There are currently no players in the game.\r\n"
                                        "If you would like to play, leave the menu\r\n"
                                        "and go into the Korvash v1.0 Door.\r\n"),
                  std::string::npos);
        EXPECT_EQ(run.io.remoteOut.find("Statistic"), std::string::npos);
        // Exactly one key was read, the Enter for the pause.
        EXPECT_EQ(run.io.remotePos, 1u);
    }
}

TEST_F(ViewsFixture, StatisticsWithoutGangFileEnds) {
    EXPECT_EQ(ExitCodeOf([&] { kv::GameStatistics(t.s); }), 1);
    EXPECT_NE(t.io.remoteOut.find("The Korvash Data File [KORVASH.DAT]\r\nis missing or un-installed, please\r\n"
                                  "inform the SysOp\r\n"),
              std::string::npos);
}

TEST_F(ViewsFixture, ScoreboardSendsTheWholeFileThenOnePause) {
    std::string file;
    // Sixty lines are more than a usual 24- or 25-line screen, so a pause per page would break up
    // the text and the search for the whole file would fail.
    for (int i = 1; i <= 60; ++i) file += "\x1b[1;32mline " + std::to_string(i) + "\r\n";
    kvtest::WriteFileBytes("KORSCORE.ANS", file);
    t.io.remoteIn = "\r";
    kv::SysopScoreboard(t.s);
    const std::string& out = t.io.remoteOut;
    const auto body = out.find(file);
    ASSERT_NE(body, std::string::npos);
    // The first prompt of the whole output is also the first one after the file, so none comes
    // ahead of it.
    EXPECT_EQ(out.find("Press <"), out.find("Press <", body));
    EXPECT_EQ(out.find("Press <", out.find("Press <") + 1), std::string::npos);
    EXPECT_NE(out.find(" Courtesy of :\r\nThe Test Board\r\n"), std::string::npos);
}

TEST_F(ViewsFixture, ScoreboardLinesEndAsOnThePlayersScoreboard) {
    // The literal is split after \x1a because a hex escape takes in every hex digit that follows,
    // and the f of five is one. Lone CR, lone LF and CR LF each have to come out as one CR LF.
    kvtest::WriteFileBytes("KORSCORE.ANS",
                           "one\rtwo\nthree\r\nfour\x1a"
                           "five\r\n");
    t.io.remoteIn = "\r";
    kv::SysopScoreboard(t.s);
    EXPECT_NE(t.io.remoteOut.find("\r\n \r\none\r\ntwo\r\nthree\r\nfour\r\nPress <"), std::string::npos);
    // Byte 0x1a ends the text: what follows it in the file is not sent, while the line before it
    // still gets its line break.
    EXPECT_EQ(t.io.remoteOut.find("five"), std::string::npos);
}

TEST_F(ViewsFixture, ScoreboardWithoutBulletinEnds) {
    t.io.remoteIn = "\r";
    EXPECT_EQ(ExitCodeOf([&] { kv::SysopScoreboard(t.s); }), 1);
    EXPECT_NE(t.io.remoteOut.find("There Are No Scores, the Game has not yet begun!\r\n"
                                  "The Game Is Afoot! Kick some BUTT!\r\n"),
              std::string::npos);
}

}  // namespace
