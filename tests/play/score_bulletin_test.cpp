/*
 * Pins down the score bulletin at two levels: its text as built in memory from gang records, then
 * the files written from a stored gang file. The layout tests split the built text into lines and
 * strip the color codes, so that a string index equals a screen column; the first two also compare
 * raw bytes. The file tests each work in a game folder of their own and take the in-memory
 * builder's output as the expected content, so a layout mistake shows up in the first group and a
 * storage or path mistake in the second.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "door/data/score_bulletin.h"
#include "door/play/shared_files.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kvtest::NewGang;

// The bulletin's lines without their CR LF ends.
std::vector<std::string> Lines(const std::string& text) {
    // Text with no bytes gives no lines, and a bare CR LF gives one empty line. An unterminated
    // tail is reported and left out, so the result then holds only the lines before it.
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        if (end == std::string::npos) break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// What the line shows, escape sequences left out.
std::string Visible(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            // The index lands on the closing "m" and the loop's own step moves past it. This
            // relies on every escape sequence in the line ending in "m", as color sequences do.
            i = line.find('m', i);
            continue;
        }
        out += line[i];
    }
    return out;
}

kv::GangRecord Gang(std::int16_t number, const std::string& name, std::int32_t grunts) {
    kv::GangRecord g = NewGang(name, "x");
    g.gangNumber = number;
    g.grunts = grunts;
    g.foodVendors = 1;
    // Computed last, since the score is taken from the record as it stands: 500 grunts and one
    // food vendor come out as 5090 in the slot order test.
    g.score = kv::ComputeScore(g);
    return g;
}

// 1 + 29 + 16 + 33 + 1 = 80 characters, a full screen row. The same rule opens and closes the
// bulletin.
const std::string kRule = "<" + std::string(29, '\xCD') + "The Crime Bosses" + std::string(33, '\xCD') + ">";

// With no gangs the fixed lines are all that is left: four of them blank between and after the
// headings, one before the first rule. Gang lines go in after the first blank under the headings,
// which is why the tests below find the first gang at index 5 and expect eight lines plus one per
// gang.
TEST(ScoreBulletin, EmptyGameHasEightLines) {
    const std::string text = kv::BuildScoreBulletin({});
    const std::string expected =
        "\r\n"
        "\x1b[1;34;40m" +
        kRule +
        "\r\n"
        "\r\n"
        "\x1b[1;33;40m Gang #                Gang Name                  Gang Score      Operations\r\n"
        "\r\n"
        "\r\n"
        "\r\n"
        "\x1b[1;34;40m" +
        kRule + "\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(Lines(text).size(), 8u);
    EXPECT_EQ(kRule.size(), 80u);
}

TEST(ScoreBulletin, OneGangLineByteForByte) {
    kv::GangRecord g = NewGang("Red Dogs", "Ace");
    g.gangNumber = 1;
    g.score = 190;
    const auto lines = Lines(kv::BuildScoreBulletin({g}));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[5],
              "\x1b[1;34;40m[\x1b[1;37;40m  1  \x1b[1;34;40m]"
              "\x1b[0;36;40m                   Red Dogs"
              "                   \x1b[1;34;40m[\x1b[1;33;40m190\x1b[1;34;40m]"
              "            \x1b[1;34;40m{\x1b[1;33;40m1\x1b[1;34;40m}");
    // The number cell takes columns 0 to 6 and the name is right-aligned in the 27 columns from 7
    // to 33, so "Red Dogs" starts at 34 - 8 = 26. "[190]" then fills 53 to 57 and "{1}" fills 70
    // to 72.
    const std::string v = Visible(lines[5]);
    EXPECT_EQ(v.size(), 73u);
    EXPECT_EQ(v.substr(26, 8), "Red Dogs");  // ends in column 33
    EXPECT_EQ(v[57], ']');
    EXPECT_EQ(v[72], '}');
}

TEST(ScoreBulletin, ColumnsForNumbersNamesAndScores) {
    struct Case {
        std::int16_t number;
        std::string name;
        std::int32_t score;
        std::string cell;        // between the number's brackets
        std::size_t scoreClose;  // column of the score's "]"
    };
    // A three-digit number gets a cell of four characters instead of five, which pulls the rest of
    // the line one column left. A name of 29 overflows its 27 columns and pushes the rest two
    // right, uncut. A longer score grows to the left, so its bracket stays put.
    const Case cases[] = {
        {7, "Red Dogs", 190, "  7  ", 57},   {42, "Red Dogs", 190, " 42  ", 57},
        {123, "Red Dogs", 190, "123 ", 56},  {1, std::string(29, 'N'), 190, "  1  ", 59},  // pushed two columns right
        {1, "Red Dogs", -4500, "  1  ", 57},
    };
    for (const Case& c : cases) {
        kv::GangRecord g = NewGang(c.name, "x");
        g.gangNumber = c.number;
        g.score = c.score;
        const std::string v = Visible(Lines(kv::BuildScoreBulletin({g}))[5]);
        SCOPED_TRACE(v);
        EXPECT_EQ(v.substr(1, c.cell.size()), c.cell);
        EXPECT_EQ(v[1 + c.cell.size()], ']');
        const std::string s = "[" + std::to_string(c.score) + "]";
        // Turns the closing column into a starting one: "[-4500]" has seven characters and closes
        // in column 57, so it must start at 57 + 1 - 7 = 51.
        EXPECT_EQ(v.find(s), c.scoreClose + 1 - s.size());
        EXPECT_EQ(v.back(), '}');
        EXPECT_EQ(v.size(), c.scoreClose + 16);
    }
}

TEST(ScoreBulletin, AServedPlayersGangShowsItsBbsTag) {
    struct Case {
        std::string leader;
        std::string shown;
    };
    // The tag comes from the front of the leader's name. Two or eight capitals in brackets count;
    // lower case, empty brackets, nine letters or a hyphen don't, and the gang's name then stands
    // alone.
    const Case cases[] = {
        {"[XA]Ace", "[XA]Red Dogs"},  {"[XB]Ace", "[XB]Red Dogs"}, {"[ABCDEFGH]x", "[ABCDEFGH]Red Dogs"},
        {"Ace", "Red Dogs"},          {"[xa]Ace", "Red Dogs"},     {"[]Ace", "Red Dogs"},
        {"[ABCDEFGHI]x", "Red Dogs"}, {"[X-A]Ace", "Red Dogs"},
    };
    for (const Case& c : cases) {
        kv::GangRecord g = NewGang("Red Dogs", c.leader);
        g.gangNumber = 1;
        g.score = 190;
        const std::string v = Visible(Lines(kv::BuildScoreBulletin({g}))[5]);
        // The name still ends in column 33, right-aligned in its 27.
        EXPECT_EQ(v.substr(34 - c.shown.size(), c.shown.size()), c.shown) << c.leader;
        // The blank before the name shows that no part of a rejected tag leaked in, and the
        // score's column below shows that an accepted tag used up padding instead of widening the
        // line.
        EXPECT_EQ(v[34 - c.shown.size() - 1], ' ') << c.leader;
        EXPECT_EQ(v[57], ']') << c.leader;
    }
}

// 10 + 20 + 30 + 40 + 5 = 105 for the first gang. The second must show its own -3, where a total
// carried over from line to line would give 102.
TEST(ScoreBulletin, OperationsAreEachGangsOwnSum) {
    kv::GangRecord a = NewGang("Alpha", "a");
    a.gangNumber = 1;
    a.territory = 10;
    a.casinos = 20;
    a.drugCartels = 30;
    a.racketeering = 40;
    a.foodVendors = 5;
    kv::GangRecord b = NewGang("Beta", "b");
    b.gangNumber = 2;
    b.foodVendors = -3;
    const auto lines = Lines(kv::BuildScoreBulletin({a, b}));
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_NE(Visible(lines[5]).find("{105}"), std::string::npos);
    EXPECT_NE(Visible(lines[6]).find("{-3}"), std::string::npos);
    EXPECT_EQ(Visible(lines[5]).back(), '}');
    // "{105}" is one character longer than "{-3}", so equal lengths mean the figures are aligned
    // on their closing brace.
    EXPECT_EQ(Visible(lines[5]).size(), Visible(lines[6]).size());
}

TEST(WriteScoreFiles, RebuildsTheFileFromTheGangFileInSlotOrder) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteGangFile({Gang(1, "Red Dogs", 10), Gang(2, "Blue Jays", 500), Gang(3, "Night Owls", 20)});
    // The old file is longer than the new bulletin, so any of it surviving past the new end would
    // break the comparison below.
    kvtest::WriteFileBytes("KORSCORE.ANS", std::string(5000, 'o'));
    kvtest::TestSession t;
    kv::WriteScoreFiles(t.s);

    EXPECT_EQ(t.io.remoteOut, " \r\n\x1b[0;37;40mAppending Score Files......");
    const std::string text = kvtest::ReadFileBytes("KORSCORE.ANS");
    EXPECT_EQ(text, kv::BuildScoreBulletin(kvtest::ReadGangFile()));
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 11u);
    // The highest score stays on the second gang line: the order is that of the slots, not of the
    // scores.
    EXPECT_NE(Visible(lines[6]).find("Blue Jays"), std::string::npos);
    EXPECT_NE(Visible(lines[6]).find("[5090]"), std::string::npos);
    EXPECT_FALSE(kvtest::FileExists("KORSCORE.ANS.new"));
}

TEST(WriteScoreFiles, MissingGangFileIsCreatedAndPartialRecordLeftOut) {
    {
        kvtest::ScopedGameDir dir;
        kvtest::TestSession t;
        kv::WriteScoreFiles(t.s);
        EXPECT_TRUE(kvtest::FileExists("KORVASH.DAT"));
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), kv::BuildScoreBulletin({}));
    }
    {
        kvtest::ScopedGameDir dir;
        const kv::GangRecord g = Gang(1, "Red Dogs", 10);
        // 200 bytes are less than one 423-byte gang record, so the tail must not appear as a
        // second gang.
        kvtest::WriteFileBytes("KORVASH.DAT", kvtest::GangFileBytes({g}) + std::string(200, '\xff'));
        kvtest::TestSession t;
        kv::WriteScoreFiles(t.s);
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), kv::BuildScoreBulletin({g}));
    }
}

TEST(WriteScoreFiles, AlsoWritesTheInstallersLinuxPaths) {
    struct Case {
        std::string ansiPath;  // relative to the test's folder when it starts with "/"
        std::string asciiPath;
        std::string ansiLands;  // where the copies are expected, "" for nowhere
        std::string asciiLands;
        std::string complaint;  // the one line on the sysop's screen, {dir} the test's folder
    };
    // Each path is judged by itself: one that can't be written doesn't stop the other, and DOS or
    // relative paths are passed over without a complaint.
    const Case cases[] = {
        {"/out/scores.ans", "/out/scores.txt", "out/scores.ans", "out/scores.txt", ""},
        {"/out", "/out/", "out/KORSCORE.ANS", "out/KORSCORE.TXT", ""},  // a folder, as DOS copy takes it
        {"C:\\BBS\\KORSCORE.ANS", "", "", "", ""},                      // DOS paths: the batch file's
        {"out\\a.ans", "out/b.txt", "", "", ""},                        // not absolute
        {"/missing/KORSCORE.ANS", "/out/KORSCORE.TXT", "", "out/KORSCORE.TXT",
         "korvash: can't write {dir}/missing/KORSCORE.ANS (error 2: No such file or directory)"},
        {"/out/fifo", "", "", "",
         "korvash: can't write {dir}/out/fifo (error 22: Invalid argument)"},  // never replaced by a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansiPath + " " + c.asciiPath);
        kvtest::ScopedGameDir dir;
        std::filesystem::create_directory("out");
        // A pipe stands in for a target that exists but is no regular file. It must still be a
        // pipe after the write.
        ASSERT_EQ(::mkfifo("out/fifo", 0600), 0);
        const auto absolute = [&](const std::string& p) { return p.starts_with("/") ? dir.path() + p : p; };
        kvtest::WriteGangFile({Gang(1, "Red Dogs", 10), Gang(2, "Blue Jays", 500)});
        kvtest::TestSession t;
        t.s.config.ansiScorePath = absolute(c.ansiPath);
        t.s.config.asciiScorePath = absolute(c.asciiPath);
        kv::WriteScoreFiles(t.s);

        const std::string ansi = kv::BuildScoreBulletin(kvtest::ReadGangFile());
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), ansi);
        if (!c.ansiLands.empty()) {
            EXPECT_EQ(kvtest::ReadFileBytes(c.ansiLands), ansi);
        }
        if (!c.asciiLands.empty()) {
            EXPECT_EQ(kvtest::ReadFileBytes(c.asciiLands), kv::PlainBulletin(ansi));
        }
        EXPECT_TRUE(std::filesystem::is_fifo("out/fifo"));
        std::size_t copies = 0;
        for (const auto& e : std::filesystem::directory_iterator("out")) {
            if (e.path().filename() == "fifo") continue;
            ++copies;
            EXPECT_EQ(e.path().string().find(".new"), std::string::npos) << e.path();
        }
        // Counting catches copies in unexpected places: had the relative "out/b.txt" been written,
        // the count would be 1 where 0 is expected.
        EXPECT_EQ(copies, (c.ansiLands.empty() ? 0u : 1u) + (c.asciiLands.empty() ? 0u : 1u));
        // The caller sees only the progress text; the sysop's mirror also
        // the one line about a path that can't be written.
        const std::string progress = " \r\n\x1b[0;37;40mAppending Score Files......";
        EXPECT_EQ(t.io.remoteOut, progress);
        std::string complaint = c.complaint;
        // The folder's path is known only at run time, so it is filled in here; 5 is the length of
        // "{dir}".
        if (const auto at = complaint.find("{dir}"); at != std::string::npos) complaint.replace(at, 5, dir.path());
        EXPECT_EQ(t.io.consoleOut, progress + (complaint.empty() ? "" : "\r\n" + complaint + "\r\n"));
    }
}

}  // namespace
