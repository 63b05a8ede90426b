// The drop files of hosts that write no CHAIN.TXT, as those hosts write them:
// blanks around numbers, ".00" fractions, LF or CR LF, files that stop early.
#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "door/base/errors.h"
#include "door/runtime/drop_file.h"
#include "door/runtime/session.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

// The terminator follows the last line too, so a shortened file still ends in a whole line. An
// empty string in the list becomes a blank line, which is how the cases write a field the host
// left empty.
std::string Lines(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string out;
    for (const auto& l : lines) out += l + end;
    return out;
}

// A 52-line DOOR.SYS with the given lines (1-based) replaced.
std::string DoorSys(std::vector<std::pair<int, std::string>> changes, const std::string& end = "\r\n",
                    std::size_t keep = 52) {
    std::vector<std::string> l = {"COM1:",
                                  "38400",
                                  "8",
                                  "1",
                                  "38400",
                                  "Y",
                                  "Y",
                                  "Y",
                                  "Y",
                                  "Wesley Quill",
                                  "Fort Worth, TX",
                                  "817 555-0101",
                                  "817 555-0102",
                                  "",
                                  "  110",
                                  "12",
                                  "12/21/26",
                                  "5400",
                                  "90",
                                  "GR",
                                  "24",
                                  "N",
                                  "1,2,3",
                                  "1",
                                  "12/31/99",
                                  "17",
                                  "Z",
                                  "0",
                                  "0",
                                  "0",
                                  "999999",
                                  "01/01/70",
                                  "C:\\BBS\\MAIN",
                                  "C:\\BBS\\GEN",
                                  "Sam Sysop",
                                  "Dread Pirate",
                                  "00:00",
                                  "Y",
                                  "N",
                                  "Y",
                                  "7",
                                  "0",
                                  "12/21/26",
                                  "20:15",
                                  "19:00",
                                  "999",
                                  "0",
                                  "0",
                                  "0",
                                  "None",
                                  "3",
                                  "12"};
    // Line numbers must lie in 1 to 52, because n - 1 indexes the vector directly. Changes go in
    // before the cut, so a change to a line past `keep` vanishes without an error.
    for (auto& [n, v] : changes) l[static_cast<std::size_t>(n - 1)] = v;
    l.resize(keep);
    return Lines(l, end);
}

