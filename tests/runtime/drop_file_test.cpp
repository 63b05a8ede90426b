// CHAIN.TXT as BBS hosts write it, and as damaged files look.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/runtime/drop_file.h"
#include "door/runtime/session.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// The 23 lines with the given ones replaced (1-based), joined with `end`.
std::string Chain(std::vector<std::pair<int, std::string>> changes = {}, const std::string& end = "\r\n") {
    // The tests address these entries by 1-based number: 2 is the caller's name, 11 the security
    // level, 14 the ANSI flag, 15 the remote flag, 20 the speed, 21 the port, 22 the board and 23
    // the sysop. The default values describe a remote call with ANSI on, so a case needs to name
    // only the lines in which it differs.
    std::vector<std::string> lines = {"7",        "Dread Pirate",
                                      "Wesley Q", "",
                                      "30",       "M",
                                      "12.50",    "12/22/26",
                                      "80",       "25",
                                      "100",      "0",
                                      "0",        "1",
                                      "1",        "3600.00",
                                      "G\\",      "D\\",
                                      "X.LOG",    "2400",
                                      "2",        "Night Owl BBS",
                                      "Sam Sysop"};
    // The index is not checked, so n has to stay within 1 to 23; 0 or 24 would write outside the
    // vector.
    for (auto& [n, v] : changes) lines[static_cast<std::size_t>(n - 1)] = v;
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

TEST(DropFile, ReadsTheKeptValues) {
    const kv::DropFileInfo d = kv::ParseDropFile(Chain());
    EXPECT_EQ(d.callerName, "Dread Pirate");
    EXPECT_EQ(d.securityLevel, 100);
    EXPECT_EQ(d.ansiFlag, 1);
    EXPECT_EQ(d.remoteFlag, 1);
    EXPECT_EQ(d.baudText, "2400");
    EXPECT_EQ(d.comPort, 2);
    EXPECT_EQ(d.systemName, "Night Owl BBS");
    EXPECT_EQ(d.bbsSysopName, "Sam Sysop");
    EXPECT_EQ(kv::ParseDropFile(Chain({}, "\n")).bbsSysopName, "Sam Sysop");  // LF-only ends
}

struct FlagCase {
    const char* name;
    std::vector<std::pair<int, std::string>> lines;
    bool local;
    bool ansi;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << c.name; }

class DropFileFlags : public testing::TestWithParam<FlagCase> {};

// The flags are checked on the session, which only ReadDropFile fills, so this test needs a real
// file. The game directory must be set up first because CHAIN.TXT is written under a relative
// name.
TEST_P(DropFileFlags, LocalAndAnsiRules) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("CHAIN.TXT", Chain(GetParam().lines));
    kvtest::TestSession t;
    kv::ReadDropFile(t.s);
    EXPECT_EQ(t.s.localMode, GetParam().local);
    EXPECT_EQ(t.s.ansiEnabled, GetParam().ansi);
}

// A call is local when the speed is exactly KB, the port is 0 or the remote flag is 0; one of
// these is enough. The speed is compared with its case and blanks intact, so "kb" and "KB " stay
// remote. ANSI is on only for the value 1, so 2 turns it off just as 0 does, while blanks around
// the 1 do no harm. The generated test names must be unique and may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DropFileFlags,
                         testing::Values(FlagCase{"remote_com1", {{15, "1"}, {20, "2400"}, {21, "1"}}, false, true},
                                         FlagCase{"local_logon", {{15, "0"}, {20, "KB"}}, true, true},
                                         FlagCase{"speed_kb", {{20, "KB"}}, true, true},
                                         FlagCase{"speed_kb_lower_case", {{20, "kb"}}, false, true},
                                         FlagCase{"speed_kb_with_more", {{20, "KB "}}, false, true},
                                         FlagCase{"port_zero", {{15, "1"}, {21, "0"}}, true, true},
                                         FlagCase{"remote_flag_zero", {{15, "0"}}, true, true},
                                         FlagCase{"ansi_off", {{14, "0"}}, false, false},
                                         FlagCase{"ansi_two", {{14, "2"}}, false, false},
                                         FlagCase{"ansi_with_blanks", {{14, "  1  "}}, false, true}),
                         [](const testing::TestParamInfo<FlagCase>& i) { return std::string(i.param.name); });

