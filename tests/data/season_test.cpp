// The end of a season in the data layer: the standings the hall of fame
// keeps, its two files, SEASON.END, and a whole season's end in a game
// directory.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/data/league.h"
#include "door/data/league_bulletin.h"
#include "door/data/score_bulletin.h"
#include "door/data/season.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"

namespace {

// Checks the end of a season from its parts up to the whole run. The first tests work on values in
// memory: the final standings, the season's name, the hall of fame's text and page, and the mark
// that records a season being ended. The EndSeason tests then write game files into a scratch
// directory, run the season's end there and read back the archive, the hall of fame and the
// emptied game. Expected bulletins are built from the gangs as they stood before the call, because
// the run empties the gang file.
kv::GangRecord Gang(const std::string& name, const std::string& leader, std::int32_t score) {
    kv::GangRecord g = kvtest::NewGang(name, leader);
    g.score = score;
    return g;
}

// XA stands before BB, the reverse of tag order, so a tie that BB wins can't be explained by the
// order of this list.
const std::vector<kv::BbsName> kBbses = {{"XA", "Xanadu BBS"}, {"BB", "Bits and Bytes"}};

TEST(SeasonStandings, BestGangsAndBbsByTotal) {
    struct Case {
        const char* what;
        std::vector<kv::GangRecord> gangs;
        std::vector<std::string> best;
        std::string bbs;
        std::int64_t total;
    };
    // Two gangs at this score total 4294967294, which a signed 32-bit sum can't hold.
    const std::int32_t max = 2147483647;
    // In the third case XA has 7 + 9 = 16 against BB's 9, so XA is the best BBS although BB's gang
    // heads the list: B and C both have 9 and B's slot comes first. D, with 1, is the fourth gang
    // and drops out. In the tie at 4 the two rules part: the gang list starts with A by slot,
    // while the best BBS is BB by tag.
    const std::vector<Case> cases = {
        {"no gang", {}, {}, "", 0},
        {"local gangs only: the game's own name",
         {Gang("Alpha", "Ann", 5), Gang("Bravo", "Bob", 9)},
         {"Bravo", "Alpha"},
         "Home Board",
         14},
        {"a tie goes to the earlier slot; four gangs keep three",
         {Gang("A", "[XA]a", 7), Gang("B", "[BB]b", 9), Gang("C", "[XA]c", 9), Gang("D", "d", 1)},
         {"[BB]B", "[XA]C", "[XA]A"},
         "[XA] Xanadu BBS",
         16},
        {"BBSes tie by tag",
         {Gang("A", "[XA]a", 4), Gang("B", "[BB]b", 4)},
         {"[XA]A", "[BB]B"},
         "[BB] Bits and Bytes",
         4},
        {"totals in 64 bits",
         {Gang("A", "[XA]a", max), Gang("B", "[XA]b", max), Gang("C", "[BB]c", max)},
         {"[XA]A", "[XA]B", "[BB]C"},
         "[XA] Xanadu BBS",
         2LL * max},
        {"a tag SERVER.KOR does not name", {Gang("A", "[ZZ]a", 3)}, {"[ZZ]A"}, "[ZZ]", 3},
    };
    for (const Case& c : cases) {
        const kv::SeasonStandings s = kv::FinalStandings(c.gangs, "Home Board", kBbses);
        std::vector<std::string> best;
        // The shown name is the tag from the leader's name put before the gang's name, so gang "A"
        // led by "[XA]a" reads "[XA]A". A gang whose leader has no tag shows its bare name.
        for (const auto& p : s.best) best.push_back(p.shownName);
        EXPECT_EQ(best, c.best) << c.what;
        EXPECT_EQ(s.bestBbs, c.bbs) << c.what;
        EXPECT_EQ(s.bestBbsScore, c.total) << c.what;
    }
}

TEST(SeasonName, TheDateThenANumberForTheSameDay) {
    // One second before midnight: the name must come from this date as it stands, with the time of
    // day left out.
    const kv::TimeOfDay day{2027, 3, 9, 23, 59, 59, 0};
    std::vector<std::string> taken;
    // Captures taken by reference, so each new list assigned below is what the next call sees.
    const auto isTaken = [&](const std::string& n) {
        for (const auto& t : taken)
            if (t == n) return true;
        return false;
    };
    EXPECT_EQ(kv::SeasonName(day, isTaken), "2027-03-09");
    taken = {"2027-03-09"};
    EXPECT_EQ(kv::SeasonName(day, isTaken), "2027-03-09-2");
    // The suffix counts up from 2 until a name is free: the bare date and -2 are taken here, so -3
    // is next.
    taken = {"2027-03-09", "2027-03-09-2"};
    EXPECT_EQ(kv::SeasonName(day, isTaken), "2027-03-09-3");
}

TEST(HallOfFame, TheTextEntryLineByLine) {
    const kv::SeasonStandings s =
        kv::FinalStandings({Gang("Red Fury", "[XA]ann", 1234), Gang("Bell\x07", "bo", 99)}, "Home", kBbses);
    // Both score columns end at 55: 5 characters of rank, 12 of "[XA]Red Fury", 34 blanks and 4
    // digits, then 5 + 5 + 43 + 2 for the second line. The control byte in the gang's name comes
    // out as a question mark and takes one column, so it can't upset the alignment.
    EXPECT_EQ(kv::HallOfFameText("2027-01-04", s),
              std::string("\r\nSeason 2027-01-04\r\n") + "  1. [XA]Red Fury" + std::string(34, ' ') +
                  "1234\r\n" +  // the score ends in column 55
                  "  2. Bell?" + std::string(43, ' ') + "99\r\n" + "  Top BBS: [XA] Xanadu BBS, 1234 points\r\n");
    // Without gangs one sentence replaces both the list and the Top BBS line.
    EXPECT_EQ(kv::HallOfFameText("2027-01-04-2", kv::FinalStandings({}, "Home", {})),
              "\r\nSeason 2027-01-04-2\r\n  No gang played this season.\r\n");
}

TEST(HallOfFame, HostileNamesAreInertInThePage) {
    // Gang names and BBS names both end up in the page, so each kind carries markup here, with
    // both sorts of quote, angle brackets and an ampersand.
    const kv::SeasonStandings s =
        kv::FinalStandings({Gang("<script>alert(1)</script>", "[XA]x", 5), Gang("\"><img src=x onerror=y>&", "z", 4)},
                           "Home", {{"XA", "<b onclick='x'>"}});
    const std::string page = kv::WithPageEntry("", "2027-01-04", kv::HallOfFameSection("2027-01-04", s));
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("onclick='"), std::string::npos);
    // The names must still be readable, so these checks want the escaped text present. The
    // searches above would also pass if the names had been dropped.
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("&quot;&gt;&lt;img src=x onerror=y&gt;&amp;"), std::string::npos);
    EXPECT_NE(page.find("&lt;b onclick=&#39;x&#39;&gt;"), std::string::npos);
    // Starting from an empty string, the entry is wrapped in a complete page whose closing tags
    // follow the section.
    EXPECT_TRUE(page.ends_with("</section>\n</body>\n</html>\n"));
}

