// The installer: its record and batch file, its boxes, and whole runs of
// korsetup on a pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "door/base/numbers.h"
#include "door/formats/config_record.h"
#include "installer/setup.h"
#include "installer/setup_config.h"
#include "installer/terminal.h"
#include "tests/support/game_dir.h"
#include "tests/support/pty_session.h"

namespace {

using korsetup::SetupConfig;

// Record 1 of a CONFIG.KOR, as the door reads it.
SetupConfig ReadRecord1(const std::string& file) {
    // Record 1 starts one record size into the file. The copy does not check the length, so
    // callers assert the file size before they come here.
    kv::ConfigBytes b{};
    std::copy_n(file.begin() + kv::kConfigRecordSize, b.size(), b.begin());
    return kv::DecodeConfig(b);
}

// korsetup's CONFIG.KOR after the answers 10, "a" and "b", written down
// byte for byte: record 0 is all zeros, these are record 1.
std::string Record1AfterTenAB() {
    const char* hex =
        "0a0001610000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000001620000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000001000a596f7572205379734f70000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000c4b6f72766173682043697479000000000000000000000000000000000000000000000000000000"
        "001f4d616d6120526f73612773204261636b2d446f6f722047726f636572696573000000000000000000e09304000000"
        "0a00";
    std::string bytes;
    // Takes two hex digits at a time and stops at the terminator. Values above 127 keep their bit
    // pattern through the cast to char, which is what the comparison with the file needs.
    for (const char* p = hex; p[0] && p[1]; p += 2)
        bytes.push_back(static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16)));
    return bytes;
}

TEST(InstallerRecord, FieldsLandAtTheirOffsetsAndTextsAreCut) {
    SetupConfig c;
    c.turnsPerDay = -2;
    // Longer than the 80 bytes the field holds; sysopName below does the same with 45 characters
    // for 40. The record must keep the leading part and leave the neighbouring fields alone.
    c.ansiScorePath = std::string(100, 'a');
    c.asciiScorePath = "B:\\X";
    c.spareNumber = 1;
    c.sysopName = std::string(45, 's');
    c.bankName = "Bank";
    c.foodVendorName = "Vendor";
    c.foodAvailable = 300000;
    c.specialAttacksAllowed = 1;
    c.specialWeaponsAllowed = 2;
    // Needs both bytes of the field, so storing only one of them would show.
    c.protectionTurns = 0x1234;
    const std::string file = korsetup::ConfigFileBytes(c);
    ASSERT_EQ(file.size(), kv::kConfigFileSize);
    // The settings live in record 1; record 0 is there only as zeros and must still take up its
    // full size, or record 1 would start at the wrong place.
    EXPECT_EQ(file.substr(0, kv::kConfigRecordSize), std::string(kv::kConfigRecordSize, '\0'));
    const SetupConfig r = ReadRecord1(file);
    EXPECT_EQ(r.turnsPerDay, -2);
    EXPECT_EQ(r.ansiScorePath, std::string(80, 'a'));
    EXPECT_EQ(r.asciiScorePath, "B:\\X");
    EXPECT_EQ(r.spareNumber, 1);
    EXPECT_EQ(r.sysopName, std::string(40, 's'));
    EXPECT_EQ(r.spareText, "");
    EXPECT_EQ(r.bankName, "Bank");
    EXPECT_EQ(r.foodVendorName, "Vendor");
    EXPECT_EQ(r.foodAvailable, 300000);
    EXPECT_EQ(r.specialAttacksAllowed, 1);
    EXPECT_EQ(r.specialWeaponsAllowed, 2);
    EXPECT_EQ(r.protectionTurns, 0x1234);
    // Nothing but the fields: the bytes after a text's last character are zero.
    EXPECT_EQ(kv::EncodeConfig(r), kv::EncodeConfig(c));
    // Decoding drops whatever follows a text's last character, so encoding r again gives zeros
    // there. Comparing that with the file itself catches stray bytes that the field checks above
    // can't see.
    const kv::ConfigBytes written = kv::EncodeConfig(r);
    EXPECT_EQ(file.substr(kv::kConfigRecordSize), std::string(written.begin(), written.end()));
}