TEST(DropFile, BlankNumericLineTakesTheNextLineAndShiftsTheRest) {
    // Line 11 blank: the security level comes from line 12, and every later
    // value from one line further down, down to a 24th line.
    const std::string lines[] = {"7",    "Dread Pirate", "Wesley Q", "",      "30",   "M", "12.50", "12/22/26",
                                 "80",   "25",           "   ",      "55",    "co",   "0", "1",     "1",
                                 "3600", "G\\",          "D\\",      "X.LOG", "2400", "3", "Board", "Sysop"};
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    const kv::DropFileInfo d = kv::ParseDropFile(text);
    EXPECT_EQ(d.securityLevel, 55);
    EXPECT_EQ(d.ansiFlag, 1);
    EXPECT_EQ(d.remoteFlag, 1);
    EXPECT_EQ(d.baudText, "2400");
    EXPECT_EQ(d.comPort, 3);
    EXPECT_EQ(d.systemName, "Board");
    EXPECT_EQ(d.bbsSysopName, "Sysop");
    // Several blank lines in a row are all skipped.
    EXPECT_EQ(kv::ParseDropFile("\r\n \r\n\t\r\n9\r\nName\r\n").callerName, "Name");
}

TEST(DropFile, ShortFilesGiveEmptyTextAndZeroNumbers) {
    const std::string full = Chain();
    // The cuts fall around the values checked: 1 ends before the caller's name and 2 just after
    // it, 11 ends with the security level, 20 has the speed but no port, and 22 lacks only the
    // sysop's name. That name is therefore empty in every round.
    for (int keep : {0, 1, 2, 11, 14, 20, 22}) {
        std::string text;
        std::size_t at = 0;
        // Each step lands just past a line feed, so the text always ends with a complete line;
        // keep 0 leaves at on 0 and gives an empty file.
        for (int i = 0; i < keep; ++i) at = full.find('\n', at) + 1;
        text = full.substr(0, at);
        const kv::DropFileInfo d = kv::ParseDropFile(text);
        EXPECT_EQ(d.bbsSysopName, "") << keep;
        if (keep < 2) {
            EXPECT_EQ(d.callerName, "") << keep;
        }
        EXPECT_EQ(d.securityLevel, keep >= 11 ? 100 : 0) << keep;
        EXPECT_EQ(d.comPort, keep >= 21 ? 2 : 0) << keep;
        // A missing port counts as 0, which makes the call local even at keep 20, where the remote
        // flag is 1 and the speed 2400. At keep 22 the second operand alone satisfies the check.
        EXPECT_TRUE(kv::IsLocalCall(d) || keep >= 21) << keep;
    }
}

TEST(DropFile, OverlongLineIsCutAndTheNextLineStillRead) {
    const kv::DropFileInfo d = kv::ParseDropFile(Chain({{2, std::string(400, 'A')}}));
    EXPECT_EQ(d.callerName, std::string(255, 'A'));
    EXPECT_EQ(d.securityLevel, 100);
}

TEST(DropFile, CtrlZEndsTheFile) {
    const std::string text = Chain().substr(0, Chain().find("100")) +
                             "\x1a"
                             "garbage\r\n";
    const kv::DropFileInfo d = kv::ParseDropFile(text);
    EXPECT_EQ(d.callerName, "Dread Pirate");
    EXPECT_EQ(d.securityLevel, 0);
}

// One line of an otherwise valid file is replaced, so the error can only come from that line.
struct BadNumberCase {
    const char* name;
    int line;
    std::string value;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const BadNumberCase& c, std::ostream* os) { *os << c.name; }

class DropFileBadNumber : public testing::TestWithParam<BadNumberCase> {};