// One host's file in `text`, and after it the values that parsing must give. Those values are
// written out by hand instead of being derived from the text, so a parser slip cannot hide in the
// expectation.
struct FormatCase {
    const char* name;
    kv::DropFileFormat format;
    std::string text;
    std::string caller;
    int security;
    bool ansi;
    bool local;
    // Type 0 with handle -1 does not by itself mean a local call: the remote DOOR.SYS and DORINFO
    // rows expect that pair too, as only the DOOR32.SYS rows carry a type and a handle (2 and 7 in
    // the telnet row).
    int commType;
    int handle;
    int speed;
    // A host that leaves these out still gets something to show: the rows expect "the BBS" for a
    // system name that is blank or has no line in the format, and "Sysop" for an absent sysop.
    std::string system;
    std::string sysop;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The parameterised suite is registered as Hosts/DropFormats, so the plain TESTs further down can
// use the name DropFormats without sharing this fixture.
class DropFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(DropFormats, MapOntoTheSameValues) {
    const FormatCase& c = GetParam();
    const kv::DropFileInfo d = kv::ParseDropFile(c.format, c.text);
    EXPECT_EQ(d.format, c.format);
    EXPECT_EQ(d.callerName, c.caller);
    EXPECT_EQ(d.securityLevel, c.security);
    // Graphics, locality and speed are asked through the helpers because formats state them
    // differently. A DOOR32.SYS call is local by its comm type, while "COM0:" makes a DOOR.SYS
    // call local although its comm type is 0 in either case.
    EXPECT_EQ(kv::IsAnsiCall(d), c.ansi);
    EXPECT_EQ(kv::IsLocalCall(d), c.local);
    EXPECT_EQ(d.commType, c.commType);
    EXPECT_EQ(d.commHandle, c.handle);
    EXPECT_EQ(kv::LineSpeed(d), c.speed);
    EXPECT_EQ(d.systemName, c.system);
    EXPECT_EQ(d.bbsSysopName, c.sysop);
}

using F = kv::DropFileFormat;

INSTANTIATE_TEST_SUITE_P(
    Hosts, DropFormats,
    testing::Values(
        FormatCase{"door32_telnet", F::Door32Sys,
                   Lines({"2", "7", "38400", "Mystic BBS 1.12 A48", "3", "Wesley Quill", "Dread Pirate", "100", "45",
                          "1", "2"}),
                   "Dread Pirate", 100, true, false, 2, 7, 38400, "Mystic BBS 1.12 A48", "Sysop"},
        FormatCase{"door32_local_padded_lf", F::Door32Sys,
                   Lines({" 0", " 0", " 0", "Night Owl", " 1", "Sam Sysop", "Sam", " 255.00", " 600.00", " 1", " 1"},
                         "\n"),
                   "Sam", 255, true, true, 0, -1, 0, "Night Owl", "Sysop"},
        FormatCase{"door32_serial_short_no_alias", F::Door32Sys,
                   Lines({"1", "4", "2400 ", "", "9", "Wesley Quill", "", "20"}), "Wesley Quill", 20, false, false, 1,
                   4, 2400, "the BBS", "Sysop"},
        FormatCase{"door32_ascii", F::Door32Sys,
                   Lines({"2", "12", "115200", "BBS", "1", "A", "B", "10", "5", "0", "1"}), "B", 10, false, false, 2,
                   12, 115200, "BBS", "Sysop"},
        FormatCase{"doorsys_remote_52", F::DoorSys, DoorSys({}), "Dread Pirate", 110, true, false, 0, -1, 38400,
                   "the BBS", "Sam Sysop"},
        FormatCase{"doorsys_local_lf_ng", F::DoorSys, DoorSys({{1, "COM0:"}, {2, "0"}, {20, "ng"}}, "\n"),
                   "Dread Pirate", 110, false, true, 0, -1, 0, "the BBS", "Sam Sysop"},
        FormatCase{"doorsys_old_31_lines", F::DoorSys, DoorSys({{1, "COM2"}, {15, "50.00"}}, "\r\n", 31),
                   "Wesley Quill", 50, true, false, 0, -1, 38400, "the BBS", "Sysop"},
        FormatCase{"dorinfo_remote", F::DorinfoDef,
                   Lines({"Night Owl BBS", "SAM", "SYSOP", "COM2", "19200 BAUD,N,8,1", " 0", "DREAD", "PIRATE",
                          "Fort Worth, TX", "1", " 100", " 58", "-1"}),
                   "DREAD PIRATE", 100, true, false, 0, -1, 19200, "Night Owl BBS", "SAM SYSOP"},
        FormatCase{"dorinfo_local_lf_short", F::DorinfoDef,
                   Lines({"Night Owl BBS", "Sam", "", "COM0", "0 BAUD,N,8,1", "0", "Shadowcat", "", "Here", "0", "30"},
                         "\n"),
                   "Shadowcat", 30, false, true, 0, -1, 0, "Night Owl BBS", "Sam"},
        FormatCase{"dorinfo_only_four_lines", F::DorinfoDef, Lines({"Board", "", "", "COM1"}), "", 0, false, false, 0,
                   -1, 0, "Board", "Sysop"}),
    [](const testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// No expected values here, since parsing must throw before there is a result to compare.
struct BadCase {
    const char* name;
    kv::DropFileFormat format;
    std::string text;
};

// Test listings and failures name the case, not its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class DropFormatsBadNumber : public testing::TestWithParam<BadCase> {};

// Missing lines are tolerated, but a line that is present and not a number must stop the parse
// instead of passing as 0, which could turn a garbled comm type into a local call.
TEST_P(DropFormatsBadNumber, WordWhereANumberBelongsIsFatal106) {
    try {
        kv::ParseDropFile(GetParam().format, GetParam().text);
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test through gtest.
        FAIL() << "no error";
    } catch (const kv::FatalIoError& e) {
        EXPECT_EQ(e.code, kv::kErrBadNumericFormat);
        // The message must be plain printable ASCII even when the bad field is not. The row with
        // "\x01\xff" tests this: 0x01 copied as is would fail the lower bound, and 0xFF fails one
        // of the two bounds whether char is signed or not.
        for (char c : std::string_view(e.what())) EXPECT_TRUE(c >= 0x20 && c < 0x7F);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DropFormatsBadNumber,
                         testing::Values(BadCase{"door32_type", F::Door32Sys, Lines({"telnet", "7"})},
                                         BadCase{"door32_security", F::Door32Sys,
                                                 Lines({"2", "7", "0", "B", "1", "A", "B", "lots"})},
                                         BadCase{"doorsys_port", F::DoorSys, DoorSys({{1, "COMX:"}})},
                                         BadCase{"doorsys_security_two_points", F::DoorSys, DoorSys({{15, "1.2.3"}})},
                                         BadCase{"dorinfo_graphics", F::DorinfoDef,
                                                 Lines({"B", "S", "", "COM1", "2400", "0", "A", "", "", "\x01\xff"})}),
                         [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

// Only the last path component counts, in any letter case, and it has to match whole: a directory
// called door.sys does not decide, and a ".bak" ending spoils the match. A name that fits no
// format is taken as CHAIN.TXT, so custom node files still work.
TEST(DropFormats, NameDecidesTheFormat) {
    EXPECT_EQ(kv::DropFileFormatForName("/bbs/node3/door32.sys"), F::Door32Sys);
    EXPECT_EQ(kv::DropFileFormatForName("DOOR.SYS"), F::DoorSys);
    EXPECT_EQ(kv::DropFileFormatForName("/bbs/node3/DorInfo3.Def"), F::DorinfoDef);
    EXPECT_EQ(kv::DropFileFormatForName("/bbs/door.sys/CHAIN.TXT"), F::ChainTxt);
    EXPECT_EQ(kv::DropFileFormatForName("/bbs/node3/node3.txt"), F::ChainTxt);
    EXPECT_EQ(kv::DropFileFormatForName("DOOR32.SYS.bak"), F::ChainTxt);
}

// Files are added from the lowest rank to the highest and none is removed, so each read must
// prefer the newcomer over those already there: DORINFO1.DEF, then DOOR.SYS, DOOR32.SYS and
// CHAIN.TXT. Writing them in another order would prove nothing about rank.
TEST(DropFormats, GameDirectoryIsSearchedInOrder) {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t;
    // The same session is read again each time, so values of the previous format must be replaced
    // and not merged.
    const auto formatRead = [&] {
        kv::ReadDropFile(t.s);
        return t.s.drop.format;
    };
    try {
        kv::ReadDropFile(t.s);
        FAIL() << "no drop file, no error";
    } catch (const kv::FatalIoError& e) {
        EXPECT_EQ(e.code, ENOENT);
    }
    // With the directory still empty above, the error was ENOENT; from here on a file is always
    // found. Seven lines suffice, and the missing last name leaves "Joe" alone.
    kvtest::WriteFileBytes("DORINFO1.DEF", Lines({"Board", "Sam", "Sysop", "COM1", "2400 BAUD", "0", "Joe"}));
    EXPECT_EQ(formatRead(), F::DorinfoDef);
    EXPECT_EQ(t.s.drop.callerName, "Joe");
    EXPECT_FALSE(t.s.localMode);
    kvtest::WriteFileBytes("door.sys", DoorSys({}));
    EXPECT_EQ(formatRead(), F::DoorSys);
    kvtest::WriteFileBytes("Door32.Sys", Lines({"0", "0", "0", "B", "1", "A", "Local Larry", "10", "5", "1"}));
    EXPECT_EQ(formatRead(), F::Door32Sys);
    EXPECT_TRUE(t.s.localMode);
    EXPECT_TRUE(t.s.ansiEnabled);
    kvtest::ChainValues v;
    v.alias = "Chain Caller";
    kvtest::WriteChainFile(v);
    EXPECT_EQ(formatRead(), F::ChainTxt);
    EXPECT_EQ(t.s.drop.callerName, "Chain Caller");
}

// Each row of the table, a new one too, is named, searched for, reported
// when missing and parsed in its own format, with no other list to extend.
TEST(DropFormats, EveryRowIsLookedUpSearchedAndReported) {
    const auto rows = kv::DropFormats();
    ASSERT_FALSE(rows.empty());
    // The first row is the one the search prefers, so a new format must not be put ahead of
    // CHAIN.TXT.
    EXPECT_EQ(rows[0].format, F::ChainTxt);
    // Declared outside the block so that the report outlives the empty directory it came from.
    std::string missing;
    {
        kvtest::ScopedGameDir dir;
        kvtest::TestSession t;
        try {
            kv::ReadDropFile(t.s);
            // Unlike FAIL, this does not leave the test, so the rows below are still checked.
            ADD_FAILURE() << "no drop file, no error";
        } catch (const kv::FatalIoError& e) {
            EXPECT_EQ(e.code, ENOENT);
            missing = e.what();
        }
    }
    // The search for each name starts where the previous one ended, so a report that lists the
    // names in another order than the table fails. After a miss `last` stays put, and the
    // remaining rows are still judged fairly.
    std::size_t last = 0;
    for (const kv::DropFormat& row : rows) {
        const std::string name(row.fileName);
        SCOPED_TRACE(name);
        EXPECT_EQ(kv::DropFileFormatForName("/bbs/node2/" + name), row.format);
        // Every format must accept an empty text and still say which format it is; the empty file
        // written below depends on that.
        EXPECT_EQ(kv::ParseDropFile(row.format, "").format, row.format);
        // Named in the report, in the order the search goes.
        const std::size_t at = missing.find(name, last);
        EXPECT_NE(at, std::string::npos) << missing;
        if (at != std::string::npos) last = at + name.size();
        // A new directory and session for each row, so that the row's own file is the only one the
        // search can find.
        kvtest::ScopedGameDir dir;
        kvtest::TestSession t;
        kvtest::WriteFileBytes(name, "");
        kv::ReadDropFile(t.s);
        EXPECT_EQ(t.s.drop.format, row.format);
    }
}

// A configured path replaces the search: its name picks the format, and the CHAIN.TXT that would
// win in the game directory is ignored. One session serves all four cases, so each read must also
// overwrite the last caller.
TEST(DropFormats, NamedDropFileIsReadInTheFormatOfItsName) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteChainFile(kvtest::ChainValues{});  // in the game directory, and not read
    ASSERT_EQ(::mkdir("node3", 0755), 0);
    kvtest::TestSession t;
    struct Named {
        std::string file;
        std::string text;
        kv::DropFileFormat format;
        std::string caller;
    };
    const Named cases[] = {
        {"node3/door32.sys", Lines({"2", "5", "0", "B", "1", "A", "Socket Sal", "10", "5", "1"}), F::Door32Sys,
         "Socket Sal"},
        {"node3/DOOR.SYS", DoorSys({{36, "Door Dan"}}), F::DoorSys, "Door Dan"},
        {"node3/dorinfo3.def", Lines({"B", "S", "", "COM1", "9600", "0", "Info", "Ian"}), F::DorinfoDef, "Info Ian"},
        {"node3/node.txt", kvtest::ChainText(kvtest::ChainValues{.alias = "Chain Chas"}), F::ChainTxt, "Chain Chas"},
    };
    for (const Named& c : cases) {
        kvtest::WriteFileBytes(c.file, c.text);
        // Written by relative path and read back by absolute path, both leading to the same file
        // under the game directory.
        t.s.settings.dropFile = dir.path() + "/" + c.file;
        kv::ReadDropFile(t.s);
        EXPECT_EQ(t.s.drop.format, c.format) << c.file;
        EXPECT_EQ(t.s.drop.callerName, c.caller) << c.file;
    }
}

// A line named in the settings overrides only the question of local or remote. Comm type 0 in the
// drop file would otherwise make the call local.
TEST(DropFormats, LineNamedByTheHostMakesTheCallRemote) {
    kvtest::ScopedGameDir dir;
    // What a host that runs the door on standard I/O writes: comm type 0
    // (local) and no handle.
    kvtest::WriteFileBytes("DOOR32.SYS",
                           "0\n-1\n38400\nSynchronet BBS for Linux  Version 3.22a\n7\nReal Name\n"
                           "Sync Sam\n60\n45\n1\n2\n");
    struct Case {
        // nullptr leaves the setting unset, while "" sets it to an empty text. Both must leave the
        // call local, so an empty setting does not count as a named line.
        const char* com;
        bool local;
    };
    const Case cases[] = {
        {nullptr, true}, {"", true}, {"stdio", false}, {"fd:0", false}, {"/dev/ttyS%d", false},
    };
    for (const Case& c : cases) {
        // A new session per case keeps one case's line setting from reaching the next.
        kvtest::TestSession t;
        if (c.com != nullptr) t.s.settings.com.emplace(c.com);
        kv::ReadDropFile(t.s);
        const std::string shown = c.com == nullptr ? "unset" : c.com;
        EXPECT_EQ(t.s.localMode, c.local) << shown;
        // The drop file's own values stay what it says.
        EXPECT_EQ(t.s.drop.callerName, "Sync Sam") << shown;
        EXPECT_EQ(t.s.drop.securityLevel, 60) << shown;
        // The port stays 0 even in the remote cases, so code that needs to know whether a caller
        // is remote must ask localMode and not the port.
        EXPECT_EQ(t.s.drop.comPort, 0) << shown;
        EXPECT_TRUE(t.s.ansiEnabled) << shown;
    }
    // A local logon's CHAIN.TXT too.
    kvtest::ChainValues v;
    // DOOR32.SYS is still in the directory, but CHAIN.TXT outranks it. The format check below
    // makes sure that the rule is really tested on the second file.
    v.remote = false;
    v.speed = "KB";
    kvtest::WriteChainFile(v);
    kvtest::TestSession t;
    t.s.settings.com.emplace("stdio");
    kv::ReadDropFile(t.s);
    EXPECT_EQ(t.s.drop.format, F::ChainTxt);
    EXPECT_FALSE(t.s.localMode);
}

}  // namespace
