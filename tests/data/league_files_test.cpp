// The league table as files: KORLEAGUE.ANS and KORLEAGUE.TXT in the
// bulletins' colours and box, and a section of KORSCORE.HTM, written with
// the bulletins wherever SERVER.KOR lists BBSes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "door/data/league.h"
#include "door/data/league_bulletin.h"
#include "door/data/score_bulletin.h"
#include "door/data/server_file.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"

namespace {

// Checks the league table on two levels. The LeagueBulletin tests hand rows to the builders and
// compare literal bytes, while the LeagueGame tests run the whole rewrite in a game directory and
// read the files back. There data goes from the fixture's gangs and SERVER.KOR through Rewrite to
// disk, and ExpectLeagueFiles rebuilds the expected files from what was stored, so it has to
// follow a Rewrite. Because that check uses the same builders as the rewrite, some tests also
// assert literal rows. The fixed time kWritten stands in for the clock, so the page can be
// compared byte for byte.
const kv::TimeOfDay kWritten{2027, 1, 4, 22, 30, 0, 0};

std::string Sp(std::size_t n) { return std::string(n, ' '); }

const std::string kBlue = "\x1b[1;34;40m";
const std::string kWhite = "\x1b[1;37;40m";
const std::string kYellow = "\x1b[1;33;40m";
const std::string kCyan = "\x1b[0;36;40m";
// The rule fills an 80-column line: 1 + 29 + 17 + 32 + 1, with 0xCD the double horizontal line of
// code page 437.
const std::string kRule = "<" + std::string(29, '\xCD') + "The BBS Standings" + std::string(32, '\xCD') + ">";

TEST(LeagueBulletin, TheBulletinsBoxTwoLinesABbs) {
    // The first total does not fit in 32 bits, so it has to stay 64-bit all the way to the text.
    // The second row covers an empty tag, an empty best gang and a two-digit rank.
    const std::vector<kv::LeagueRow> rows = {{1, "XA", "Xanadu BBS", 3, 10737418235, "Red Dogs", 900},
                                             {12, "", "The Game", 0, 0, "", 0}};
    // The gap after the gang count shrinks as the total grows, which keeps the closing bracket at
    // column 44: 9 + 3 + 19 + 13 for the eleven digits, 9 + 3 + 29 + 3 for the single 0. A missing
    // tag still takes its ten columns, hence 12 spaces instead of 2.
    const std::string expected = "\r\n" + kBlue + kRule + "\r\n\r\n" + kYellow + " Rank    Tag       BBS Name\r\n" +
                                 "         Gangs                   Total Score  Best Gang\r\n\r\n" +
                                 // [  1  ]  XA        Xanadu BBS
                                 kBlue + "[" + kWhite + "  1  " + kBlue + "]  " + kWhite + "XA" + Sp(8) + kCyan +
                                 "Xanadu BBS\r\n" +
                                 // the gangs at column 9, the total ending at 44
                                 Sp(9) + kBlue + "{" + kYellow + "3" + kBlue + "}" + Sp(10 + 9) + kBlue + "[" +
                                 kYellow + "10737418235" + kBlue + "]  " + kCyan + "Red Dogs\r\n" +
                                 // no tag, no best gang
                                 kBlue + "[" + kWhite + " 12  " + kBlue + "]" + Sp(12) + kCyan + "The Game\r\n" +
                                 Sp(9) + kBlue + "{" + kYellow + "0" + kBlue + "}" + Sp(10 + 19) + kBlue + "[" +
                                 kYellow + "0" + kBlue + "]\r\n" + "\r\n\r\n" + kBlue + kRule + "\r\n";
    EXPECT_EQ(kv::BuildLeagueBulletin(rows), expected);
}

TEST(LeagueBulletin, ControlBytesInANameNeverDriveATerminalOrThePage) {
    const std::vector<kv::LeagueRow> rows = {{1, "XA", "Bell\x07\x1b[2J", 1, 5, "Crew\r\n", 5}};
    const std::string ansi = kv::BuildLeagueBulletin(rows);
    // Each control byte becomes one question mark, so the bell and the escape give two and the
    // harmless rest of the sequence stays as text.
    EXPECT_NE(ansi.find("Bell??[2J\r\n"), std::string::npos);
    EXPECT_NE(ansi.find("Crew??\r\n"), std::string::npos);
    std::string page;
    // The call returns the same bulletin it turns into the page section, so one build can serve
    // both files.
    EXPECT_EQ(kv::AppendLeagueSection(page, rows), ansi);
    // The cast matters where char is signed: the UTF-8 bytes of the box characters would otherwise
    // compare as negative and fail.
    for (const char c : page) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

// A game server's directory: SERVER.KOR with three BBSes, gangs of two of
// them and one local gang.
struct LeagueGame : ::testing::Test {
    kvtest::ScopedGameDir dir;
    // The roster the next Rewrite stores. Changing it has no effect on any file until then.
    std::vector<kv::GangRecord> gangs;

    void SetUp() override {
        kvtest::WriteFileBytes("SERVER.KOR",
                               "# two BBSes with players, one without\n"
                               "tag=XA name=\"Xanadu BBS\" port=5601\n"
                               "tag=XB name=\"Bits & Bytes\" port=5602\n"
                               "tag=XC name=\"Quiet Board\" port=5603\n");
        // The bracketed tag before a leader's name assigns the gang to a BBS, and a leader without
        // one counts for the local game. The totals are XA 900, XB 400 + 500 = 900 and local 100,
        // a deliberate tie at the top, with XC left at 0.
        gangs = {Gang("Red Dogs", "[XA]Ace", 900), Gang("Blue Jays", "[XB]Bo", 400), Gang("Night Owls", "[XB]Cy", 500),
                 Gang("Home Crew", "Dee", 100)};
    }

    static kv::GangRecord Gang(const std::string& name, const std::string& leader, std::int32_t score) {
        kv::GangRecord g = kvtest::NewGang(name, leader);
        g.score = score;
        return g;
    }

    // Stores the gangs before rewriting, since RewriteScoreFiles is not handed them and takes them
    // from the game directory. A failed ASSERT here leaves only this helper, not the test that
    // called it.
    void Rewrite() {
        kvtest::WriteGangFile(gangs);
        // No copies beyond the game directory.
        kv::ConfigRecord config = kvtest::DefaultConfig();
        config.ansiScorePath.clear();
        config.asciiScorePath.clear();
        const kv::ScoreFilesResult r = kv::RewriteScoreFiles(config, "The Game", "", [] { return kWritten; });
        ASSERT_EQ(r.outcome, kv::FileOutcome::Ok);
        ASSERT_TRUE(r.sysopNotes.empty());
    }

    // The three forms, each byte for byte what the builders make of the
    // gangs as stored.
    void ExpectLeagueFiles() {
        std::vector<kv::LeagueGang> entries;
        const std::vector<kv::GangRecord> stored = kvtest::ReadGangFile();
        for (const kv::GangRecord& g : stored) entries.push_back(kv::LeagueGangOf(g));
        // Dereferenced unchecked, so this helper is only for tests whose SERVER.KOR exists and
        // parses.
        const kv::ServerFile server = *kv::ReadServerFile().file;
        const auto rows = kv::RankLeague(server.bbses, server.title.value_or("The Game"), entries);
        const std::string ansi = kv::BuildLeagueBulletin(rows);
        EXPECT_EQ(kvtest::ReadFileBytes("KORLEAGUE.ANS"), ansi);
        // The text form is derived from the coloured one, so the two cannot differ in content.
        EXPECT_EQ(kvtest::ReadFileBytes("KORLEAGUE.TXT"), kv::PlainBulletin(ansi));
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.HTM"), kv::BuildScorePage(stored, "The Game", kWritten, rows));
        // The gangs' own bulletin takes no league rows and must come out the same with or without
        // a league.
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.ANS"), kv::BuildScoreBulletin(stored));
    }

    // Returns just the BBS rows, two lines for each. Six lines precede them (blank, rule, blank,
    // two headings, blank) and three follow (two blanks, rule), so with nine lines or fewer there
    // is no row and the result is empty.
    static std::vector<std::string> TableLines(const std::string& plain) {
        std::vector<std::string> out;
        for (std::size_t at = 0, end; (end = plain.find("\r\n", at)) != std::string::npos; at = end + 2)
            out.push_back(plain.substr(at, end - at));
        return out.size() > 9 ? std::vector<std::string>(out.begin() + 6, out.end() - 3) : std::vector<std::string>{};
    }
};

TEST_F(LeagueGame, RanksTheBbsesAndFollowsEveryRewrite) {
    Rewrite();
    ExpectLeagueFiles();
    // Equal totals share a rank and use up the next one: XA and XB are both 1 at 900, and the
    // local game is 3. XB's best gang is Night Owls, whose 500 beats 400.
    EXPECT_EQ(TableLines(kvtest::ReadFileBytes("KORLEAGUE.TXT")), (std::vector<std::string>{
                                                                      "[  1  ]  XA        Xanadu BBS",
                                                                      Sp(9) + "{1}" + Sp(27) + "[900]  Red Dogs",
                                                                      "[  1  ]  XB        Bits & Bytes",
                                                                      Sp(9) + "{2}" + Sp(27) + "[900]  Night Owls",
                                                                      "[  3  ]" + Sp(12) + "The Game",
                                                                      Sp(9) + "{1}" + Sp(27) + "[100]  Home Crew",
                                                                      "[  4  ]  XC        Quiet Board",
                                                                      Sp(9) + "{0}" + Sp(29) + "[0]",
                                                                  }));

    // The next turn's rewrite: XB's gangs pull ahead, the new XC gang
    // takes the local gang's place.
    gangs[1].score = 1000;
    gangs.push_back(Gang("Fresh Faces", "[XC]Eve", 150));
    Rewrite();
    ExpectLeagueFiles();
    const std::vector<std::string> lines = TableLines(kvtest::ReadFileBytes("KORLEAGUE.TXT"));
    // Four BBSes at two lines each. It is an ASSERT because the indexes below would run past a
    // shorter table.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "[  1  ]  XB        Bits & Bytes");
    // XB now has 1000 + 500 = 1500, and its best gang changes to Blue Jays. The fourth digit takes
    // one space from the gap, 26 instead of 27.
    EXPECT_EQ(lines[1], Sp(9) + "{2}" + Sp(26) + "[1500]  Blue Jays");
    EXPECT_EQ(lines[2], "[  2  ]  XA        Xanadu BBS");
    EXPECT_EQ(lines[4], "[  3  ]  XC        Quiet Board");
    EXPECT_EQ(lines[5], Sp(9) + "{1}" + Sp(27) + "[150]  Fresh Faces");
    EXPECT_EQ(lines[6], "[  4  ]" + Sp(12) + "The Game");
}

// A server's title= names its own gangs, whichever name the caller's
// rewrite gives the page.
TEST_F(LeagueGame, LocalGangsCountUnderTheServersTitle) {
    // Replaces the file from SetUp. XC is no longer listed, so the local game, with 100, ranks
    // third and last.
    kvtest::WriteFileBytes("SERVER.KOR",
                           "title=\"The Korvash League\"\n"
                           "tag=XA name=\"Xanadu BBS\" port=5601\n"
                           "tag=XB name=\"Bits & Bytes\" port=5602\n");
    Rewrite();
    ExpectLeagueFiles();
    const std::string plain = kvtest::ReadFileBytes("KORLEAGUE.TXT");
    EXPECT_NE(plain.find("\r\n[  3  ]" + Sp(12) + "The Korvash League\r\n"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("The Game"), std::string::npos);
}

// What a browser shows of the page's second <pre>, tags dropped and the
// entities read back; code page 437 is left as the page's UTF-8.
std::string SectionText(const std::string& page) {
    // The gang table has a pre block of its own, so the search for the league's starts at the
    // heading. A failed find carries through the later ones and ends in the empty string.
    const std::size_t h2 = page.find("<h2>");
    const std::size_t from = page.find("<pre>\n", h2);
    const std::size_t to = page.find("</pre>", from);
    if (h2 == std::string::npos || from == std::string::npos || to == std::string::npos) return "";
    const std::string pre = page.substr(from + 6, to - from - 6);
    std::string out;
    for (std::size_t i = 0; i < pre.size(); ++i) {
        if (pre[i] == '<') {
            i = pre.find('>', i);
        } else if (pre[i] == '&') {
            const std::size_t end = pre.find(';', i);
            const std::string e = pre.substr(i, end + 1 - i);
            // Whatever is not one of the four named entities reads as an apostrophe, which the
            // page writes as a numeric entity.
            out += e == "&lt;" ? "<" : e == "&gt;" ? ">" : e == "&amp;" ? "&" : e == "&quot;" ? "\"" : "'";
            i = end;
        } else {
            out += pre[i];
        }
    }
    return out;
}

TEST_F(LeagueGame, TheSectionUnderTheGangTableShowsTheTextFile) {
    Rewrite();
    const std::string page = kvtest::ReadFileBytes("KORSCORE.HTM");
    const std::size_t gangTable = page.find("Red Dogs");
    const std::size_t heading = page.find("</pre>\n<h2>BBS Standings</h2>\n<pre>\n");
    ASSERT_NE(heading, std::string::npos);
    // Red Dogs is also a best gang in the league section, but find returns the first place, which
    // has to be in the gang table above the heading.
    EXPECT_LT(gangTable, heading);
    EXPECT_LT(heading, page.find("<p>Written 2027-01-04 22:30:00</p>"));
    std::string plain = kvtest::ReadFileBytes("KORLEAGUE.TXT");
    std::erase(plain, '\r');
    const std::string bar = "\u2550";
    std::string shown = SectionText(page);
    // The page holds each bar as three UTF-8 bytes and the text file as the single byte 0xCD.
    // Converting back makes them comparable, and the loop ends because the replacement never
    // contains the sequence searched for.
    for (std::size_t at; (at = shown.find(bar)) != std::string::npos;) shown.replace(at, bar.size(), "\xCD");
    EXPECT_EQ(shown, plain);
}

TEST_F(LeagueGame, HostileBbsNamesAreInertInThePage) {
    kvtest::WriteFileBytes("SERVER.KOR",
                           "tag=XA name=\"<script>alert(1)</script>\" port=5601\n"
                           "tag=XB name=\"</pre><img src=x onerror=alert(1)>\" port=5602\n"
                           "tag=XC name=O\"Neil's&amp;Co port=5603\n");
    Rewrite();
    ExpectLeagueFiles();
    const std::string page = kvtest::ReadFileBytes("KORSCORE.HTM");
    // The last pattern tells a name that closed the block from the page's own closing tag, which
    // has a line break between it and the heading.
    for (const char* markup : {"<script", "<img", "onerror=alert(1)>", "</pre><"})
        EXPECT_EQ(page.find(markup), std::string::npos) << markup;
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // The name already contains an entity as plain text, so its ampersand must be escaped again
    // for a browser to show the name as typed.
    EXPECT_NE(page.find("O&quot;Neil&#39;s&amp;amp;Co"), std::string::npos);
    const std::string plain = kvtest::ReadFileBytes("KORLEAGUE.TXT");
    // The text file is not HTML and keeps the name exactly as SERVER.KOR gives it.
    EXPECT_NE(plain.find("  XC        O\"Neil's&amp;Co\r\n"), std::string::npos);
}

TEST_F(LeagueGame, NoLeagueFilesWhereServerKorListsNoBbs) {
    struct Case {
        const char* what;
        const char* server;  // nullptr: no SERVER.KOR
    };
    const Case cases[] = {
        {"a door game", nullptr},
        {"only comments", "# tag=XA name=Xanadu port=5601\n"},
        {"a file that does not parse", "tag=XA name=Xanadu port=99999\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files a rewrite made while the file listed BBSes go with the next.
        kvtest::WriteFileBytes("SERVER.KOR", "tag=XA name=Xanadu port=5601\n");
        Rewrite();
        // Proves the files were there, so their absence below means the second rewrite deleted
        // them.
        ASSERT_TRUE(kvtest::FileExists("KORLEAGUE.ANS"));
        // Removed in every case, so that the nullptr case is left with no file at all.
        std::filesystem::remove("SERVER.KOR");
        if (c.server) kvtest::WriteFileBytes("SERVER.KOR", c.server);
        Rewrite();
        EXPECT_FALSE(kvtest::FileExists("KORLEAGUE.ANS"));
        EXPECT_FALSE(kvtest::FileExists("KORLEAGUE.TXT"));
        EXPECT_FALSE(kv::OpenLeagueBulletin().has_value());
        const std::vector<kv::GangRecord> stored = kvtest::ReadGangFile();
        // Built without rows: the page must match one that never had a league, even though the
        // stored leaders still carry tags.
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.HTM"), kv::BuildScorePage(stored, "The Game", kWritten));
        EXPECT_EQ(kvtest::ReadFileBytes("KORSCORE.HTM").find("<h2>"), std::string::npos);
    }
}

}  // namespace