TEST(HallOfFame, AnEntryIsAddedOncePerSeason) {
    const std::string a = kv::HallOfFameText("2027-01-04", kv::FinalStandings({Gang("A", "a", 1)}, "H", {}));
    const std::string b = kv::HallOfFameText("2027-02-04", kv::FinalStandings({Gang("B", "b", 2)}, "H", {}));
    // An empty file gets the heading first; later entries are put after what is there.
    const std::string once = kv::WithTextEntry("", "2027-01-04", a);
    EXPECT_EQ(once, "Korvash Hall of Fame\r\n" + a);
    // Adding the same season again returns the file unchanged. A season's end that is resumed
    // after its entry was written relies on this to repeat the step without listing the season
    // twice.
    EXPECT_EQ(kv::WithTextEntry(once, "2027-01-04", a), once);
    const std::string both = kv::WithTextEntry(once, "2027-02-04", b);
    EXPECT_EQ(both, once + b);
    // "2027-01-04" is no entry for the season "2027-01-04-2".
    EXPECT_NE(kv::WithTextEntry(both, "2027-01-04-2", "x"), both);
    // A file whose last line lost its line end still gets whole lines.
    EXPECT_EQ(kv::WithTextEntry("Hall", "2027-02-04", b), "Hall\r\n" + b);

    const std::string sa = kv::HallOfFameSection("2027-01-04", kv::FinalStandings({}, "H", {}));
    const std::string page = kv::WithPageEntry("", "2027-01-04", sa);
    EXPECT_EQ(kv::WithPageEntry(page, "2027-01-04", sa), page);
    // This name begins with the whole of the earlier season's name, so a plain search for the
    // shorter one could confuse the two.
    const std::string sb = kv::HallOfFameSection("2027-01-04-2", kv::FinalStandings({}, "H", {}));
    const std::string page2 = kv::WithPageEntry(page, "2027-01-04-2", sb);
    EXPECT_LT(page2.find(sa), page2.find(sb));
    // A new section goes in before the closing tags, after the older sections, so the page stays
    // well formed as it grows.
    EXPECT_TRUE(page2.ends_with(sb + "</body>\n</html>\n"));
}