TEST_P(DropFileBadNumber, WordOnANumericLineIsFatal106) {
    try {
        kv::ParseDropFile(Chain({{GetParam().line, GetParam().value}}));
        // FAIL() records the failure and returns from the test, so a parse that succeeds cannot
        // pass unnoticed. An exception of another type is not caught here and fails the test as
        // well.
        FAIL() << "no error";
    } catch (const kv::FatalIoError& e) {
        EXPECT_EQ(e.code, kv::kErrBadNumericFormat);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DropFileBadNumber,
                         testing::Values(BadNumberCase{"user_number", 1, "seven"}, BadNumberCase{"age", 5, "thirty"},
                                         BadNumberCase{"gold", 7, "lots"}, BadNumberCase{"gold_two_points", 7, "1.2.3"},
                                         BadNumberCase{"security", 11, "100x"}, BadNumberCase{"sysop_flag", 13, "no"},
                                         BadNumberCase{"ansi", 14, "four"}, BadNumberCase{"remote", 15, "+"},
                                         BadNumberCase{"port", 21, "COM1"},
                                         BadNumberCase{"too_big", 11, "99999999999"}),
                         [](const testing::TestParamInfo<BadNumberCase>& i) { return std::string(i.param.name); });

TEST(DropFile, NumbersTheHostsWrite) {
    const kv::DropFileInfo d =
        kv::ParseDropFile(Chain({{7, "1e3"}, {11, "  255 trailing words"}, {14, "+1"}, {21, "-0"}}));
    EXPECT_EQ(d.securityLevel, 255);
    EXPECT_EQ(d.ansiFlag, 1);
    EXPECT_EQ(d.comPort, 0);
    // 65791 is 65536 + 255, so the low 16 bits leave 255. A value beyond the wider range, such as
    // 99999999999, is an error and does not wrap.
    EXPECT_EQ(kv::ParseDropFile(Chain({{11, "65791"}})).securityLevel, 255);  // kept in 16 bits
}

TEST(DropFile, BinaryJunkNeverCrashes) {
    // Every outcome is a parse or a fatal 106; nothing else escapes.
    std::uint32_t x = 12345;
    // The seed is fixed, so each run feeds the same 300 inputs and a failure can be repeated.
    // Lengths run from 0 to 96 * 7 = 672 bytes.
    for (int round = 0; round < 300; ++round) {
        std::string junk;
        const int len = round % 97 * 7;
        for (int i = 0; i < len; ++i) {
            // Unsigned arithmetic wraps by definition, which this generator relies on. The top
            // byte is used because the low bits of such a generator repeat after short periods.
            x = x * 1103515245u + 12345u;
            junk.push_back(static_cast<char>(x >> 24));
        }
        if (round % 3 == 0) junk = Chain().substr(0, static_cast<std::size_t>(round) % 120) + junk;
        try {
            const kv::DropFileInfo d = kv::ParseDropFile(junk);
            EXPECT_LE(d.callerName.size(), 255u);
        } catch (const kv::FatalIoError& e) {
            EXPECT_EQ(e.code, kv::kErrBadNumericFormat);
        }
    }
}

TEST(DropFile, MissingFileIsFatalWithTheSystemError) {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    try {
        kv::ReadDropFile(t.s);
        FAIL() << "no error";
    } catch (const kv::FatalIoError& e) {
        // The code field carries either a system errno, as here, or one of the door's own numbers
        // such as kErrBadNumericFormat.
        EXPECT_EQ(e.code, ENOENT);
        // The sysop learns every name the door looked for.
        for (const char* name : {"CHAIN.TXT", "DOOR32.SYS", "DOOR.SYS", "DORINFO1.DEF"})
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
    // The failure is reported through the exception alone; nothing may have been sent to the
    // caller by then.
    EXPECT_TRUE(t.io.remoteOut.empty());
}

// An alias, a board or a sysop name from the drop file is shown to callers,
// and the alias is stored as a leader name: its control bytes go, in every
// format, and the rest of the name stays.
TEST(DropFile, ControlBytesLeaveTheNames) {
    // ESC, BEL, DEL and 0x01 are removed, while "[2J" stays because its characters are printable;
    // without the ESC in front it no longer clears a screen.
    const std::string nasty = "Ace\x1b[2J\x07\x7f\x01 Hi";
    kvtest::ScopedGameDir dir;
    struct Case {
        const char* file;
        std::string text;
    };
    const Case cases[] = {
        {"CHAIN.TXT", Chain({{2, nasty}, {22, "Board\x1b[5m"}, {23, "Sys\x0eop"}})},
        {"DOOR32.SYS", "2\r\n-1\r\n38400\r\nBoard\x1b[5m\r\n7\r\nReal\r\n" + nasty + "\r\n30\r\n60\r\n1\r\n1\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        kvtest::TestSession t;
        // The path is needed in the second round: CHAIN.TXT from the first is still in the
        // directory and would win the search over DOOR32.SYS.
        t.s.settings.dropFile = dir.path() + "/" + c.file;
        kvtest::WriteFileBytes(c.file, c.text);
        kv::ReadDropFile(t.s);
        EXPECT_EQ(t.s.drop.callerName, "Ace[2J Hi");
        EXPECT_EQ(t.s.drop.systemName, "Board[5m");
        if (std::string(c.file) == "CHAIN.TXT") {
            EXPECT_EQ(t.s.drop.bbsSysopName, "Sysop");
            EXPECT_EQ(t.s.sysopName, "Sysop");  // what the chat shows
        }
    }
    // The CHAIN.TXT parser on its own cleans them the same way.
    EXPECT_EQ(kv::ParseDropFile(cases[0].text).callerName, "Ace[2J Hi");
}

// The file is written in lower case, and its remote flag of 0 has to reach localMode, so the check
// covers the content as well as the name.
TEST(DropFile, NameMatchedWithoutRegardToCase) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("chain.txt", Chain({{15, "0"}}));
    kvtest::TestSession t(false);
    kv::ReadDropFile(t.s);
    EXPECT_EQ(t.s.drop.callerName, "Dread Pirate");
    EXPECT_TRUE(t.s.localMode);
}

}  // namespace
