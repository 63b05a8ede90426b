// Sysop menu, reset and purge, in process on scripted keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "door/base/errors.h"
#include "door/formats/config_record.h"
#include "door/sysop/sysop.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kvtest::FileExists;
using kvtest::ReadFileBytes;

// Runs the reset, purge and menu calls of the sysop code against real files in a scratch game
// directory, with keys scripted in remoteIn and the screen text collected in remoteOut. A test
// writes its files and keys first, makes one call, then checks both the bytes left on disk and the
// text sent. Calls that end the run throw kv::EndOfRun, which ExitCodeOf turns into a number the
// test can compare. The gang file is a row of 423-byte slots in which slot 0 is no gang, so gang n
// starts at byte 423 * n.
struct SysopFixture : ::testing::Test {
    // Declared ahead of t, so the directory is set up before the session is built and is torn down
    // after it.
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{false, false};
    // The farewell texts print this name. Sessions that a test builds for itself do not get it, so
    // checks on those leave the name out.
    SysopFixture() { t.s.drop.systemName = "The Test Board"; }

    // Position gives the number: Alpha is gang 1 and Delta gang 4. With slot 0 in front, the file
    // has five slots.
    void FourGangs() {
        kvtest::WriteGangFile({kvtest::NewGang("Alpha", "Ann"), kvtest::NewGang("Bravo", "Bob"),
                               kvtest::NewGang("Charlie", "Cy"), kvtest::NewGang("Delta", "Di")});
    }
};

// Gives the code carried by EndOfRun, or -1 when f returns normally, so a test expecting 1 also
// fails if the run did not end. Other exceptions pass through and fail the test.
int ExitCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::EndOfRun& e) {
        return e.code;
    }
    return -1;
}

// Each search resumes one character after the last hit, so overlapping matches count as well.
std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(SysopFixture, ResetEmptiesGangAndMailRemovesBulletinKeepsConfig) {
    FourGangs();
    kvtest::WriteConfigFile(kvtest::DefaultConfig());
    // Taken before the reset, so the later comparison covers every byte of the config and not just
    // its presence.
    const std::string config = ReadFileBytes("CONFIG.KOR");
    kvtest::WriteFileBytes("MAIL.KOR", std::string(437 * 2, 'm'));
    const char* bulletins[] = {"KORSCORE.ANS", "KORSCORE.TXT", "KORSCORE.HTM"};
    for (const char* name : bulletins) kvtest::WriteFileBytes(name, "scores\r\n");
    t.io.remoteIn = "y";

    kv::ResetGame(t.s);

    EXPECT_EQ(ReadFileBytes("KORVASH.DAT"), "");
    EXPECT_EQ(ReadFileBytes("MAIL.KOR"), "");
    for (const char* name : bulletins) EXPECT_FALSE(FileExists(name)) << name;
    EXPECT_EQ(ReadFileBytes("CONFIG.KOR"), config);
    // Five files change, the gang file, the mail and three bulletins, but exactly three Done!
    // lines are expected; one line per bulletin would fail here.
    EXPECT_EQ(Occurrences(t.io.remoteOut, "Done!\r\n"), 3u);
    EXPECT_NE(t.io.remoteOut.find("Korvash v1.0 (Alpha) has been completely reset.\r\n"), std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("Returning to The Test Board\r\n"), std::string::npos);
}

TEST_F(SysopFixture, ResetWithoutBulletinStillCompletes) {
    FourGangs();
    t.io.remoteIn = "Y";
    kv::ResetGame(t.s);
    EXPECT_FALSE(FileExists("KORSCORE.ANS"));
    // FourGangs writes no mail file, so the reset has to create an empty one where none existed.
    EXPECT_TRUE(FileExists("MAIL.KOR"));
    EXPECT_NE(t.io.remoteOut.find("Resetting Score File.............Done!\r\n"), std::string::npos);
}

TEST_F(SysopFixture, ResetDeletesTheBulletinsALinkNamesAndKeepsTheLink) {
    FourGangs();
    std::filesystem::create_directory("text");
    for (const char* name : {"KORSCORE.ANS", "KORSCORE.TXT", "KORSCORE.HTM"}) {
        kvtest::WriteFileBytes(std::string("text/") + name, "scores\r\n");
        // The link target is relative and resolves from the folder holding the link, so each name
        // leads to its own file under text.
        std::filesystem::create_symlink(std::string("text/") + name, name);
    }
    t.io.remoteIn = "y";
    kv::ResetGame(t.s);
    for (const char* name : {"KORSCORE.ANS", "KORSCORE.TXT", "KORSCORE.HTM"}) {
        SCOPED_TRACE(name);
        // is_symlink looks at the link itself and does not follow it, so it holds even though the
        // target is now gone.
        EXPECT_TRUE(std::filesystem::is_symlink(name));
        EXPECT_FALSE(FileExists(std::string("text/") + name));
    }
}