TEST(SeasonMark, RoundTripAndNothingTorn) {
    // The fields hold line ends and a line made up of digits, so the encoding must not mistake a
    // field's content for its own structure.
    const kv::SeasonMark mark{"2027-01-04-2", "\r\nSeason x\r\n12\n", "<section>\n</section>\n"};
    const std::string bytes = kv::EncodeSeasonMark(mark);
    const auto back = kv::DecodeSeasonMark(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->season, mark.season);
    EXPECT_EQ(back->textEntry, mark.textEntry);
    EXPECT_EQ(back->pageSection, mark.pageSection);
    // Each shorter prefix is refused, down to the empty one at cut 0. A mark cut off while being
    // written must not pass for a complete one, because a readable mark sets off the reset of the
    // game.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_FALSE(kv::DecodeSeasonMark(bytes.substr(0, cut))) << cut;
    EXPECT_FALSE(kv::DecodeSeasonMark(bytes + "x"));
    // The season's name becomes a folder under SEASONS, so a name that would lead out of it is
    // refused. The check is made on decoding; the encoder writes the name as given.
    EXPECT_FALSE(kv::DecodeSeasonMark(kv::EncodeSeasonMark({"../etc", "", ""})));
}

// A missing file and an empty one both read as an empty string. Where a test must tell them apart
// it asks FindGameFile or FileExists instead.
std::string Read(const std::string& path) {
    const auto bytes = kv::TryReadWholeFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Fixes the date at 4 January 2027, so the season's name and the text of the score page can be
// predicted. The clock gives a time one second later on each call, and now stays the time the
// expected pages are built with.
kv::SeasonSetup JanuaryFourth() {
    kv::SeasonSetup setup;
    setup.gameName = "Home Board";
    setup.now = {2027, 1, 4, 3, 0, 0, 0};
    setup.config = kvtest::DefaultConfig();
    setup.clock = [] { return kv::TimeOfDay{2027, 1, 4, 3, 0, 1, 0}; };
    return setup;
}

// On a game server the archive's league table is ranked from the same
// final gangs as its bulletins, whatever KORLEAGUE.* held before, and the
// archived page has the league's section.
TEST(EndSeason, ArchivesTheLeagueOfTheFinalGangs) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::WriteFileBytes("SERVER.KOR", "tag=XA name=Xanadu port=5601\ntag=XB name=Bytes port=5602\n");
    kvtest::WriteGangFile({Gang("Red", "[XA]r", 30), Gang("Blue", "[XB]b", 70), Gang("Green", "[XA]g", 50)});
    // Read back before the season ends: the file is empty afterwards, and the expected bulletins
    // should rest on the records as stored.
    const std::vector<kv::GangRecord> stored = kvtest::ReadGangFile();
    kvtest::WriteFileBytes("KORLEAGUE.ANS", "a stale table");
    kvtest::WriteFileBytes("KORLEAGUE.TXT", "a stale table");

    // The totals are XA 30 + 50 = 80 and XB 70, so Xanadu leads the archived table although the
    // best single gang, Blue, plays for XB.
    ASSERT_EQ(kv::EndSeason(JanuaryFourth()).outcome, kv::SeasonOutcome::Ended);
    std::string page;
    std::vector<kv::LeagueGang> leagueGangs;
    for (const kv::GangRecord& g : stored) leagueGangs.push_back(kv::LeagueGangOf(g));
    // Built after the run, which is possible because SERVER.KOR survives the reset; the gangs come
    // from the copy taken before it.
    const kv::LeagueFiles want = kv::BuildLeagueFiles(page, kv::LeagueServer(), "Home Board", leagueGangs);
    EXPECT_EQ(Read("SEASONS/2027-01-04/KORLEAGUE.ANS"), want.ansi);
    EXPECT_EQ(Read("SEASONS/2027-01-04/KORLEAGUE.TXT"), want.plain);
    // Shows that the table compared above has content. Read gives an empty string for a missing
    // file, so two empty texts would also have compared equal.
    EXPECT_NE(want.plain.find("Xanadu"), std::string::npos);
    const std::string archived = Read("SEASONS/2027-01-04/KORSCORE.HTM");
    EXPECT_NE(archived.find("BBS Standings"), std::string::npos);
    // The archived page must match byte for byte, with the ranked league rows as the last
    // argument. The test without a SERVER.KOR builds its page without them.
    EXPECT_EQ(archived, kv::BuildScorePage(stored, "Home Board", JanuaryFourth().now,
                                           kv::RankLeague(kv::LeagueServer().bbses, "Home Board", leagueGangs)));
}

