// Game editor, player editor and configuration editor.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "door/base/errors.h"
#include "door/formats/config_record.h"
#include "door/sysop/sysop.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace {

using kvtest::ReadFileBytes;

// Three gangs in slots 1 to 3 of a scratch directory, and a remote session with ANSI off so that
// output can be matched as plain text. `dir` is declared first, so it is entered before anything
// else is set up and removed last.
struct EditorFixture : ::testing::Test {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{false, false};
    EditorFixture() {
        t.s.drop.systemName = "The Test Board";
        kvtest::WriteGangFile(
            {kvtest::NewGang("Alpha", "Ann"), kvtest::NewGang("Bravo", "Bob"), kvtest::NewGang("Charlie", "Cy")});
    }
};

// Gives the code carried by the kv::EndOfRun that `f` throws, or -1 when `f` returns normally, so
// expecting 1 also proves that the run was ended. Other exceptions pass through.
int ExitCodeOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const kv::EndOfRun& e) {
        return e.code;
    }
    return -1;
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Moving on by one character counts overlapping matches too: "aa" is found twice in "aaa".
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(EditorFixture, PlayerEditorWritesNumberInt16AndTextFieldsAtOnce) {
    const std::string name35(35, 'N');
    // Gang 2: grunts (pauses), tanks beyond 16 bits, a long gang name; quit.
    t.io.remoteIn =
        "+1"
        "12345\r"
        "\r"
        "b"
        "40000\r"
        "j" +
        name35 +
        "\r"
        "q";
    // Taken before the editor runs, so that the neighbours and the untouched fields of gang 2 can
    // be compared afterwards.
    const auto before = kvtest::ReadGangFile();
    kv::PlayerEditor(t.s);

    const auto gangs = kvtest::ReadGangFile();
    ASSERT_EQ(gangs.size(), 3u);
    EXPECT_EQ(gangs[1].grunts, 12345);
    // The count is stored in 16 bits: 40000 - 65536 = -25536. The screen still echoes 40000 as
    // typed, which is checked further down.
    EXPECT_EQ(gangs[1].tanks, -25536);
    // Of the 35 letters typed, 29 are kept.
    EXPECT_EQ(gangs[1].gangName, name35.substr(0, 29));
    EXPECT_EQ(gangs[1].gangNumber, 2);
    EXPECT_EQ(gangs[0], before[0]);
    EXPECT_EQ(gangs[2], before[2]);
    kv::GangRecord expected = before[1];
    expected.grunts = 12345;
    expected.tanks = -25536;
    expected.gangName = name35.substr(0, 29);
    EXPECT_EQ(gangs[1], expected);
    const std::string& out = t.io.remoteOut;
    EXPECT_NE(out.find("Old Value - 10\r\nNew Value - 12345 \r\nValue Changed.....Press <"), std::string::npos);
    EXPECT_NE(out.find("Old Value - 0\r\nNew Value - 40000 \r\nValue Changed....."), std::string::npos);
    // The heading is there under the old name and again under the new one, so a rename shows,
    // already cut, without leaving the editor.
    EXPECT_NE(out.find("Current Gang = #2, Bravo (Bob)\r\n"), std::string::npos);
    EXPECT_NE(out.find("Current Gang = #2, " + name35.substr(0, 29) + " (Bob)\r\n"), std::string::npos);
}

TEST_F(EditorFixture, PlayerEditorEditColoursByteForByte) {
    // A session of its own, because the fixture's has ANSI off. No '+' is typed, so the edits go
    // to gang 1, Alpha.
    kvtest::TestSession ansi{false, true};
    // Grunts (typed in 1;33, pause), hit men (0;37, no pause), then the gang
    // name: typed in the colour the dialogue set, no colour before its message.
    ansi.io.remoteIn =
        "1"
        "77\r"
        "\r"
        "8"
        "5\r"
        "j"
        "Zeta\r"
        "x";
    kv::PlayerEditor(ansi.s);
    const std::string& out = ansi.io.remoteOut;
    // The expected text runs unbroken from the echoed menu key to the pause, so a colour code
    // missing, added or moved anywhere between them fails the test.
    EXPECT_NE(out.find("1\x1b[1;34;40m]\r\n \r\n\x1b[0;37;40mOld Value - 10\r\nNew Value - "
                       "\x1b[1;33;40m77 \r\n\x1b[0;37;40mValue Changed.....\x1b[1;34;40mPress <"),
              std::string::npos);
    EXPECT_NE(out.find("]\r\n \r\n\x1b[0;37;40mOld Value - 1\r\nNew Value - "
                       "\x1b[0;37;40m5 \r\n\x1b[0;37;40mValue Changed... \r\n\x1b[0;32;40m"),
              std::string::npos);
    EXPECT_NE(out.find("]\r\n \r\n\x1b[0;37;40mOld Value - Alpha\r\nNew Value - "
                       "Zeta \r\nValue Changed.... \r\n\x1b[0;32;40m"),
              std::string::npos);
    EXPECT_EQ(kvtest::ReadGangFile()[0].gangName, "Zeta");
}