TEST(InstallerBatch, SixLinesWithCrLf) {
    // An empty path still gives a Copy line, which then ends in a space. Long paths are cut to 80
    // characters, the same limit as in CONFIG.KOR; 81 is the shortest that gets cut.
    const struct {
        std::string ansi, ascii, line4, line5;
    } cases[] = {
        {"C:\\BBS\\GFILES\\KOR.ANS", "C:\\BBS\\GFILES\\KOR.TXT", "Copy KORSCORE.ANS C:\\BBS\\GFILES\\KOR.ANS",
         "Copy KORSCORE.TXT C:\\BBS\\GFILES\\KOR.TXT"},
        {"/srv/bbs/a.ans", "", "Copy KORSCORE.ANS /srv/bbs/a.ans", "Copy KORSCORE.TXT "},
        {std::string(100, 'p'), std::string(81, 'q'), "Copy KORSCORE.ANS " + std::string(80, 'p'),
         "Copy KORSCORE.TXT " + std::string(80, 'q')},
    };
    for (const auto& c : cases) {
        SetupConfig cfg;
        cfg.ansiScorePath = c.ansi;
        cfg.asciiScorePath = c.ascii;
        EXPECT_EQ(korsetup::BatchFileText(cfg),
                  "@ECHO OFF\r\ncd\\korvash\r\nKorvash\r\n" + c.line4 + "\r\n" + c.line5 + "\r\nCd\\BBS\r\n");
    }
}