TEST(EndSeason, ArchivesHallOfFameResetsAndStartsAnew) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    const std::vector<kv::GangRecord> gangs = {Gang("Red", "[XA]r", 30), Gang("Blue", "b", 70)};
    kvtest::WriteGangFile(gangs);
    const std::vector<kv::GangRecord> stored = kvtest::ReadGangFile();
    // Leftovers of the running season: mail that the reset must empty, a league table that must
    // not be archived, and an old score bulletin that must be rebuilt from the gangs before it is
    // archived.
    kvtest::WriteFileBytes("MAIL.KOR", std::string(100, 'm'));
    kvtest::WriteFileBytes("KORLEAGUE.TXT", "league table\r\n");
    kvtest::WriteFileBytes("KORSCORE.ANS", "an old rewrite");

    const kv::SeasonResult r = kv::EndSeason(JanuaryFourth());
    EXPECT_EQ(r.outcome, kv::SeasonOutcome::Ended);
    EXPECT_EQ(r.season, "2027-01-04");
    EXPECT_EQ(r.bulletins, kv::FileOutcome::Ok);
    // The final standings, built from the gang file under its lock.
    const std::string ansi = kv::BuildScoreBulletin(stored);
    EXPECT_EQ(Read("SEASONS/2027-01-04/KORSCORE.ANS"), ansi);
    EXPECT_EQ(Read("SEASONS/2027-01-04/KORSCORE.TXT"), kv::PlainBulletin(ansi));
    EXPECT_EQ(Read("SEASONS/2027-01-04/KORSCORE.HTM"), kv::BuildScorePage(stored, "Home Board", JanuaryFourth().now));
    // A door game lists no BBS: a league file left from when SERVER.KOR did
    // is not archived as this season's.
    EXPECT_FALSE(kvtest::FileExists("SEASONS/2027-01-04/KORLEAGUE.TXT"));
    // One entry exactly, so no working folder with a .part ending stays beside the finished
    // archive.
    EXPECT_EQ(kv::FolderEntries("SEASONS"), std::vector<std::string>{"2027-01-04"});
    // Without a SERVER.KOR no BBS has a name, and the local gang's 70 beats XA's 30, so the top
    // BBS is the game itself.
    EXPECT_EQ(Read("HALLFAME.TXT"), "Korvash Hall of Fame\r\n" +
                                        kv::HallOfFameText("2027-01-04", kv::FinalStandings(stored, "Home Board", {})));
    EXPECT_NE(Read("HALLFAME.HTM").find("<h2>Season 2027-01-04</h2>"), std::string::npos);
    // The score page leads to the hall of fame, and that to each season.
    EXPECT_NE(Read("KORSCORE.HTM").find("<a href=\"HALLFAME.HTM\">Hall of fame</a>"), std::string::npos);
    EXPECT_NE(Read("HALLFAME.HTM").find("<a href=\"SEASONS/2027-01-04/KORSCORE.HTM\">"), std::string::npos);
    // Reset: no gang, no mail, no league table; new empty bulletins.
    EXPECT_TRUE(kvtest::ReadGangFile().empty());
    EXPECT_EQ(Read("MAIL.KOR"), "");
    EXPECT_FALSE(kv::FindGameFile("KORLEAGUE.TXT"));
    EXPECT_FALSE(kv::FindGameFile("SEASON.END"));
    // The bulletin is built again for no gangs after the reset, so the old standings do not stay
    // on show.
    EXPECT_EQ(Read("KORSCORE.ANS"), kv::BuildScoreBulletin({}));

    // A second season the same day has a name of its own.
    const kv::SeasonResult again = kv::EndSeason(JanuaryFourth());
    EXPECT_EQ(again.season, "2027-01-04-2");
    EXPECT_EQ(kv::FolderEntries("SEASONS"), (std::vector<std::string>{"2027-01-04", "2027-01-04-2"}));
    EXPECT_NE(Read("HALLFAME.TXT").find("\r\nSeason 2027-01-04-2\r\n  No gang played this season.\r\n"),
              std::string::npos);

    // A season the hall of fame names keeps its name when its folder is
    // gone: the next one is not listed under it.
    kv::RemoveFolderOfFiles("SEASONS/2027-01-04-2");
    // The folder name ending in -2 is free again, but HALLFAME.TXT still lists that season, so the
    // count goes on to -3. Both places have to be asked, or the hall of fame would take the new
    // season for one it already has.
    EXPECT_EQ(kv::EndSeason(JanuaryFourth()).season, "2027-01-04-3");
    EXPECT_NE(Read("HALLFAME.TXT").find("\r\nSeason 2027-01-04-3\r\n"), std::string::npos);
}