// A bulletin the sysop sent to a pipe or a device (a link to /dev/null)
// has nothing to empty; a reset run as root must not delete the node.
TEST_F(SysopFixture, ResetLeavesAPipeOrFolderALinkNames) {
    FourGangs();
    // A plain open for writing on a pipe without a reader blocks, so a reset that tried to empty
    // the bulletin through the link would hang here. The assert stops the test if the pipe could
    // not be made.
    ASSERT_EQ(::mkfifo("scores.fifo", 0600), 0);
    std::filesystem::create_directory("pages");
    std::filesystem::create_symlink("scores.fifo", "KORSCORE.ANS");
    std::filesystem::create_symlink("scores.fifo", "KORSCORE.TXT");
    std::filesystem::create_symlink("pages", "KORSCORE.HTM");
    t.io.remoteIn = "y";
    kv::ResetGame(t.s);
    EXPECT_TRUE(std::filesystem::is_fifo("scores.fifo"));
    EXPECT_TRUE(std::filesystem::is_directory("pages"));
    // The odd bulletins must not cut the reset short: the gang file is still emptied and the score
    // step still reports Done!.
    EXPECT_EQ(ReadFileBytes("KORVASH.DAT"), "");
    EXPECT_NE(t.io.remoteOut.find("Resetting Score File.............Done!\r\n"), std::string::npos);
}

TEST_F(SysopFixture, ResetDeclinedTouchesNothingAndEnds) {
    FourGangs();
    const std::string gangs = ReadFileBytes("KORVASH.DAT");
    kvtest::WriteFileBytes("KORSCORE.ANS", "scores\r\n");
    t.io.remoteIn = "n";
    // A refusal leaves through EndOfRun with code 1 instead of returning to the caller.
    EXPECT_EQ(ExitCodeOf([&] { kv::ResetGame(t.s); }), 1);
    EXPECT_EQ(ReadFileBytes("KORVASH.DAT"), gangs);
    EXPECT_TRUE(FileExists("KORSCORE.ANS"));
    // A reset that goes ahead creates this file, so its absence shows the mail step was not
    // reached.
    EXPECT_FALSE(FileExists("MAIL.KOR"));
    EXPECT_NE(t.io.remoteOut.find("Returning to The Test Board"), std::string::npos);
}

TEST_F(SysopFixture, PurgeSecondOfFourRenumbersTheLaterGangs) {
    FourGangs();
    const std::string before = ReadFileBytes("KORVASH.DAT");
    // The only key needed is the Enter for the pause after the purge.
    t.io.remoteIn = "\r";
    kv::PurgeGang(t.s, 2);

    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 3u);
    EXPECT_EQ(gangs[0].gangName, "Alpha");
    EXPECT_EQ(gangs[0].gangNumber, 1);
    EXPECT_EQ(gangs[1].gangName, "Charlie");
    // Numbers follow position: with gang 2 gone, Charlie drops from 3 to 2 and Delta from 4 to 3.
    EXPECT_EQ(gangs[1].gangNumber, 2);
    EXPECT_EQ(gangs[2].gangName, "Delta");
    EXPECT_EQ(gangs[2].gangNumber, 3);
    // The first 423 bytes are slot 0, which a purge has to carry over unchanged.
    EXPECT_EQ(ReadFileBytes("KORVASH.DAT").substr(0, 423), before.substr(0, 423));
    EXPECT_FALSE(FileExists("KOR2.DAT"));
    EXPECT_NE(t.io.remoteOut.find("Purging Gang.........DONE!\r\n"), std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("Gang #2 has been Purged.\r\n"), std::string::npos);
}

TEST_F(SysopFixture, PurgeOutOfRangeIsRefusedAndChangesNothing) {
    struct Case {
        std::int16_t n;
        const char* message;
    };
    // Both sides of the valid range 1 to 4: zero and a negative number get one message, while 5,
    // the first number past the last gang, and the largest 16-bit value get the other.
    const Case cases[] = {
        {0, "Invalid Gang Number\r\n"},
        {-3, "Invalid Gang Number\r\n"},
        {5, "There aren't that many Gangs Playing.\r\n"},
        {32767, "There aren't that many Gangs Playing.\r\n"},
    };
    FourGangs();
    const std::string before = ReadFileBytes("KORVASH.DAT");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // A fresh session for each case, so a message printed for an earlier number cannot satisfy
        // a later check.
        kvtest::TestSession run{false, false};
        EXPECT_EQ(ExitCodeOf([&] { kv::PurgeGang(run.s, c.n); }), 1);
        EXPECT_NE(run.io.remoteOut.find(c.message), std::string::npos);
        EXPECT_EQ(run.io.remoteOut.find("Purged"), std::string::npos);
        EXPECT_EQ(ReadFileBytes("KORVASH.DAT"), before);
    }
}

