// The league table's ranking: BBSes by their gangs' total score, ties by
// tag, the game's own gangs under its name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/data/league.h"
#include "door/data/server_file.h"
#include "tests/support/game_files.h"

namespace {

// Checks how kv::RankLeague orders and totals BBSes and how kv::LeagueGangOf turns a gang record
// into a league entry. The ranking cases pass through ExpectRows, which copies the result into
// plain Row values by way of Rows and compares them field by field with hand-written ones. The
// tests share no state and read no game directory, so their order does not matter.
kv::ServedBbs Bbs(const std::string& tag, const std::string& name) {
    kv::ServedBbs b;
    b.tag = tag;
    b.name = name;
    return b;
}

kv::LeagueGang Entry(const std::string& tag, const std::string& name, std::int32_t score) { return {tag, name, score}; }

struct Row {
    std::int64_t rank;
    std::string tag;
    std::string name;
    std::int64_t gangs;
    std::int64_t total;
    std::string best;
};

std::vector<Row> Rows(const std::vector<kv::LeagueRow>& rows) {
    std::vector<Row> out;
    for (const kv::LeagueRow& r : rows) out.push_back({r.rank, r.tag, r.name, r.gangs, r.totalScore, r.bestGang});
    return out;
}

void ExpectRows(const std::vector<kv::LeagueRow>& got, const std::vector<Row>& want) {
    const std::vector<Row> rows = Rows(got);
    // A size mismatch leaves this function before the loop can index past the end of want. It does
    // not end the calling test, which goes on to its next case.
    ASSERT_EQ(rows.size(), want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].rank, want[i].rank);
        EXPECT_EQ(rows[i].tag, want[i].tag);
        EXPECT_EQ(rows[i].name, want[i].name);
        EXPECT_EQ(rows[i].gangs, want[i].gangs);
        EXPECT_EQ(rows[i].total, want[i].total);
        EXPECT_EQ(rows[i].best, want[i].best);
    }
}

TEST(RankLeague, OrdersByTotalThenTag) {
    // Listed in reverse tag order, so the XA, XB, XC order wanted below must come from the ranking
    // and not from the input.
    const std::vector<kv::ServedBbs> bbses = {Bbs("XC", "Quiet Board"), Bbs("XB", "Bits"), Bbs("XA", "Xanadu")};
    struct Case {
        const char* what;
        std::vector<kv::LeagueGang> gangs;
        std::vector<Row> rows;
    };
    // In the second case XB's 400 + 500 equals XA's 900, so both rank 1, and XC has two BBSes
    // above it and ranks 3. In the last case XA sums to -7 - 7 - 9 = -23 and falls below XC, whose
    // total without gangs is 0.
    const Case cases[] = {
        {"no gangs: every BBS at 0, in tag order, all first",
         {},
         {{1, "XA", "Xanadu", 0, 0, ""}, {1, "XB", "Bits", 0, 0, ""}, {1, "XC", "Quiet Board", 0, 0, ""}}},
        {"a tie shares its rank; the next counts every BBS above it",
         {Entry("XB", "Blue", 400), Entry("XA", "Red", 900), Entry("XB", "Owls", 500), Entry("XC", "Low", 10)},
         {{1, "XA", "Xanadu", 1, 900, "Red"},
          {1, "XB", "Bits", 2, 900, "Owls"},
          {3, "XC", "Quiet Board", 1, 10, "Low"}}},
        {"local gangs under the game's name; a tag no longer listed on its own",
         {Entry("", "Home", 300), Entry("ZZ", "Gone", 50), Entry("", "Away", 20), Entry("XA", "Red", 5)},
         {{1, "", "The Game", 2, 320, "Home"},
          {2, "ZZ", "", 1, 50, "Gone"},
          {3, "XA", "Xanadu", 1, 5, "Red"},
          {4, "XB", "Bits", 0, 0, ""},
          {4, "XC", "Quiet Board", 0, 0, ""}}},
        {"negative scores; the best is the highest, the first of equals",
         {Entry("XA", "First", -7), Entry("XA", "Second", -7), Entry("XA", "Worst", -9), Entry("XB", "Even", 0)},
         {{1, "XB", "Bits", 1, 0, "Even"}, {1, "XC", "Quiet Board", 0, 0, ""}, {3, "XA", "Xanadu", 3, -23, "First"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectRows(kv::RankLeague(bbses, "The Game", c.gangs), c.rows);
    }
}

TEST(RankLeague, TotalsPastThirtyTwoBitsDoNotWrap) {
    const std::vector<kv::ServedBbs> bbses = {Bbs("XA", "Xanadu"), Bbs("XB", "Bits")};
    std::vector<kv::LeagueGang> gangs(5, Entry("XA", "Max", 2147483647));
    // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit a 32-bit
    // int. Two of them make -4294967296, which would wrap to 0 in 32 bits.
    gangs.push_back(Entry("XB", "Low", -2147483647 - 1));
    gangs.push_back(Entry("XB", "Low too", -2147483647 - 1));
    const auto rows = kv::RankLeague(bbses, "", gangs);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].totalScore, std::int64_t{5} * 2147483647);
    EXPECT_EQ(rows[1].totalScore, std::int64_t{-4294967296});
    EXPECT_EQ(rows[1].bestGang, "Low");
}

TEST(LeagueGangOf, TheLeadersTagOrNone) {
    struct Case {
        std::string leader;
        std::string tag;
    };
    // A lower-case or empty tag counts as none, so such a gang is entered with the empty tag that
    // RankLeague files under the game's own name.
    const Case cases[] = {{"[XA]Ace", "XA"}, {"[B2B]Bo", "B2B"}, {"Dee", ""}, {"[xa]Ace", ""}, {"[]Ace", ""}};
    for (const Case& c : cases) {
        kv::GangRecord g = kvtest::NewGang("Crew", c.leader);
        g.score = 42;
        const kv::LeagueGang entry = kv::LeagueGangOf(g);
        EXPECT_EQ(entry.tag, c.tag) << c.leader;
        EXPECT_EQ(entry.gangName, "Crew");
        EXPECT_EQ(entry.score, 42);
    }
}

}  // namespace