TEST(EndSeason, FinishesTheSeasonAMarkNamesWithoutArchivingAgain) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    kvtest::WriteGangFile({Gang("Red", "r", 30)});
    // A run killed after its mark: the archive half renamed, the reset not
    // begun, and a leftover of the same season's earlier try.
    kv::MakeFolder("SEASONS");
    kv::MakeFolder("SEASONS/2027-01-03.part");
    // Bytes that no bulletin built from the gang file would equal, so finding them in the finished
    // archive shows it was kept and not made again.
    kvtest::WriteFileBytes("SEASONS/2027-01-03.part/KORSCORE.ANS", "final");
    // Its layout is not what HallOfFameText gives, with no padding before the score, so the hall
    // of fame must take the text from the mark as it stands.
    const std::string entry = "\r\nSeason 2027-01-03\r\n  1. Red 30\r\n";
    kvtest::WriteFileBytes("SEASON.END", kv::EncodeSeasonMark({"2027-01-03", entry, "<section>x</section>\n"}));

    const kv::SeasonResult r = kv::EndSeason(JanuaryFourth());
    // The run finishes the marked season and stops there: the result has the mark's 3 January, not
    // the setup's 4 January, and no second season is archived.
    EXPECT_EQ(r.outcome, kv::SeasonOutcome::Resumed);
    EXPECT_EQ(r.season, "2027-01-03");
    EXPECT_EQ(kv::FolderEntries("SEASONS"), std::vector<std::string>{"2027-01-03"});
    EXPECT_EQ(Read("SEASONS/2027-01-03/KORSCORE.ANS"), "final");
    EXPECT_EQ(Read("HALLFAME.TXT"), "Korvash Hall of Fame\r\n" + entry);
    EXPECT_TRUE(kvtest::ReadGangFile().empty());
    EXPECT_FALSE(kv::FindGameFile("SEASON.END"));

    // So does a door's start.
    kvtest::WriteGangFile({Gang("Green", "g", 1)});
    kvtest::WriteFileBytes("SEASON.END", kv::EncodeSeasonMark({"2027-01-03", entry, "<section>x</section>\n"}));
    EXPECT_EQ(kv::FinishInterruptedSeason(), kv::FileOutcome::Ok);
    EXPECT_TRUE(kvtest::ReadGangFile().empty());
    EXPECT_EQ(Read("HALLFAME.TXT"), "Korvash Hall of Fame\r\n" + entry);
    EXPECT_FALSE(kv::FindGameFile("SEASON.END"));
}

}  // namespace
