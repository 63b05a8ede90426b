/*
 * Plays kv::MainMenu and the screens behind it with scripted keys and checks the bytes the caller
 * gets back. A test fills io.remoteIn before the call, lets the function run until it returns,
 * then searches Seen() and looks at the session's gang. The script must answer pauses and prompts
 * in the order they come, and a menu script ends in "0" to quit. Where remotePos is compared with
 * the script's length, a prompt that vanished shows up as unread keys. Tests that need output of
 * their own copy the fixture's gang into a fresh session.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/formats/gang_record.h"
#include "door/runtime/session.h"
#include "door/session/player.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kv::GangRecord;

// The search resumes one character past the last hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t Occurrences(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Bright cyan, then the form feed that clears the screen; together they mark where a menu begins.
const std::string kMenuStart = "\x1b[1;36;40m\f";
// The prompt ends by switching back to bright cyan, so the echo of the caller's key follows this
// string directly. Counting it counts the menus drawn.
const std::string kMenuEnd = "\x1b[1;35;40m-* \x1b[1;36;40m";

// Members are built in this order: the game directory has to exist before the session, and `today`
// reads the session's clock.
struct Menu : ::testing::Test {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    std::int16_t today = kv::DayStamp(t.io.now);

    Menu() {
        GangRecord& g = t.s.currentGang;
        g.gangName = "Night Owls";
        g.leaderName = "Dana";
        g.gangNumber = 1;
        g.grunts = 10;
        g.turnsLeft = 4;
        // Played today, so entering the menu grants nothing and the 4 turns stay 4 instead of
        // becoming the configured 6.
        g.lastPlayDay = today;
        g.protection = 2;
        t.s.config.turnsPerDay = 6;
        t.s.drop.systemName = "Harbour Lights BBS";
        kvtest::WriteGangFile({g});
    }

    // The first menu drawn, from its colour and clear to its prompt.
    std::string FirstMenu(const std::string& out) const {
        // If the start is missing, the second search begins at npos and fails as well, so the
        // result is an empty string. Callers check for that through an assertion.
        const auto from = out.find(kMenuStart);
        const auto to = out.find(kMenuEnd, from);
        if (from == std::string::npos || to == std::string::npos) return "";
        return out.substr(from, to + kMenuEnd.size() - from);
    }
};

TEST_F(Menu, DrawnByteForByte) {
    t.io.remoteIn = "0";
    kv::MainMenu(t.s);
    const std::string menu = FirstMenu(t.Seen());
    // The greeting uses the leader's name, not the gang's.
    const std::string head =
        "\x1b[1;36;40m\f \r\n \r\n\x1b[0;32;40mWelcome to Korvash Version 1.2a \x1b[0;33;40mDana\r\n \r\n"
        "\x1b[0;37;40m        Korvash Version 1.2a\r\n";
    // Single bytes of the DOS character set: a thin and a double horizontal line. A plain terminal
    // gets '-' and '=' in their places.
    const std::string c4 = "\xC4", cd = "\xCD";
    auto run = [](int n, const std::string& ch) {
        std::string r;
        for (int i = 0; i < n; ++i) r += ch;
        return r;
    };
    // 7 + 5 + 15 + 5 + 8 makes 40 columns, the same runs that PlainRuleLine spells out.
    const std::string rule = "\x1b[1;34;40m" + run(7, c4) + run(5, cd) + run(15, c4) + run(5, cd) + run(8, c4) + "\r\n";
    std::string items;
    const std::vector<std::pair<std::string, std::string>> table = {
        {"1", "  Play Korvash!"},
        {"2", "  See Korvash Scores"},
        {"3", "  Read Documentation"},
        {"4", "  Check MailBox"},
        {"5", "  See Your Stats"},
        {"6", "  View Title Screen"},
        {"7", "  See Korvash Program Credits"},
        {"0", "  Quit Korvash"},
    };
    for (const auto& [key, label] : table)
        items += "\x1b[1;32;40m[\x1b[1;33;40m" + key + "\x1b[1;32;40m]\x1b[1;37;40m" + label + "\r\n";
    const std::string tail =
        rule + items + rule + " \r\n" + "\x1b[0;31;40m[\x1b[1;36;40m4\x1b[0;37;40m Turns\x1b[0;31;40m]\r\n" + kMenuEnd;

    // Must stop the test on a mismatch: with an empty or short menu, the substr below would throw.
    ASSERT_EQ(menu.substr(0, head.size()), head);
    // One banner line of plain text between the version line and the rule.
    const std::string rest = menu.substr(head.size());
    const auto bannerEnd = rest.find("\r\n");
    ASSERT_NE(bannerEnd, std::string::npos);
    const std::string banner = rest.substr(0, bannerEnd);
    EXPECT_FALSE(banner.empty());
    EXPECT_EQ(banner.find('\x1b'), std::string::npos);
    // 79 characters fit on one row of an 80-column screen without wrapping.
    EXPECT_LE(banner.size(), 79u);
    // Compares everything after the banner's line end, so an extra byte anywhere up to the prompt
    // fails too.
    EXPECT_EQ(rest.substr(bannerEnd + 2), tail);
}

TEST_F(Menu, PlainRuleLine) {
    // The second argument is the caller's ANSI setting; with it off, the last check expects no
    // escape byte at all.
    kvtest::TestSession plain(false, false);
    plain.s.currentGang = t.s.currentGang;
    plain.io.remoteIn = "0";
    kv::MainMenu(plain.s);
    const std::string& out = plain.Seen();
    // Once above the items and once below them.
    EXPECT_EQ(Occurrences(out, "\r\n-------=====---------------=====--------\r\n"), 2u);
    EXPECT_NE(out.find("\r\n[1]  Play Korvash!\r\n[2]  See Korvash Scores\r\n"), std::string::npos);
    EXPECT_NE(out.find("\r\n \r\n[4 Turns]\r\n-* "), std::string::npos);
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST_F(Menu, NewDayReplacesTheTurnsOncePerEntry) {
    struct Case {
        int dayOffset;
        std::int16_t turnsBefore;
        std::int16_t turnsAfter;
    };
    // Any other day, earlier or later, sets the turns to turnsPerDay rather than adding to them: 2
    // becomes 6, and 9 drops to 6. On the same day the count is left alone, even at 0.
    const Case cases[] = {{-1, 2, 6}, {+3, 9, 6}, {0, 2, 2}, {0, 0, 0}, {0, 6, 6}};
    for (const Case& c : cases) {
        kvtest::TestSession call;
        call.s.currentGang = t.s.currentGang;
        call.s.config.turnsPerDay = 6;
        call.s.currentGang.turnsLeft = c.turnsBefore;
        call.s.currentGang.lastPlayDay = static_cast<std::int16_t>(today + c.dayOffset);
        call.io.remoteIn = "0";
        kv::MainMenu(call.s);
        EXPECT_EQ(call.s.currentGang.turnsLeft, c.turnsAfter) << c.dayOffset << ' ' << c.turnsBefore;
        EXPECT_EQ(call.s.currentGang.lastPlayDay, today) << c.dayOffset;
        // The colour codes on both sides pin the whole number, so a 6 cannot match inside a 16.
        EXPECT_NE(call.Seen().find("\x1b[1;36;40m" + std::to_string(c.turnsAfter) + "\x1b[0;37;40m Turns"),
                  std::string::npos);
    }
}

TEST_F(Menu, NoTurnsLeftSaysSoAndComesBack) {
    t.s.currentGang.turnsLeft = 0;
    // Ask to play, get past the pause after the refusal, then quit.
    t.io.remoteIn = "1\r0";
    kv::MainMenu(t.s);
    const std::string& out = t.Seen();
    // The key is echoed right after the prompt, and the refusal follows with no turn screen
    // between them.
    EXPECT_NE(out.find(kMenuEnd + "1 \r\n\x1b[0;37;40mYou Don't have any turns left today!\r\n \r\n"),
              std::string::npos);
    EXPECT_NE(out.find("Press <"), std::string::npos);
    EXPECT_EQ(Occurrences(out, kMenuEnd), 2u);
    EXPECT_EQ(t.s.currentGang.turnsLeft, 0);
}

// One turn left: the turn is played, then the day's end is said, the
// mailbox is looked at and the mail offer made before the menu comes back.
TEST_F(Menu, LastTurnOfTheDayThenTheMailbox) {
    kv::ConfigRecord config = kvtest::DefaultConfig();
    config.foodAvailable = 300000;
    config.specialAttacksAllowed = 0;
    config.turnsPerDay = 6;
    kvtest::WriteConfigFile(config);
    kv::GangRecord g = kvtest::NewGang("Night Owls", "Dana");
    // With lastPlayDay set to today, this single turn survives menu entry; otherwise it would be
    // replaced by 6.
    g.turnsLeft = 1;
    g.lastPlayDay = today;
    kvtest::WriteGangFile({g});
    t.s.config = config;
    // Read back from disk, so the session starts from exactly what is stored.
    t.s.currentGang = kvtest::ReadGangFile()[0];
    // Status, earnings, vendor, food, payroll, bank, purchase and attack
    // menus, stop playing, no deposit; then no mail to send.
    t.io.remoteIn =
        "1\r\rQ\r\rQQQNN"
        "n\r"
        "0";
    kv::MainMenu(t.s);
    // Every key was used, so the turn asked each question the script answers.
    EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size());
    EXPECT_EQ(t.s.currentGang.turnsLeft, 0);
    const std::string& out = t.Seen();
    const std::string end = " \r\n \r\n\x1b[0;37;40mYou Have used up all of your Turns!\r\n \r\n";
    const auto at = out.find(end);
    ASSERT_NE(at, std::string::npos);
    // Searched from `at`, so only an offer made after the end-of-day message counts.
    const auto offer = out.find("Would you like to send mail? ", at);
    ASSERT_NE(offer, std::string::npos);
    // A missing text gives npos, the largest value, so this fails then as well.
    EXPECT_LT(out.find("Continue Playing? "), at);
    EXPECT_EQ(Occurrences(out, kMenuEnd), 2u);
    // Running out during a turn has its own message; the refusal belongs to choosing play with
    // none left.
    EXPECT_EQ(out.find("You Don't have any turns left today!"), std::string::npos);
}

TEST_F(Menu, OtherKeysJustRedraw) {
    const GangRecord before = t.s.currentGang;
    // 8, 9, x, Enter and a space are not menu items; 0 quits.
    t.io.remoteIn = "89x\r 0";
    kv::MainMenu(t.s);
    const std::string& out = t.Seen();
    const std::string menu = FirstMenu(out);
    ASSERT_FALSE(menu.empty());
    const std::string farewell =
        " \r\n \r\n\x1b[0;37;40mNow Returning You to : \x1b[1;33;40mHarbour Lights BBS\r\n\x1b[0;31;40m";
    // Enter leaves no echo, hence two menus in a row after "x". Five ignored keys give six menus
    // in all.
    const std::string want = menu + "8" + menu + "9" + menu + "x" + menu + menu + " " + menu + "0" + farewell;
    // Guards the unsigned subtraction below, which would wrap if the output were shorter than
    // expected.
    ASSERT_GE(out.size(), want.size());
    // Compares the end of the output only, so whatever was sent before the first menu is not
    // judged here.
    EXPECT_EQ(out.substr(out.size() - want.size()), want);
    EXPECT_EQ(t.s.currentGang, before);
    EXPECT_EQ(t.io.remotePos, t.io.remoteIn.size());
}

TEST_F(Menu, ItemsReachTheirScreens) {
    // These sessions use ANSI, so only the ANSI variants are needed. The logo is the second screen
    // of item 3, which is why its script has two Enters.
    kvtest::WriteFileBytes("KORVASH.DOC", "DOC-TEXT\r\n");
    kvtest::WriteFileBytes("VELDRAN.LGA", "LOGO-ANSI\r\n");
    kvtest::WriteFileBytes("KORVASH.ANS", "TITLE-ANSI\r\n");
    struct Case {
        std::string keys;
        std::string marker;
    };
    const Case cases[] = {
        {"2\r", "Korvash Scores.........."}, {"3\r\r", "DOC-TEXT"}, {"5\r", "Gang Statistics:"}, {"6\r", "TITLE-ANSI"},
        {"7\r", "Veldran Software"},
    };
    for (const Case& c : cases) {
        kvtest::TestSession call;
        call.s.currentGang = t.s.currentGang;
        call.io.remoteIn = c.keys + "0";
        kv::MainMenu(call.s);
        const std::string& out = call.Seen();
        const auto shown = out.find(c.marker);
        ASSERT_NE(shown, std::string::npos) << c.keys;
        // The screen came after the first menu and the menu came back.
        EXPECT_GT(shown, out.find(kMenuEnd)) << c.keys;
        EXPECT_EQ(Occurrences(out, kMenuEnd), 2u) << c.keys;
        EXPECT_EQ(call.io.remotePos, call.io.remoteIn.size()) << c.keys;
    }
}

// Each file's text names its variant, so a test can tell which one was shown.
struct Screens : ::testing::Test {
    kvtest::ScopedGameDir dir;
    Screens() {
        kvtest::WriteFileBytes("KORVASH.DOC", "DOC-TEXT\r\n");
        kvtest::WriteFileBytes("VELDRAN.LGA", "LOGO-ANSI\r\n");
        kvtest::WriteFileBytes("VELDRAN.LGS", "LOGO-PLAIN\r\n");
        kvtest::WriteFileBytes("KORVASH.ANS", "TITLE-ANSI\r\n");
        kvtest::WriteFileBytes("KORVASH.ASC", "TITLE-PLAIN\r\n");
    }
};

TEST_F(Screens, AnsiOrPlainFilesByTheCallersTerminal) {
    for (bool ansi : {true, false}) {
        kvtest::TestSession title(false, ansi);
        title.io.remoteIn = "\r";
        kv::ShowTitleScreen(title.s);
        const std::string& seen = title.Seen();
        // The other variant must be absent, not merely come later.
        EXPECT_EQ(seen.find(ansi ? "TITLE-PLAIN" : "TITLE-ANSI"), std::string::npos);
        EXPECT_NE(seen.find(ansi ? "TITLE-ANSI\r\n" : "TITLE-PLAIN\r\n"), std::string::npos);
        EXPECT_EQ(seen.front(), '\f');
        // The screen is cleared before the title and again after the pause, which matches the two
        // console clears.
        EXPECT_EQ(seen.back(), '\f');
        EXPECT_EQ(title.io.consoleClears, 2);

        kvtest::TestSession doc(false, ansi);
        // One Enter for the documentation and one for the logo after it.
        doc.io.remoteIn = "\r\r";
        kv::ShowDocumentation(doc.s);
        const std::string& docSeen = doc.Seen();
        const auto text = docSeen.find("DOC-TEXT\r\n");
        const auto logo = docSeen.find(ansi ? "LOGO-ANSI\r\n" : "LOGO-PLAIN\r\n");
        EXPECT_EQ(docSeen.front(), '\f');
        ASSERT_NE(text, std::string::npos);
        ASSERT_NE(logo, std::string::npos);
        EXPECT_LT(text, logo);
        EXPECT_EQ(docSeen.find(ansi ? "LOGO-PLAIN" : "LOGO-ANSI"), std::string::npos);
    }
}

TEST_F(Screens, CreditsLineUpInOneColumn) {
    kvtest::TestSession plain(false, false);
    plain.io.remoteIn = "\r";
    kv::ShowCredits(plain.s);
    const std::string& out = plain.Seen();
    const auto press = out.find("Press <");
    ASSERT_NE(press, std::string::npos);
    std::vector<std::string> lines;
    std::string body = out.substr(1, press - 1);  // after the form feed
    // Each pass cuts off one line with its line end, so the loop finishes; text after the last
    // line end is not counted.
    for (auto at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n")) {
        lines.push_back(body.substr(0, at));
        body.erase(0, at + 2);
    }
    // Stops here on a wrong count, because the checks below index up to lines[12].
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "                  KORVASH");
    EXPECT_EQ(lines[1], "                  Version 1.2a");
    EXPECT_EQ(lines[2], std::string(71, '-'));
    const char* labels[] = {"Game Design, Idea, and Programming : ", "Opening ANSI Graphics Sequence By  : ",
                            "Accompanying VGA Title & Logos     : ", "Special Thanks to                  : "};
    const int at[] = {3, 4, 5, 6};
    // Each label is 37 characters wide, so index 37 is the first character of the credit. The
    // credit itself is only checked for being there.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[at[i]].substr(0, 37), labels[i]);
        EXPECT_GT(lines[at[i]].size(), 37u);
        EXPECT_NE(lines[at[i]][37], ' ');
    }
    EXPECT_EQ(lines[7], "                                       Design/Debug Assistance");
    EXPECT_EQ(lines[8], "Affiliated Software Company        : Veldran Software");
    // Continuation lines have no label: 37 spaces put their text in the same column.
    for (int i : {9, 10}) {
        EXPECT_EQ(lines[i].substr(0, 37), std::string(37, ' '));
        EXPECT_NE(lines[i][37], ' ');
    }
    EXPECT_EQ(lines[11], std::string(71, '-'));
    EXPECT_EQ(lines[12], " ");
    // The design credit ends with the NewLine's space on the same line.
    EXPECT_EQ(lines[3].back(), ' ');
}

TEST_F(Screens, CreditsColours) {
    kvtest::TestSession t;
    t.io.remoteIn = "\r";
    kv::ShowCredits(t.s);
    const std::string& out = t.Seen();
    EXPECT_NE(out.find("\x1b[0;34;40m" + std::string(71, '\xC4') + "\r\n"), std::string::npos);
    // Attribute 5 is blink, so the design credit flashes in green.
    EXPECT_NE(out.find("\x1b[1;33;40mGame Design, Idea, and Programming : \x1b[5;32;40m"), std::string::npos);
    // The 0;0 code ends the blink before the next credit. The space ahead of the line end is the
    // one CreditsLineUpInOneColumn finds at the end of lines[3].
    EXPECT_NE(out.find("\x1b[0;0;40m\x1b[0;33;40m \r\n\x1b[1;33;40mOpening ANSI"), std::string::npos);
    EXPECT_NE(out.find("\x1b[1;33;40mAffiliated Software Company        : \x1b[1;31;40mVeldran Software\r\n"),
              std::string::npos);
}

}  // namespace