TEST(InstallerNumbers, ParseLikeTheDoor) {
    // Blanks are accepted before the number but not after it, and $ starts a hex number that needs
    // at least one digit. 2147483648 is one past the 32-bit maximum and is refused, while
    // -2147483648 just fits. A refused text gives the value 0.
    const struct {
        const char* text;
        bool ok;
        std::int32_t value;
    } cases[] = {
        {"10", true, 10},  {"  -5", true, -5},       {"+7", true, 7},
        {"$1F", true, 31}, {"abc", false, 0},        {"", false, 0},
        {"10 ", false, 0}, {"2147483648", false, 0}, {"-2147483648", true, INT32_MIN},
        {"$", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const kv::ParsedNumber n = kv::ParseNumber(c.text);
        EXPECT_EQ(n.ok, c.ok);
        EXPECT_EQ(n.value, c.value);
    }
    // 40000 is above 32767, so it wraps: 40000 - 65536 = -25536.
    EXPECT_EQ(kv::Wrap16(40000), -25536);
}

// The box characters as they are, or as their UTF-8 glyphs on a UTF-8
// terminal; ASCII passes either way.
TEST(InstallerTerminal, Cp437IsShownAsUtf8OnAUtf8Terminal) {
    const struct {
        bool utf8;
        std::string shown;
    } cases[] = {{false, "\xC9\xCD A\xFF"}, {true, "\u2554\u2550 A\u00A0"}};
    for (const auto& c : cases) {
        korsetup::Terminal t;
        // The terminal has no real descriptor here; what Write produces is read back from pending.
        t.out = -1;
        t.utf8 = c.utf8;
        korsetup::Write(t, "\xC9\xCD A\xFF");
        EXPECT_EQ(t.pending, c.shown) << c.utf8;
    }
}

TEST(InstallerBox, DrawsRowByRowWithOnePausePerRow) {
    korsetup::Terminal t;
    t.out = -1;
    t.fast = true;
    korsetup::DrawBox(t, 14, 1, 12, 54, 9, 10, false);
    // The pauses are checked as a running total, not by timing: the 10 passed to DrawBox gives ten
    // pauses of 40 ms, 400 in all.
    EXPECT_EQ(t.pausedMs, 10 * 40);
    const std::string& out = t.pending;
    // The box starts at column 12 and is 54 wide, so 52 characters lie between the corners. It
    // starts at row 9, and the 10 passed for its height puts the bottom at row 19.
    const std::string top = "\x1b[9;12H\xC9" + std::string(52, '\xCD') + "\xBB";
    const std::string side = "\x1b[10;12H\xBA" + std::string(52, ' ') + "\xBA";
    const std::string bottom = "\x1b[19;12H\xC8" + std::string(52, '\xCD') + "\xBC";
    // The shadow lies one row below the box and two columns to the right: 53 cells from column 14
    // end at column 66, the column just past the right edge, where the side shadow runs.
    const std::string shadow = "\x1b[20;14H" + std::string(53, '\xDF');
    ASSERT_NE(out.find(top), std::string::npos);
    EXPECT_LT(out.find(top), out.find(side));
    EXPECT_LT(out.find(side), out.find(bottom));
    // Looks for the last bottom edge drawn, since the shadow has to come after it.
    EXPECT_LT(out.rfind(bottom), out.find(shadow));
    EXPECT_NE(out.find("\x1b[15;66H"), std::string::npos);  // right shadow of a side row
    // Row 20 holds the shadow, so nothing may be drawn below it.
    EXPECT_EQ(out.find("\x1b[21;"), std::string::npos);
    // Box colours: yellow (bright) on blue; the shadows black on black.
    EXPECT_NE(out.find("\x1b[0;93;44m"), std::string::npos);
    EXPECT_NE(out.find("\x1b[0;30;40m"), std::string::npos);

    korsetup::Terminal clicking;
    clicking.out = -1;
    clicking.fast = true;
    korsetup::DrawBox(clicking, 11, 0, 10, 60, 10, 3, true);
    // With the last argument true each row pauses twice for 30 ms instead of once for 40, so three
    // rows add up to 180.
    EXPECT_EQ(clicking.pausedMs, 3 * (30 + 30));
}

TEST(InstallerColours, BlinkAboveFifteen) {
    korsetup::Terminal t;
    t.out = -1;
    korsetup::SetBackground(t, 0);
    korsetup::SetForeground(t, 42);
    // Output piles up in pending, so only the last escape sequence counts. 42 is 2 * 16 + 10:
    // being above 15 it blinks (5), and the remaining 10 is bright green (92).
    EXPECT_EQ(t.pending.substr(t.pending.rfind("\x1b[")), "\x1b[0;5;92;40m");
    korsetup::SetForeground(t, 4);
    // The leading 0 resets the attributes, so the blink and brightness of the colour before do not
    // carry over. Colour 4 is red, 31 in ANSI numbering.
    EXPECT_EQ(t.pending.substr(t.pending.rfind("\x1b[")), "\x1b[0;31;40m");
}

// Returns the options, not a running session, so that a test can add to them before the start, as
// the one with the unwritable file does with StderrTo.
kvtest::PtyOptions Korsetup(const std::string& dir) {
    return kvtest::PtyOptions()
        .Program(KORSETUP_BINARY)
        .Dir(dir)
        .Env({"KORSETUP_FAST=1", "TERM=xterm", "-LC_ALL", "-LC_CTYPE", "LANG=C", "-COLORTERM"});
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moves on by one character after a match, so overlapping matches count too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

constexpr char kTurnsPrompt[] = " Please Enter the Maximum Number of Turns Per Game:";

TEST(InstallerRun, AsksAgainUntilANumberThenWritesBothFiles) {
    kvtest::ScopedGameDir dir;
    const std::string ansi100(100, 'A');
    {
        kvtest::PtySession p(Korsetup(dir.path()));
        ASSERT_TRUE(p.WaitFor(kTurnsPrompt));
        // The installer turns the terminal's own echo off while it runs; the checks after the exit
        // make sure it comes back.
        EXPECT_FALSE(p.SlaveModes().c_lflag & ECHO);
        p.Send("abc\r");
        ASSERT_TRUE(p.WaitFor(kTurnsPrompt));
        p.Send("\r");
        ASSERT_TRUE(p.WaitFor(kTurnsPrompt));
        // The DEL removes the 5, which leaves -7. The literal is split because a hex escape takes
        // in every hex digit that follows, so the 7 would become part of \x7f.
        p.Send(
            "-5\x7f"
            "7\r");  // a backspace edits the line
        ASSERT_TRUE(p.WaitFor(" [Press A Key]"));
        p.Send("x");
        ASSERT_TRUE(p.WaitFor("Enter the FULL Path to the ANSI Score File :"));
        p.Send(ansi100 + "\r");
        ASSERT_TRUE(p.WaitFor("Enter the FULL Path to the ASCII Score File:"));
        // An empty path is accepted, unlike an empty answer to the question about turns.
        p.Send("\r");
        ASSERT_TRUE(p.WaitFor(" [Press A Key]"));
        // The arrow arrives as three bytes. Taken as three keys, the two left over would answer
        // the next pause before the caller has seen it.
        p.Send("\x1b[A");  // an arrow key is one key
        ASSERT_TRUE(p.WaitFor("DONE!!"));
        ASSERT_TRUE(p.WaitFor(" [Press Any Key]"));
        p.Send(" ");
        EXPECT_EQ(p.WaitExit(), 0);
        EXPECT_TRUE(p.SlaveModes().c_lflag & ECHO);
        EXPECT_TRUE(p.SlaveModes().c_lflag & ICANON);
        // Once at the start, once after "abc" and once after the empty line.
        EXPECT_EQ(Occurrences(p.Output(), kTurnsPrompt), 3u);
        EXPECT_NE(p.Output().find("\x1b[?25l"), std::string::npos);
        // The cursor is hidden during the run, and showing it again must be the last sequence
        // sent.
        EXPECT_EQ(p.Output().substr(p.Output().rfind("\x1b[")), "\x1b[?25h");
        EXPECT_NE(p.Output().find("\x1b[4;23H   Korvash v1.2 Install"), std::string::npos);
        EXPECT_NE(p.Output().find("\x1b[11;12H Installation In Progress........"), std::string::npos);
    }
    const std::string config = kvtest::ReadFileBytes("CONFIG.KOR");
    // Two records of 338 bytes each.
    ASSERT_EQ(config.size(), 676u);
    const SetupConfig r = ReadRecord1(config);
    EXPECT_EQ(r.turnsPerDay, -7);
    EXPECT_EQ(r.ansiScorePath, std::string(80, 'A'));
    EXPECT_EQ(r.asciiScorePath, "");
    EXPECT_EQ(r.spareNumber, 1);
    EXPECT_EQ(r.spareText, "");
    EXPECT_FALSE(r.sysopName.empty());
    EXPECT_FALSE(r.bankName.empty());
    EXPECT_FALSE(r.foodVendorName.empty());
    EXPECT_EQ(r.foodAvailable, 300000);
    EXPECT_EQ(r.specialAttacksAllowed, 0);
    EXPECT_EQ(r.specialWeaponsAllowed, 0);
    EXPECT_GT(r.protectionTurns, 0);
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.BAT"), "@ECHO OFF\r\ncd\\korvash\r\nKorvash\r\nCopy KORSCORE.ANS " +
                                                        std::string(80, 'A') + "\r\nCopy KORSCORE.TXT \r\nCd\\BBS\r\n");
}

TEST(InstallerRun, RunningAgainReplacesBothFiles) {
    kvtest::ScopedGameDir dir;
    // Longer than the 676 bytes to be written, so a rewrite that did not shorten the file would
    // leave old bytes at the end and fail the size check below.
    kvtest::WriteFileBytes("CONFIG.KOR", std::string(900, 'x'));
    kvtest::WriteFileBytes("KORVASH.BAT", "old\r\n");
    kvtest::PtySession p(Korsetup(dir.path()));
    ASSERT_TRUE(p.WaitFor(kTurnsPrompt));
    p.Send("10\r");
    ASSERT_TRUE(p.WaitFor(" [Press A Key]"));
    p.Send("x");
    ASSERT_TRUE(p.WaitFor("ANSI Score File :"));
    p.Send("a\r");
    ASSERT_TRUE(p.WaitFor("ASCII Score File:"));
    p.Send("b\r");
    ASSERT_TRUE(p.WaitFor(" [Press A Key]"));
    p.Send("x");
    ASSERT_TRUE(p.WaitFor(" [Press Any Key]"));
    p.Send("x");
    EXPECT_EQ(p.WaitExit(), 0);
    const std::string config = kvtest::ReadFileBytes("CONFIG.KOR");
    ASSERT_EQ(config.size(), 676u);
    EXPECT_EQ(ReadRecord1(config).turnsPerDay, 10);
    EXPECT_EQ(config, std::string(kv::kConfigRecordSize, '\0') + Record1AfterTenAB());
    EXPECT_EQ(kvtest::ReadFileBytes("KORVASH.BAT"),
              "@ECHO OFF\r\ncd\\korvash\r\nKorvash\r\nCopy KORSCORE.ANS a\r\nCopy KORSCORE.TXT b\r\nCd\\BBS\r\n");
}

TEST(InstallerRun, SignalRestoresTheTerminalAndWritesNothing) {
    kvtest::ScopedGameDir dir;
    kvtest::PtySession p(Korsetup(dir.path()));
    ASSERT_TRUE(p.WaitFor(kTurnsPrompt));
    p.Signal(SIGTERM);
    // WaitExit reports 128 plus the signal number for a killed process as well, so this code alone
    // does not show an orderly end. The echo check below does, since terminal modes outlive the
    // process.
    EXPECT_EQ(p.WaitExit(), 128 + SIGTERM);
    EXPECT_TRUE(p.SlaveModes().c_lflag & ECHO);
    EXPECT_FALSE(kvtest::FileExists("CONFIG.KOR"));
    EXPECT_FALSE(kvtest::FileExists("KORVASH.BAT"));
}

TEST(InstallerRun, AFileThatCannotBeWrittenEndsWithItsErrorNumber) {
    kvtest::ScopedGameDir dir;
    // A directory in the file's place makes opening it for writing fail even for root, whom file
    // permissions would not stop.
    ASSERT_EQ(::mkdir("CONFIG.KOR", 0755), 0);
    kvtest::PtySession p(Korsetup(dir.path()).StderrTo(dir.path() + "/err.txt"));
    ASSERT_TRUE(p.WaitFor(kTurnsPrompt));
    // All answers are sent at once, so keys typed ahead must survive from one question to the
    // next.
    p.Send("5\rxa\rb\rx");
    EXPECT_EQ(p.WaitExit(), EISDIR);
    EXPECT_TRUE(p.SlaveModes().c_lflag & ECHO);
    const std::string err = kvtest::ReadFileBytes("err.txt");
    EXPECT_NE(err.find("CONFIG.KOR"), std::string::npos);
    EXPECT_NE(err.find("(error " + std::to_string(EISDIR) + ")"), std::string::npos);
    // The first newline is also the last character, so the message is exactly one line.
    EXPECT_EQ(err.find('\n'), err.size() - 1);
    // After CONFIG.KOR fails, the batch file must not appear without it.
    EXPECT_FALSE(kvtest::FileExists("KORVASH.BAT"));
}

}  // namespace
