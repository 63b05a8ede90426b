/*
 * Runs the gang status screen and the scoreboard against a scripted caller and compares what was
 * sent, mostly byte for byte. Each run queues its keys first, calls the screen, then checks that
 * exactly those keys were read, so an extra or a missing prompt fails too. The closing pause is
 * cut off before comparing, which keeps its wording out of the expected texts. The status tests
 * set the session's current gang directly, while the scoreboard tests write the bulletin files
 * into a game folder of their own before the screen opens them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "door/formats/gang_record.h"
#include "door/play/gang_screens.h"
#include "tests/support/fake_channels.h"

namespace {

using kv::GangRecord;

// Attribute, foreground, then always a black background: C(1, 36) is ESC[1;36;40m. Expected texts
// hold the full sequence even where only one part changes.
std::string C(int a, int f) { return "\x1b[" + std::to_string(a) + ";" + std::to_string(f) + ";40m"; }
std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// 0xCD is the double horizontal line of CP437, one byte per column, so n is also the width on
// screen.
std::string Doubles(int n) { return std::string(static_cast<std::size_t>(n), '\xCD'); }

// The two values that share a row always differ, such as lawyers 6 and judges 7, so a screen that
// swaps its columns fails. The score is simply set, not computed from the other fields.
GangRecord SampleGang() {
    GangRecord g;
    g.leaderName = "Dana";
    g.gangName = "Night Owls";
    g.cash = 1234;
    g.bank = -50;
    g.turnsLeft = 3;
    g.score = 190;
    g.grunts = 10;
    g.henchmen = 2;
    g.bodyGuards = 0;
    g.hitMen = 1;
    g.policemen = 4;
    g.accountants = 5;
    g.lawyers = 6;
    g.judges = 7;
    g.drugCartels = 8;
    g.casinos = 9;
    g.racketeering = 11;
    g.territory = 12;
    g.headquarters = 45;
    g.foodVendors = 1;
    g.lawsRockets = 13;
    g.chemicalWeapons = 14;
    g.apcs = 15;
    g.tanks = 16;
    g.protection = 3;
    return g;
}

// What the screen sent before the closing pause.
std::string BeforePause(const std::string& out) {
    // If the pause is missing, substr gets npos and returns the whole output, so the failed
    // comparison still shows everything that was sent.
    const auto press = out.find("Press <");
    EXPECT_NE(press, std::string::npos);
    std::string head = out.substr(0, press);
    // In colour the pause begins with bright blue ahead of "Press <". That sequence belongs to the
    // pause, so it goes too, but only when it is the very last thing left.
    const std::string blue = C(1, 34);
    if (head.size() >= blue.size() && head.compare(head.size() - blue.size(), blue.size(), blue) == 0)
        head.erase(head.size() - blue.size());
    return head;
}

// Text after the last CR LF is left out: "a\r\nb" gives just "a". A prompt left open at the end is
// therefore not a line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    return lines;
}

std::string StatusSeen(const GangRecord& g, bool ansi) {
    kvtest::TestSession t(false, ansi);
    t.s.currentGang = g;
    t.io.remoteIn = "\r";
    kv::StatusScreen(t.s);
    // The one queued key answers the pause. A screen that never waited would leave this at 0.
    EXPECT_EQ(t.io.remotePos, 1u);
    return t.Seen();
}

TEST(StatusScreen, PlainScreenByteForByte) {
    // Left values are padded to 28 columns in the information and member rows ("Dana" 4 + 24, "10"
    // 2 + 26) and to 21 in the operations and armament rows ("8" 1 + 20, "45 %" 4 + 17). The lines
    // that look empty near the end hold one blank each.
    const std::string want =
        "\fGang Statistics:\r\n"
        "-=======================[Gang Information]======================-\r\n"
        " Gang Leader : Dana" +
        Sp(24) +
        "Cash $     : 1234\r\n"
        " Gang Name   : Night Owls" +
        Sp(18) +
        "Bank $     : -50\r\n"
        " Turns Left  : 3\r\n"
        " Gang Score  : 190\r\n"
        "-=========================[Gang Members]========================-\r\n"
        " Grunts      : 10" +
        Sp(26) +
        "Henchmen   : 2\r\n"
        " BodyGuards  : 0" +
        Sp(27) +
        "Hit Men    : 1\r\n"
        " Policemen   : 4" +
        Sp(27) +
        "Accountant : 5\r\n"
        " Lawyers     : 6" +
        Sp(27) +
        "Judges     : 7\r\n"
        "-========================[Gang Operations]======================-\r\n"
        " Drug Operations    : 8" +
        Sp(20) +
        "Gambling Casinos   : 9\r\n"
        " Racqueteering Ops  : 11" +
        Sp(19) +
        "Gang Territories   : 12\r\n"
        " HeadQuarters       : 45 %" +
        Sp(17) +
        "Food Vendors       : 1\r\n"
        "-=======================[Gang Armament]=========================-\r\n"
        " LAWS Rockets       : 13" +
        Sp(19) +
        "Chemical Weapons   : 14\r\n"
        " APC Vehicles       : 15" +
        Sp(19) +
        "Tanks              : 16\r\n"
        "-======================[Gang Information]=======================-\r\n"
        " \r\n \r\n"
        "You Have 3 turns of Protection Left.\r\n"
        " \r\n \r\n";
    EXPECT_EQ(BeforePause(StatusSeen(SampleGang(), false)), want);
}

TEST(StatusScreen, AnsiScreenByteForByte) {
    // Both lengths are passed because the title is not always centred: 23 and 22 around "Gang
    // Information" make 1 + 23 + 18 + 22 + 1 = 65. The plain screen splits some banners
    // differently, its last one being 22 and 23, so neither text can be derived from the other.
    const auto banner = [](const std::string& title, int left, int right) {
        return C(1, 36) + "\xC4" + Doubles(left) + C(1, 33) + "[" + C(0, 36) + title + C(1, 33) + "]" + C(1, 36) +
               Doubles(right) + "\xC4\r\n";
    };
    // The padding is sent in the value's colour, before the switch back to grey for the right
    // label. Moving it past the switch would look the same but change the bytes.
    const auto row = [](const std::string& value, const std::string& label, const std::string& left, int pad,
                        const std::string& rightLabel, const std::string& right) {
        return C(0, 37) + label + value + left + Sp(pad) + C(0, 37) + rightLabel + value + right + "\r\n";
    };
    // Values are blue in the gang information rows and yellow in the rows after them. Headquarters
    // is written out by hand below because its number is yellow and its " %" blue.
    const std::string b = C(1, 34), y = C(1, 33);
    const std::string want =
        "\f" + C(0, 37) + "Gang Statistics:\r\n" + banner("Gang Information", 23, 22) +
        row(b, " Gang Leader : ", "Dana", 24, "Cash $     : ", "1234") +
        row(b, " Gang Name   : ", "Night Owls", 18, "Bank $     : ", "-50") + C(0, 37) + " Turns Left  : " + b +
        "3\r\n" + C(0, 37) + " Gang Score  : " + b + "190\r\n" + banner("Gang Members", 25, 24) +
        row(y, " Grunts      : ", "10", 26, "Henchmen   : ", "2") +
        row(y, " BodyGuards  : ", "0", 27, "Hit Men    : ", "1") +
        row(y, " Policemen   : ", "4", 27, "Accountant : ", "5") +
        row(y, " Lawyers     : ", "6", 27, "Judges     : ", "7") + banner("Gang Operations", 24, 22) +
        row(y, " Drug Operations    : ", "8", 20, "Gambling Casinos   : ", "9") +
        row(y, " Racqueteering Ops  : ", "11", 19, "Gang Territories   : ", "12") + C(0, 37) +
        " HeadQuarters       : " + y + "45" + b + " %" + Sp(17) + C(0, 37) + "Food Vendors       : " + y + "1\r\n" +
        banner("Gang Armament", 25, 23) + row(y, " LAWS Rockets       : ", "13", 19, "Chemical Weapons   : ", "14") +
        row(y, " APC Vehicles       : ", "15", 19, "Tanks              : ", "16") + banner("Gang Information", 23, 22) +
        " \r\n \r\n" + C(0, 37) + "You Have " + C(1, 36) + "3" + C(0, 37) + " turns of Protection Left.\r\n \r\n \r\n";
    EXPECT_EQ(BeforePause(StatusSeen(SampleGang(), true)), want);
}

TEST(StatusScreen, BannersAreSixtyFiveWide) {
    for (bool ansi : {true, false}) {
        std::string out = StatusSeen(SampleGang(), ansi);
        // Drop the colour sequences to measure what the caller sees.
        for (auto at = out.find('\x1b'); at != std::string::npos; at = out.find('\x1b'))
            out.erase(at, out.find('m', at) - at + 1);
        // The colours had to go first: each sequence contains a '[', which is how the loop below
        // recognises a banner.
        int banners = 0;
        for (const std::string& line : Lines(out)) {
            if (line.find('[') == std::string::npos || line.find("Press") != std::string::npos) continue;
            EXPECT_EQ(line.size(), 65u) << line;
            ++banners;
        }
        // Without this count, a screen that sent no banners at all would pass.
        EXPECT_EQ(banners, 5) << ansi;
    }
}

TEST(StatusScreen, LeftValuesPadToTheirWidth) {
    struct Case {
        std::string what;
        GangRecord gang;
        std::string line;
    };
    std::vector<Case> cases;
    // `change` is auto so that each case can pass its own lambda. It edits a fresh sample gang, so
    // no case inherits another's change.
    auto add = [&](std::string what, auto change, std::string line) {
        GangRecord g = SampleGang();
        change(g);
        cases.push_back({std::move(what), g, std::move(line)});
    };
    // 28 characters fill the column exactly, so the right label follows without a blank.
    add(
        "28-char gang name", [](GangRecord& g) { g.gangName = std::string(28, 'N'); },
        " Gang Name   : " + std::string(28, 'N') + "Bank $     : -50");
    add(
        "27-char gang name", [](GangRecord& g) { g.gangName = std::string(27, 'N'); },
        " Gang Name   : " + std::string(27, 'N') + " Bank $     : -50");
    // One past the width: the name is not cut, it pushes the right column along by one.
    add(
        "29-char gang name", [](GangRecord& g) { g.gangName = std::string(29, 'N'); },
        " Gang Name   : " + std::string(29, 'N') + "Bank $     : -50");
    add(
        "40-char leader", [](GangRecord& g) { g.leaderName = std::string(40, 'L'); },
        " Gang Leader : " + std::string(40, 'L') + "Cash $     : 1234");
    // An empty value still takes its full 28 blanks, so the right column stays in line.
    add(
        "empty leader", [](GangRecord& g) { g.leaderName.clear(); }, " Gang Leader : " + Sp(28) + "Cash $     : 1234");
    // The minus sign counts toward the width: "-5" is 2, plus 26 makes 28.
    add(
        "negative grunts", [](GangRecord& g) { g.grunts = -5; }, " Grunts      : -5" + Sp(26) + "Henchmen   : 2");
    // The smallest int, written as a subtraction because 2147483648 itself does not fit an int.
    // Its 11 characters leave 17 blanks.
    add(
        "huge negative", [](GangRecord& g) { g.lawyers = -2147483647 - 1; },
        " Lawyers     : -2147483648" + Sp(17) + "Judges     : 7");
    // The " %" is part of the padded value: "100 %" is 5, plus 16 makes 21.
    add(
        "headquarters 100", [](GangRecord& g) { g.headquarters = 100; },
        " HeadQuarters       : 100 %" + Sp(16) + "Food Vendors       : 1");
    add(
        "wide operations", [](GangRecord& g) { g.drugCartels = 123456789; },
        " Drug Operations    : 123456789" + Sp(12) + "Gambling Casinos   : 9");
    // Right values are the end of their line and get no padding, whatever their length.
    add(
        "int16 weapons", [](GangRecord& g) { g.tanks = -32768; },
        " APC Vehicles       : 15" + Sp(19) + "Tanks              : -32768");
    for (const Case& c : cases) {
        const std::vector<std::string> lines = Lines(StatusSeen(c.gang, false));
        // The whole line must match, so a stray blank at its end fails as well.
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << c.what;
    }
}

TEST(StatusScreen, ProtectionLine) {
    struct Case {
        std::int16_t protection;
        std::string line;
    };
    // Above zero the field counts the turns left; from zero down it counts turns since, shown
    // without the sign, so -4 reads as 4. The wording stays "turns" even for 1.
    const Case cases[] = {
        {3, C(0, 37) + "You Have " + C(1, 36) + "3" + C(0, 37) + " turns of Protection Left.\r\n"},
        {1, C(0, 37) + "You Have " + C(1, 36) + "1" + C(0, 37) + " turns of Protection Left.\r\n"},
        {0, C(0, 37) + "It Is Turn  #" + C(1, 36) + "0" + C(0, 37) + " after protection.\r\n"},
        {-4, C(0, 37) + "It Is Turn  #" + C(1, 36) + "4" + C(0, 37) + " after protection.\r\n"},
    };
    for (const Case& c : cases) {
        GangRecord g = SampleGang();
        g.protection = c.protection;
        const std::string out = StatusSeen(g, true);
        // The tail of the last banner and its two blank lines pin down where the protection line
        // stands, not just that it was sent somewhere.
        const std::string last = C(1, 36) + Doubles(22) + "\xC4\r\n \r\n \r\n";
        EXPECT_NE(out.find(last + c.line + " \r\n \r\n"), std::string::npos) << c.protection;
    }
}

// The folder is a member, so each test starts with no bulletin, table or server file from another
// test.
struct Scoreboard : ::testing::Test {
    kvtest::ScopedGameDir dir;

    // Queues a single key for the pause, so it suits only the runs where the scoreboard asks
    // nothing else.
    std::string Show(bool ansi) {
        kvtest::TestSession t(false, ansi);
        t.io.remoteIn = "\r";
        kv::ShowScoreboard(t.s);
        EXPECT_EQ(t.io.remotePos, 1u);
        return t.Seen();
    }
};

TEST_F(Scoreboard, SendsTheBulletinLinesAsTheyAre) {
    // The bulletin's colour codes go out even to a caller without ANSI; only the heading's own
    // colour depends on the setting.
    kvtest::WriteFileBytes("KORSCORE.ANS", "\x1b[1;31;40mTOP GANG\r\n\r\nline three\r\n");
    EXPECT_EQ(BeforePause(Show(false)),
              "\fKorvash Scores..........\r\n \r\n\x1b[1;31;40mTOP GANG\r\n\r\nline three\r\n");
    EXPECT_EQ(BeforePause(Show(true)),
              "\f" + C(0, 37) + "Korvash Scores..........\r\n \r\n\x1b[1;31;40mTOP GANG\r\n\r\nline three\r\n");
}

// A game server's scoreboard offers the BBSes' table after the gangs.
TEST_F(Scoreboard, OnAServerOffersTheLeagueTableAfterTheGangs) {
    kvtest::WriteFileBytes("SERVER.KOR", "tag=XA name=Xanadu port=5601\n");
    kvtest::WriteFileBytes("KORSCORE.ANS", "GANGS\r\n");
    kvtest::WriteFileBytes("KORLEAGUE.ANS", "\x1b[1;34;40mTABLE\r\nXA\r\n");
    // Everything up to the question. It is the same for each answer, so the cases add only what
    // follows the key.
    const std::string gangs = "\f" + C(0, 37) + "Korvash Scores..........\r\n \r\nGANGS\r\n" + C(0, 37) +
                              "View the BBS Standings? " + C(1, 34) + "[" + C(1, 36) + "Y" + C(1, 34) + "/" + C(1, 36) +
                              "N" + C(1, 34) + "] " + C(1, 36);
    struct Case {
        std::string keys;
        std::string shown;  // up to the pause, when there is one
    };
    // The key is echoed as typed, wiped with backspace, blank, backspace, and replaced by the full
    // word. After Yes a second key answers the pause under the table; after No the screen returns
    // with no pause, so "N" stands alone.
    const Case cases[] = {
        {"Y\r", gangs + "Y\b \bYes\r\n\f" + C(0, 37) + "BBS Standings...........\r\n \r\n\x1b[1;34;40mTABLE\r\nXA\r\n"},
        {"y\r", gangs + "y\b \bYes\r\n\f" + C(0, 37) + "BBS Standings...........\r\n \r\n\x1b[1;34;40mTABLE\r\nXA\r\n"},
        {"N", gangs + "N\b \bNo\r\n"},
    };
    for (const Case& c : cases) {
        kvtest::TestSession t(false, true);
        t.io.remoteIn = c.keys;
        kv::ShowScoreboard(t.s);
        EXPECT_EQ(t.io.remotePos, c.keys.size()) << c.keys;
        // BeforePause fails when there is no pause, so the No case compares the raw output.
        EXPECT_EQ(c.keys == "N" ? t.Seen() : BeforePause(t.Seen()), c.shown) << c.keys;
    }
}

TEST_F(Scoreboard, NoLeagueOfferOffAServerOrBeforeATableIsWritten) {
    kvtest::WriteFileBytes("KORSCORE.ANS", "GANGS\r\n");
    struct Case {
        const char* what;
        const char* server;  // SERVER.KOR, or nullptr for none
        bool table;          // KORLEAGUE.ANS there
    };
    // The offer needs both a SERVER.KOR that lists a BBS and a written table. Each case lacks one
    // of the two.
    const Case cases[] = {
        {"a door game with a table left from a server", nullptr, true},
        {"a SERVER.KOR that lists no BBS", "# none yet\n", true},
        {"a server before its first rewrite", "tag=XA name=Xanadu port=5601\n", false},
    };
    for (const Case& c : cases) {
        // The cases share one folder, so both files are cleared first. Removing a file that isn't
        // there is no error.
        std::filesystem::remove("SERVER.KOR");
        std::filesystem::remove("KORLEAGUE.ANS");
        if (c.server) kvtest::WriteFileBytes("SERVER.KOR", c.server);
        if (c.table) kvtest::WriteFileBytes("KORLEAGUE.ANS", "TABLE\r\n");
        // If the question were asked, its text would follow GANGS and break the match.
        EXPECT_EQ(BeforePause(Show(false)), "\fKorvash Scores..........\r\n \r\nGANGS\r\n") << c.what;
    }
}

TEST_F(Scoreboard, EmptyLongAndUnendedLines) {
    // An empty bulletin still counts as one: the heading appears with no lines under it, not the
    // message for a missing file.
    kvtest::WriteFileBytes("KORSCORE.ANS", "");
    EXPECT_EQ(BeforePause(Show(false)), "\fKorvash Scores..........\r\n \r\n");

    // A line is cut at 255 characters and the other 45 are dropped, not wrapped. The last line
    // gets a CR LF even though the file ends without one.
    kvtest::WriteFileBytes("KORSCORE.ANS", std::string(300, 'a') + "\r\nlast");
    EXPECT_EQ(BeforePause(Show(false)), "\fKorvash Scores..........\r\n \r\n" + std::string(255, 'a') + "\r\nlast\r\n");
}

// A bulletin larger than the pieces it is read in: line ends, long lines
// and Ctrl-Z that fall on a piece's edge read as in a bulletin read whole.
TEST_F(Scoreboard, LinesAcrossTheEdgesOfWhatIsReadAtOnce) {
    // What a reader of the whole file sees.
    const auto whole = [](const std::string& data) {
        std::string out, line;
        // True while a line has begun but not ended. It decides whether the end of the data or a
        // Ctrl-Z still owes a line.
        bool open = false;
        for (std::size_t i = 0; i < data.size() && data[i] != '\x1a'; ++i) {
            if (data[i] == '\r' || data[i] == '\n') {
                // CR LF is one line end, while CR CR or LF LF are two, the second giving an empty
                // line.
                if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
                out += line + "\r\n";
                line.clear();
                open = false;
            } else {
                open = true;
                // Characters past 255 are skipped, yet the line stays open until its real end.
                if (line.size() < 255) line += data[i];
            }
        }
        return open ? out + line + "\r\n" : out;
    };
    struct Case {
        const char* name;
        std::string atEdge;  // starts 3 bytes before the edge
    };
    // The first three bytes lie before the edge. "ab\r\n" thus leaves the CR as the last byte of
    // one piece and the LF as the first of the next, where a careless reader would count two line
    // ends.
    const Case cases[] = {
        {"CR LF split", "ab\r\ndef\r\n"},
        {"CR CR split", "ab\r\rdef\r\n"},
        {"CR then Ctrl-Z", "ab\r\x1a\r\nlost\r\n"},
        {"line split", "abcdefgh\r\n"},
        {"long line split", std::string(400, 'x') + "\r\n"},
        {"LF twice at the edge", "ab\n\nc"},
        {"Ctrl-Z in an open line", "abc\x1a\r\nlost\r\n"},
        {"Ctrl-Z after a line end", "ab\n\x1amore"},
    };
    // Has to equal the size of the pieces the scoreboard reads; with another value the cases would
    // still pass but no longer test the edge.
    constexpr std::size_t kEdge = 64 * 1024;
    for (const Case& c : cases) {
        std::string data;
        // Stops within 200 bytes of the edge, so the filler line added next stays under 255
        // characters and isn't cut itself.
        for (int i = 0; data.size() < kEdge - 200; ++i) data += "\x1b[0;37;40mGang " + std::to_string(i) + "\r\n";
        // Brings the size to exactly kEdge - 3: the 2 taken off make room for this line's own CR
        // LF.
        data += std::string(kEdge - 3 - data.size() - 2, 'f') + "\r\n";
        data += c.atEdge;
        // Tail shows that reading goes on properly after the edge, or, in the Ctrl-Z cases, that
        // nothing after the mark is shown.
        data += "\r\nTail\r\n";
        kvtest::WriteFileBytes("KORSCORE.ANS", data);
        // A plain truth check, so a failure prints the case's name and not two texts of 64 KB.
        EXPECT_TRUE(BeforePause(Show(false)) == "\fKorvash Scores..........\r\n \r\n" + whole(data)) << c.name;
    }
}

TEST_F(Scoreboard, NoBulletinYetSaysSoAndReturns) {
    const std::string out = Show(true);
    // No form feed and no heading here: the message comes in place of the scoreboard, yet the
    // pause still follows.
    EXPECT_EQ(BeforePause(out), " \r\n" + C(0, 37) +
                                    "There Are No Scores, the Game has not yet begun!\r\n"
                                    "The Game Is Afoot! Kick some BUTT!\r\n \r\n");
    // Looking at the scores must not create the bulletin, or the next caller would get an empty
    // scoreboard and not this message.
    EXPECT_FALSE(kvtest::FileExists("KORSCORE.ANS"));
}

}  // namespace