TEST_F(SysopFixture, PurgeOfTheLastGangKeepsTheOthers) {
    FourGangs();
    const std::string before = ReadFileBytes("KORVASH.DAT");
    t.io.remoteIn = "\r";
    kv::PurgeGang(t.s, 4);
    // Slot 0 plus the three gangs left is 4 * 423 = 1692 bytes. Nobody follows gang 4, so no
    // record is renumbered and the rest must match byte for byte.
    EXPECT_EQ(ReadFileBytes("KORVASH.DAT"), before.substr(0, 423 * 4));
}

TEST_F(SysopFixture, PurgeWithoutGangFileReportsIt) {
    // Gang 1 would be a valid number, so the refusal can only come from the absent file.
    EXPECT_EQ(ExitCodeOf([&] { kv::PurgeGang(t.s, 1); }), 1);
    EXPECT_NE(t.io.remoteOut.find("Data File [KORVASH.DAT] is missing or uninstalled...\r\n"
                                  "Please Inform the SysOp Immediately.\r\n"),
              std::string::npos);
}

TEST_F(SysopFixture, MenuStepsBackWithBytes29RemoteAndBackspacesOnConsole) {
    t.io.remoteIn = "q";
    EXPECT_EQ(ExitCodeOf([&] { kv::SysopMenu(t.s); }), 1);
    // Two steps back from behind the closing bracket put the cursor on the blank between the
    // brackets. The caller's side gets byte 29 for each step, the console a backspace.
    EXPECT_NE(t.io.remoteOut.find("Menu Selection [ ]\x1d\x1d"), std::string::npos);
    EXPECT_NE(t.io.consoleOut.find("Menu Selection [ ]\b\b"), std::string::npos);
    EXPECT_EQ(t.io.remoteOut.find("[ ]\b"), std::string::npos);
    // The lower-case key is echoed as a capital, and the closing bracket is sent again after it.
    EXPECT_NE(t.io.remoteOut.find("Q]\r\n"), std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("Now Returning You To The Test Board\r\n"), std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("                      [R] Reset Korvash Game.\r\n"), std::string::npos);
}

TEST_F(SysopFixture, MenuKeyNotInTheMenuEndsWithoutMessage) {
    for (const char* key : {"X", "\r"}) {
        kvtest::TestSession run{false, false};
        run.io.remoteIn = key;
        EXPECT_EQ(ExitCodeOf([&] { kv::SysopMenu(run.s); }), 1);
        EXPECT_EQ(run.io.remoteOut.find("Returning"), std::string::npos);
    }
}

TEST_F(SysopFixture, MenuPurgeAsksAgainOnNonNumbersThenPurgesAndRedraws) {
    FourGangs();
    // "P", a word, an empty answer, then gang 3; Enter at the pause; quit.
    t.io.remoteIn = "pabc\r\r3\r\rq";
    EXPECT_EQ(ExitCodeOf([&] { kv::SysopMenu(t.s); }), 1);
    const std::string& out = t.io.remoteOut;
    EXPECT_EQ(Occurrences(out, "Invalid Gang Number"), 2u);
    // Four blanks and the closing mark take five columns, so five backspaces return to the first
    // blank. The prompt appears three times: for the word, the empty answer and the 3.
    EXPECT_EQ(Occurrences(out, "Which Gang To Purge? \xAF    \xAE\b\b\b\b\b"), 3u);
    // A 3-letter answer gets one fill space before the closing mark.
    EXPECT_NE(out.find("ABC \xAE\r\n"), std::string::npos);
    EXPECT_NE(out.find("3   \xAE\r\n"), std::string::npos);
    // Drawn once on entry and once more after the purge.
    EXPECT_EQ(Occurrences(out, "Complete SysOp Function Menu"), 2u);
    EXPECT_EQ(kvtest::ReadGangFile().size(), 3u);
}

TEST_F(SysopFixture, MenuPurgeOfAFourCharacterAnswerHasNoFill) {
    FourGangs();
    // No Enter follows: the fourth character fills the field and ends the answer by itself. 1234
    // is then refused as more than the four gangs.
    t.io.remoteIn = "p1234";
    EXPECT_EQ(ExitCodeOf([&] { kv::SysopMenu(t.s); }), 1);
    EXPECT_NE(t.io.remoteOut.find("1234\xAE\r\n"), std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("There aren't that many Gangs Playing."), std::string::npos);
}

}  // namespace