TEST_F(EditorFixture, PlayerEditorNumberAnswersThatFailStoreZero) {
    // An empty answer and one with a letter in it both count as 0; "12x" doesn't keep its 12. The
    // grunts are checked to show that the field next to it in the test keeps its value.
    for (const char* answer : {"\r", "12x\r"}) {
        SCOPED_TRACE(answer);
        kvtest::TestSession run{false, false};
        run.io.remoteIn = std::string("h") + answer + "q";
        kv::PlayerEditor(run.s);
        EXPECT_EQ(kvtest::ReadGangFile()[0].cash, 0);
        EXPECT_EQ(kvtest::ReadGangFile()[0].grunts, 10);
    }
}

TEST_F(EditorFixture, PlayerEditorStopsAtTheFirstAndLastGang) {
    t.io.remoteIn =
        "++++--"
        "---"
        "q";
    kv::PlayerEditor(t.s);
    const std::string& out = t.io.remoteOut;
    // One heading is drawn at the start and one after each '+' or '-': gangs 1, 2, 3, 3, 3, 2, 1,
    // 1, 1, 1. That makes five for gang 1 and three for gang 3, and the steps past either end
    // redraw the same gang.
    EXPECT_EQ(Occurrences(out, "Current Gang = #1,"), 5u);
    EXPECT_EQ(Occurrences(out, "Current Gang = #3,"), 3u);
    EXPECT_EQ(Occurrences(out, "Current Gang = #4,"), 0u);
}

TEST_F(EditorFixture, PlayerEditorLeavesOnAKeyNotInTheTable) {
    t.io.remoteIn = "x";
    kv::PlayerEditor(t.s);
    // The cursor goes back two cells, onto the blank between the brackets: with 0x1D on the
    // caller's line and with backspaces on the console.
    EXPECT_NE(t.io.remoteOut.find("[Menu Selection] [ ]\x1d\x1d"), std::string::npos);
    EXPECT_NE(t.io.consoleOut.find("[Menu Selection] [ ]\b\b"), std::string::npos);
    // A key that is accepted is followed by the closing bracket and a line end, as in the colour
    // test. Neither may come after the prompt here.
    EXPECT_EQ(t.io.remoteOut.find("]\r\n", t.io.remoteOut.find("[ ]")), std::string::npos);
}

TEST_F(EditorFixture, PlayerEditorWithoutGangsEnds) {
    kvtest::WriteFileBytes("KORVASH.DAT", "");
    t.io.remoteIn = "\r";
    // A file of no bytes is reported in the same words as a missing one.
    EXPECT_EQ(ExitCodeOf([&] { kv::PlayerEditor(t.s); }), 1);
    EXPECT_NE(t.io.remoteOut.find("The Data File KORVASH.DAT is missing.\r\n"
                                  "Please Inform The Local SysOp Immediately.\r\n"),
              std::string::npos);
}

TEST_F(EditorFixture, PlayerEditorFieldGridIsThreeCellsALine) {
    t.io.remoteIn = "x";
    kv::PlayerEditor(t.s);
    // The literals are split after \xAF because a hex escape swallows every hex digit after it, so
    // the "1" would become part of the escape.
    EXPECT_NE(t.io.remoteOut.find("   \xAF"
                                  "1\xAE Grunts          \xAF"
                                  "2\xAE Henchmen          \xAF"
                                  "3\xAE Judges\r\n"),
              std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("   \xAF"
                                  "J\xAE Gang Name       \xAF"
                                  "K\xAE Gang Leader       \xAF"
                                  "L\xAE Food Units\r\n"),
              std::string::npos);
}

