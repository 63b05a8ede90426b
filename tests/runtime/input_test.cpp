/*
 * Feeds scripted keys to the door's keyboard routines and compares what they return with every
 * byte they show. A test loads the caller's bytes into remoteIn and the sysop's timed keys into
 * keys, then calls one routine, which takes from both. The session's io object collects the output
 * for caller and console and counts what was consumed, so a test can also tell that no input was
 * left over. The scripts must be loaded before the call, as the routine runs to its end in one go.
 * The line readers, the Enter waits and the two questions are covered, with the sysop chat entered
 * from inside a line or a wait.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/base/errors.h"
#include "door/runtime/input.h"
#include "tests/runtime/io_fixtures.h"

using kvtest::ChatClosed;
using kvtest::ChatOpened;
using kvtest::Color;
using kvtest::Erase;
using kvtest::KeysNow;
using kvtest::TimedKey;
using kvtest::TimedSession;

namespace {

// An extended key is a zero byte followed by its scan code. The explicit length 2 is needed
// because a string built from the bare literal would stop at the zero and be empty.
const std::string kF9 = std::string("\0\x43", 2);
const std::string kF10 = std::string("\0\x44", 2);

// The caller sees exactly what the sysop sees; in a local call nothing goes out.
void ExpectShown(const TimedSession& t, const std::string& shown, const std::string& what) {
    EXPECT_EQ(t.io.consoleOut, shown) << what;
    EXPECT_EQ(t.io.remoteOut, t.s.localMode ? "" : shown) << what;
}

}  // namespace

// Each case runs one reader, InputKeys or InputLine, on a fresh session and checks the returned
// text, the echo and the input used up. The result and the echo are kept apart because erased
// letters and a local backquote are shown but not returned.
TEST(LineReaders, KeysFromBothSides) {
    struct Case {
        const char* what;
        bool local;
        bool upper;  // InputKeys rather than InputLine
        int limit;
        std::string remote;
        std::vector<TimedKey> keys;
        std::string result;
        std::string shown;
    };
    // On entry one waiting local key is thrown away, which is why many local scripts start with a
    // spare "X" or "?". The limit can be passed by one: with limit 3 the caller's z and the
    // sysop's w arrive together and give XYZW. A local backquote uses up a place without being
    // stored, so "`ab" fills a limit of 3 and returns "ab". The extended key's literal is split
    // because \x48 followed directly by "a" would be read as one longer hex escape.
    const Case cases[] = {
        {"menu key taken at the first key", false, true, 1, "a", {}, "A", "A"},
        {"Enter first gives an empty line", false, true, 1, "\r", {}, "", ""},
        {"backspace removes the last letter", false, false, 5, "ab\bc\r", {}, "ac", "ab" + Erase() + "c"},
        {"upper-cased with backspace", false, true, 3, "xy\bz\r", {}, "XZ", "XY" + Erase() + "Z"},
        {"the limit ends the line without Enter", false, true, 3, "xy\bzw", {}, "XZW", "XY" + Erase() + "ZW"},
        {"backspace on nothing writes nothing", false, true, 3, "\b\ba\r", {}, "A", "A"},
        {"caller's backquote neither echoed nor counted", false, false, 2, "`a`b", {}, "ab", "ab"},
        {"one local byte of type-ahead is dropped", false, false, 5, "a\r", KeysNow("q"), "a", "a"},
        {"a waiting local key goes before the remote read", false, false, 5, "b\r", KeysNow("?a"), "ab", "ab"},
        {"both sides at once: one past the limit", false, true, 3, "xyz", {{'w', 3, 0}}, "XYZW", "XYZW"},
        {"sysop's backspace erases the caller's letter", false, false, 5, "ab\r", {{'\b', 2, 0}}, "a", "ab" + Erase()},
        {"local call line with backspace", true, false, 5, "", KeysNow("Xab\bc\r"), "ac", "ab" + Erase() + "c"},
        {"local call menu key", true, true, 1, "", KeysNow("Xq"), "Q", "Q"},
        {"local backquote echoed and counted, not stored", true, false, 3, "", KeysNow("X`ab"), "ab", "`ab"},
        {"erasing a local backquote", true, false, 5, "", KeysNow("X`\ba\r"), "a", "`" + Erase() + "a"},
        {"local backspace on nothing", true, false, 5, "", KeysNow("X\b\bab\r"), "ab", "ab"},
        {"an extended key other than F10 is not stored", true, false, 5, "",
         KeysNow(std::string("X\0\x48"
                             "a\r",
                             5)),
         "a", "a"},
        {"keys that come while the reader sleeps",
         true,
         false,
         3,
         "",
         {{'a', 0, 1}, {'b', 0, 2}, {'\r', 0, 3}},
         "ab",
         "ab"},
    };
    for (const auto& c : cases) {
        TimedSession t(c.local);
        t.io.remoteIn = c.remote;
        t.io.keys = c.keys;
        const std::string got = c.upper ? kv::InputKeys(t.s, c.limit) : kv::InputLine(t.s, c.limit);
        EXPECT_EQ(got, c.result) << c.what;
        ExpectShown(t, c.shown, c.what);
        // Together with the check on the keys, this shows that the reader stopped at the right
        // place: each script ends with the very key that should finish the line.
        EXPECT_EQ(t.io.remotePos, c.remote.size()) << c.what;
        EXPECT_EQ(t.io.next, c.keys.size()) << c.what;
    }
}

// The separate output strings cannot show the order between the two sides, so this test uses the
// common log of writes. Every byte goes to the caller first and then to the console, also within
// the backspace, blank, backspace that erases a letter. Enter adds no write.
TEST(LineReaders, EchoAlternatesRemoteThenConsole) {
    TimedSession t(false);
    t.io.remoteIn = "ab\b\r";
    EXPECT_EQ(kv::InputLine(t.s, 5), "a");
    const std::vector<std::pair<char, std::uint8_t>> expected = {
        {'R', 'a'},  {'C', 'a'}, {'R', 'b'}, {'C', 'b'},  {'R', '\b'},
        {'C', '\b'}, {'R', ' '}, {'C', ' '}, {'R', '\b'}, {'C', '\b'},
    };
    EXPECT_EQ(t.io.writes, expected);
}

// Two keys cost exactly two waits. When no key will ever come, the reader has to end with the
// fatal error and not loop for ever.
TEST(LineReaders, LocalCallWaitsForKeysInsteadOfPolling) {
    TimedSession t(true);
    t.io.keys = {{'a', 0, 1}, {'\r', 0, 2}};
    EXPECT_EQ(kv::InputLine(t.s, 5), "a");
    EXPECT_EQ(t.io.waits, 2);

    TimedSession quiet(true);
    EXPECT_THROW(kv::InputLine(quiet.s, 5), kv::FatalIoError);
}

// The caller's input ends after two letters, short of both Enter and the limit of 5; the partial
// line is not returned as if it were complete.
TEST(LineReaders, DroppedRemoteLineIsFatal) {
    TimedSession t(false);
    t.io.remoteIn = "ab";
    EXPECT_THROW(kv::InputLine(t.s, 5), kv::FatalIoError);
}

TEST(SysopChatTest, F10MidLineThenF9ContinuesTheLine) {
    TimedSession t(false);
    // The caller types a, the sysop opens the chat; the caller writes
    // y ` Enter backspace o, the sysop answers k, then closes with F9; the
    // caller finishes the line with b.
    t.io.remoteIn = std::string("a") + "y`\r\bo" + "b\r";
    // The first number of each key is the count of caller bytes read when it becomes available:
    // F10 after the "a", k after the "y", and F9 after all six bytes up to the "o". The chat's
    // letters stay out of the line, which resumes with "a" and ends as "ab".
    t.io.keys = {{'\0', 1, 0}, {'\x44', 1, 0}, {'k', 2, 0}, {'\0', 6, 0}, {'\x43', 6, 0}};
    EXPECT_EQ(kv::InputLine(t.s, 5), "ab");
    ExpectShown(t, "a" + ChatOpened() + "yk" + " \r\n\r" + Erase() + "o" + ChatClosed() + "b", "chat");
}

TEST(SysopChatTest, LocalCallChatDropsTypeAheadAndEchoesEnter) {
    TimedSession t(true);
    // "!" is waiting when the chat opens and is thrown away; an extended
    // key other than F9 shows as its scan-code byte.
    t.io.keys = KeysNow("Xa" + kF10 + "!hi\r" + std::string("\0\x48", 2) + kF9 + "b\r");
    // The leading X is dropped on entry to the reader, the "!" when the chat opens. The scan code
    // 0x48 is the letter H, hence the H in the expected output.
    EXPECT_EQ(kv::InputLine(t.s, 5), "ab");
    ExpectShown(t, "a" + ChatOpened() + "hi \r\n\rH" + ChatClosed() + "b", "local chat");
}

// The result is "\r" when Enter came in time and empty when the limit was reached first. Backspace
// takes one off the count: with limit 3, "ab" counts 2, two backspaces bring it to 0, "cd" makes 2
// again, and Enter is still in time.
TEST(AwaitEnterTest, CountsKeysSilently) {
    struct Case {
        const char* what;
        bool local;
        int limit;
        std::string remote;
        std::vector<TimedKey> keys;
        std::string result;
    };
    const Case cases[] = {
        {"Enter", false, 1, "\r", {}, "\r"},
        {"another key first", false, 1, "x", {}, ""},
        {"backspaces give keys back", false, 3, "ab\b\bcd\r", {}, "\r"},
        {"limit reached", false, 2, "ab", {}, ""},
        {"sysop's Enter after a caller's key", false, 3, "a", {{'\r', 1, 0}}, "\r"},
        {"local keys reach the limit", true, 2, "", KeysNow("Xab"), ""},
        {"local backspace then Enter", true, 2, "", KeysNow("Xa\b\r"), "\r"},
    };
    for (const auto& c : cases) {
        TimedSession t(c.local);
        t.io.remoteIn = c.remote;
        t.io.keys = c.keys;
        EXPECT_EQ(kv::AwaitEnter(t.s, c.limit), c.result) << c.what;
        EXPECT_EQ(t.io.remoteOut, "") << c.what;
        EXPECT_EQ(t.io.consoleOut, "") << c.what;
        EXPECT_EQ(t.io.remotePos, c.remote.size()) << c.what;
        EXPECT_EQ(t.io.next, c.keys.size()) << c.what;
    }
}

// The limit is 1, so a single counted key would give an empty result. Getting "\r" shows that
// neither the chat key, the "!" dropped as the chat opens, nor F9 is counted.
TEST(AwaitEnterTest, F10AndCtrlF7OpenTheChat) {
    for (const std::string second : {"\x44", "\x64"}) {
        TimedSession t(true);
        t.io.keys = KeysNow("X" + std::string(1, '\0') + second + "!" + kF9 + "\r");
        EXPECT_EQ(kv::AwaitEnter(t.s, 1), "\r");
        EXPECT_EQ(t.io.consoleOut, ChatOpened() + ChatClosed());
    }
}

// Unlike AwaitEnter there is no limit, so any number of other keys may precede Enter, from either
// side, and none is echoed. The wipe is the same 27 erasures with and without colour, since colour
// codes take up no columns.
TEST(PressEnterTest, IgnoresEveryKeyButEnterAndWipesItsPrompt) {
    struct Case {
        const char* what;
        bool local;
        bool ansi;
        std::string remote;
        std::vector<TimedKey> keys;
    };
    const Case cases[] = {
        {"caller's keys", false, true, "xy\b`\r", {}},
        {"sysop's key while the caller types", false, true, "a\r", {{'z', 1, 0}}},
        {"no colour", false, false, "q\r", {}},
        {"local call", true, true, "", {{'x', 0, 1}, {'y', 0, 2}, {'\r', 0, 3}}},
    };
    for (const auto& c : cases) {
        TimedSession t(c.local, c.ansi);
        t.io.remoteIn = c.remote;
        t.io.keys = c.keys;
        kv::PressEnter(t.s);
        const std::string prompt = c.ansi ? kvtest::PressPrompt() : "Press <ENTER> To Continue:";
        ExpectShown(t, prompt + Erase(27), c.what);
        EXPECT_EQ(t.io.remotePos, c.remote.size()) << c.what;
        EXPECT_EQ(t.io.next, c.keys.size()) << c.what;
    }
}

// One key settles the question: y in either case means yes, and anything else, Enter included,
// means no. The typed key is erased and replaced by the whole word. Enter has no echo of its own,
// yet the single erase is still written.
TEST(AskYesNoTest, AnswersAndWhatTheyShow) {
    struct Case {
        std::string remote;
        char result;
        std::string shown;  // after the prompt
    };
    const Case cases[] = {
        {"y", 'Y', "y" + Erase() + "Yes\r\n"}, {"Y", 'Y', "Y" + Erase() + "Yes\r\n"},
        {"n", 'N', "n" + Erase() + "No\r\n"},  {"q", 'N', "q" + Erase() + "No\r\n"},
        {"\r", 'N', Erase() + "No\r\n"},
    };
    // The routine is given only the question and adds the coloured [Y/N] part itself.
    const std::string prompt = "Sure? " + Color(1, 34) + "[" + Color(1, 36) + "Y" + Color(1, 34) + "/" + Color(1, 36) +
                               "N" + Color(1, 34) + "] " + Color(1, 36);
    for (const auto& c : cases) {
        TimedSession t(false);
        t.io.remoteIn = c.remote;
        EXPECT_EQ(kv::AskYesNo(t.s, "Sure? "), c.result) << c.remote;
        ExpectShown(t, prompt + c.shown, c.remote);
    }
}

// Only a, r and c end the question, in either case of the routine's upper-cased echo. A wrong key
// such as x is echoed and stays on the line, while Enter shows nothing. C sets neither flag, which
// means carry on. The final wipe has a fixed length of 42, however many keys were echoed.
TEST(PagerQuestion, OnlyACRAnswerAndWrongKeysStay) {
    struct Case {
        std::string remote;
        bool abort;
        bool restart;
        std::string echoed;
    };
    const Case cases[] = {
        {"a", true, false, "A"},    {"r", false, true, "R"},     {"c", false, false, "C"},
        {"xc", false, false, "XC"}, {"\rqa", true, false, "QA"},
    };
    for (const auto& c : cases) {
        // A new session for each case keeps a flag raised by one answer from showing up in the
        // next.
        TimedSession t(false);
        t.io.remoteIn = c.remote;
        kv::AskAbortContinueRestart(t.s);
        EXPECT_EQ(t.s.abortRequested, c.abort) << c.remote;
        EXPECT_EQ(t.s.restartRequested, c.restart) << c.remote;
        ExpectShown(t, kvtest::PagerPrompt() + c.echoed + Erase(42), c.remote);
    }
}