TEST_F(EditorFixture, GameEditorLeavesOnOtherKeysAndQuitsOnQ) {
    t.io.remoteIn = "x\r";
    kv::GameEditor(t.s);
    EXPECT_NE(t.io.remoteOut.find("SysOp Command? [ ]\x1d\x1d"), std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("Press <"), std::string::npos);

    // Other keys return from GameEditor, but Q ends the whole run by throwing, hence a new session
    // and ExitCodeOf. The system name is set again because the farewell prints it.
    kvtest::TestSession quit{false, false};
    quit.s.drop.systemName = "The Test Board";
    quit.io.remoteIn = "q\r";
    EXPECT_EQ(ExitCodeOf([&] { kv::GameEditor(quit.s); }), 1);
    EXPECT_NE(quit.io.remoteOut.find("Q] \r\n \r\nNow Returning You To The Test Board\r\n"), std::string::npos);
    EXPECT_NE(quit.io.remoteOut.find(">>>--=---=-"), std::string::npos);
}

// CONFIG.KOR laid out as 338 bytes of 'R', the encoded settings and then "tail". The filler is
// neither zeros nor a valid record, so a save that touches anything outside the settings shows up.
struct ConfigFixture : ::testing::Test {
    kvtest::ScopedGameDir dir;
    kvtest::TestSession t{false, false};
    std::string record0 = std::string(338, 'R');
    ConfigFixture() {
        const kv::ConfigBytes b = kv::EncodeConfig(kvtest::DefaultConfig());
        kvtest::WriteFileBytes("CONFIG.KOR", record0 + std::string(b.begin(), b.end()) + "tail");
    }
    // Decodes the settings straight from offset 338, so the file must hold at least 338 + 338 =
    // 676 bytes.
    kv::ConfigRecord Stored() const {
        const std::string bytes = ReadFileBytes("CONFIG.KOR");
        kv::ConfigBytes b{};
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(bytes[338 + i]);
        return kv::DecodeConfig(b);
    }
};

TEST_F(ConfigFixture, YesNoSettingsComplainAndAskAgain) {
    t.io.remoteIn =
        "7\r"
        "3"
        "x"
        "1"
        "\r"
        "8\r"
        "3"
        "2"
        "\r"
        "q\r";
    kv::ConfigEditor(t.s);
    const std::string& out = t.io.remoteOut;
    // Setting 7 refuses "3" and "x", setting 8 refuses "3", and each has its own wording: two of
    // the first complaint, one of the second.
    EXPECT_EQ(Occurrences(out, "Either 1 or 2, nothing else.\r\ntry that again.\r\n"), 2u);
    EXPECT_EQ(Occurrences(out, "Values of 1 or 2 only, please.\r\ntry that again.\r\n"), 1u);
    EXPECT_NE(out.find("Old Value - Not Allowed\r\n1 - Allowed, 2 - Not Allowed\r\nNew Value (1 or 2) - "),
              std::string::npos);
    EXPECT_EQ(Stored().specialAttacksAllowed, 1);
    // The answer 2, "Not Allowed", is stored as 0, not as 2.
    EXPECT_EQ(Stored().specialWeaponsAllowed, 0);
    const std::string bytes = ReadFileBytes("CONFIG.KOR");
    EXPECT_EQ(bytes.substr(0, 338), record0);
    EXPECT_EQ(bytes.substr(676), "tail");
}

TEST_F(ConfigFixture, SettingsAreStoredAsTheDialoguesRead) {
    const std::string bank45(45, 'b');
    // Two digits complete a menu answer by themselves, so "01" has no return after it while "2"
    // needs one.
    t.io.remoteIn =
        "01"
        "abc\r"
        "\r"  // turns: a word gives 0
        "2\r"
        "c:\\bbs\\korscore.ans\r"
        "\r"  // path: upper-cased
        "4\r" +
        bank45 +
        "\r"  // cut at 40 by the reader
        "9\r"
        "77777\r"  // two digits; the pause takes the rest
        "6\r"
        "123456789\r"
        "\r"
        "q\r";
    kv::ConfigEditor(t.s);
    const kv::ConfigRecord c = Stored();
    EXPECT_EQ(c.turnsPerDay, 0);
    EXPECT_EQ(c.ansiScorePath, "C:\\BBS\\KORSCORE.ANS");
    EXPECT_EQ(c.bankName, bank45.substr(0, 40));
    EXPECT_EQ(c.protectionTurns, 77);
    // Too large for 16 bits, so this setting must keep its full value where the gang's tanks wrap.
    EXPECT_EQ(c.foodAvailable, 123456789);
    EXPECT_EQ(c.asciiScorePath, kvtest::DefaultConfig().asciiScorePath);
    EXPECT_NE(t.io.remoteOut.find("Number of Turns/Day - This is the value which\r\n"), std::string::npos);
    EXPECT_NE(t.io.remoteOut.find("Value Changed!Press <"), std::string::npos);
}

// The door writes a Linux score copy itself, so such a path is kept (and
// echoed) as typed; a DOS path is still raised as it is typed. The plain
// score path, which this editor doesn't ask for, keeps its letters too.
TEST_F(ConfigFixture, ScorePathKeepsALinuxPathAsTyped) {
    // The first character decides: after a '/' the letters stay as typed, otherwise they are
    // raised. Erasing everything opens the choice again, so in the last case "/a" is rubbed out,
    // "b" comes first and the rest becomes "B/C". In the echo, each erased character shows as
    // backspace, blank, backspace.
    struct Case {
        std::string keys;
        std::string echo;
        std::string stored;
    } cases[] = {
        {"/srv/bbs/web/scores.ans", "/srv/bbs/web/scores.ans", "/srv/bbs/web/scores.ans"},
        {"c:\\bbs\\korscore.ans", "C:\\BBS\\KORSCORE.ANS", "C:\\BBS\\KORSCORE.ANS"},
        {"x\b/Web/k.ans", "X\b \b/Web/k.ans", "/Web/k.ans"},
        {"/a\b\bb/c", "/a\b \b\b \bB/C", "B/C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        kv::ConfigRecord config = kvtest::DefaultConfig();
        // Given in lower case so that any raising of this path shows in the comparison of whole
        // records below.
        config.asciiScorePath = "/srv/bbs/web/scores.asc";
        const kv::ConfigBytes b = kv::EncodeConfig(config);
        kvtest::WriteFileBytes("CONFIG.KOR", record0 + std::string(b.begin(), b.end()));
        kvtest::TestSession run{false, false};
        // The first return after the path ends it, the second answers the pause, and "q" leaves
        // the editor.
        run.io.remoteIn = "2\r" + c.keys + "\r\rq\r";
        kv::ConfigEditor(run.s);
        EXPECT_NE(run.io.remoteOut.find("Old Value - " + config.ansiScorePath + "\r\nNew Value - " + c.echo +
                                        " \r\nValue Changed!Press <"),
                  std::string::npos)
            << run.io.remoteOut;
        config.ansiScorePath = c.stored;
        EXPECT_EQ(Stored(), config);
    }
}

TEST_F(ConfigFixture, AnswersNotInTheMenuLeaveWithoutWriting) {
    // No further keys are scripted, so an editor that asked again would run off the end of the
    // script and throw instead of returning.
    for (const char* answer : {"0\r", "10", "X\r"}) {
        SCOPED_TRACE(answer);
        kvtest::TestSession run{false, false};
        run.io.remoteIn = answer;
        kv::ConfigEditor(run.s);
        EXPECT_EQ(Stored(), kvtest::DefaultConfig());
    }
}

TEST_F(ConfigFixture, MissingOrShortFileEnds) {
    // 338 bytes hold record 0 alone, so the settings are as absent as with no file. The empty
    // string stands for the missing file, which has to be removed because the fixture wrote one.
    for (const std::string& bytes : {std::string(), std::string(338, '\0')}) {
        kvtest::TestSession run{false, false};
        if (bytes.empty()) std::remove("CONFIG.KOR");
        else kvtest::WriteFileBytes("CONFIG.KOR", bytes);
        EXPECT_EQ(ExitCodeOf([&] { kv::ConfigEditor(run.s); }), 1);
        EXPECT_NE(run.io.remoteOut.find("Configuration File - CONFIG.KOR\r\nis missing or corrupt. Inform\r\n"
                                        "SysOp immediately.\r\n"),
                  std::string::npos);
    }
}

}  // namespace
