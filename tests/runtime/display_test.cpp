#include <gtest/gtest.h>

#include <string>

#include "door/base/errors.h"
#include "door/runtime/display.h"
#include "tests/runtime/io_fixtures.h"

using kvtest::Color;
using kvtest::Erase;
using kvtest::PressPrompt;

namespace {

std::string LineText(int n) { return "Line " + std::to_string(n); }

void WriteDocument(const std::string& name, int lines) {
    std::string text;
    for (int i = 1; i <= lines; ++i) text += LineText(i) + "\r\n";
    kvtest::WriteFileBytes(name, text);
}

// Lines first..last as the pager shows them.
std::string Shown(int first, int last) {
    std::string out;
    for (int i = first; i <= last; ++i) out += Color(1, 36) + LineText(i) + "\r\n";
    return out;
}

std::string Asked(const std::string& echoed) { return Color(1, 33) + kvtest::PagerPrompt() + echoed + Erase(42); }

const std::string kGoOn = Color(1, 36);
const std::string kClosing = Color(1, 33) + PressPrompt() + Erase(27) + Color(1, 36);

}  // namespace

TEST(ShowTextFileTest, PagesOfTwentyThree) {
    struct Case {
        const char* what;
        int lines;
        std::string answers;
        std::string shown;
    };
    const Case cases[] = {
        {"22 lines: no question", 22, "\r", Shown(1, 22) + kClosing},
        {"23 lines: question, C, pause", 23, "c\r", Shown(1, 23) + Asked("C") + kGoOn + kClosing},
        {"x then c: the x stays", 23, "xc\r", Shown(1, 23) + Asked("XC") + kGoOn + kClosing},
        {"46 lines: a question after the last page too", 46, "cc\r",
         Shown(1, 23) + Asked("C") + kGoOn + Shown(24, 46) + Asked("C") + kGoOn + kClosing},
        {"50 lines, C, C", 50, "cc\r",
         Shown(1, 23) + Asked("C") + kGoOn + Shown(24, 46) + Asked("C") + kGoOn + Shown(47, 50) + kClosing},
        {"50 lines, A", 50, "a\r", Shown(1, 23) + Asked("A") + kClosing},
        {"50 lines, R then A", 50, "ra\r", Shown(1, 23) + Asked("R") + Shown(1, 23) + Asked("A") + kClosing},
        {"empty file", 0, "\r", kClosing},
    };
    for (const auto& c : cases) {
        kvtest::ScopedGameDir dir;
        WriteDocument("KORVASH.DOC", c.lines);
        kvtest::TestSession t;
        t.io.remoteIn = c.answers;
        kv::ShowTextFile(t.s, "KORVASH.DOC");
        EXPECT_EQ(t.io.remoteOut, c.shown) << c.what;
        EXPECT_EQ(t.io.consoleOut, c.shown) << c.what;
        EXPECT_EQ(t.io.remotePos, c.answers.size()) << c.what;
        EXPECT_FALSE(t.s.abortRequested) << c.what;
        EXPECT_FALSE(t.s.restartRequested) << c.what;
    }
}

TEST(ShowAnsiFileTest, CtrlZEndsTheScreen) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("KORVASH.ANS", "\x1b[1;31mone\r\ntwo\x1athree\r\nfour\r\n");
    kvtest::TestSession t;
    t.io.remoteIn = "\r";
    kv::ShowAnsiFile(t.s, "KORVASH.ANS");
    EXPECT_EQ(t.io.remoteOut, "\x1b[1;31mone\r\ntwo\r\n" + Color(1, 33) + " \r\n" + PressPrompt() + Erase(27));
}

TEST(ShowAnsiFileTest, SysopEnterStopsOtherKeysAreDropped) {
    kvtest::ScopedGameDir dir;
    WriteDocument("KORVASH.ANS", 5);
    kvtest::TestSession t;
    t.io.localIn = "x\r";
    t.io.remoteIn = "\r";
    kv::ShowAnsiFile(t.s, "KORVASH.ANS");
    const std::string shown = LineText(1) + "\r\n" + " \r\n" + PressPrompt() + Erase(27);
    EXPECT_EQ(t.io.remoteOut, shown);
    EXPECT_EQ(t.io.consoleOut, shown);
}

TEST(ShowSupplyFileTest, NoPauseAndLineRules) {
    kvtest::ScopedGameDir dir;
    // Stored in lower case: the name is matched as DOS would.
    kvtest::WriteFileBytes("supply.kor", std::string(300, 'x') + "\r\n\r\nbare lf\nlast");
    kvtest::TestSession t;
    kv::ShowSupplyFile(t.s, "SUPPLY.KOR");
    EXPECT_EQ(t.io.remoteOut, std::string(255, 'x') + "\r\n\r\nbare lf\r\nlast\r\n" + Color(1, 33) + " \r\n");
    EXPECT_EQ(t.io.remotePos, 0u);
}

TEST(ShowSupplyFileTest, LoneCrEndsALineAsInTheScoreBulletin) {
    kvtest::ScopedGameDir dir;
    kvtest::WriteFileBytes("SUPPLY.KOR", "one\rtwo\r\nthree\r");
    kvtest::TestSession t;
    kv::ShowSupplyFile(t.s, "SUPPLY.KOR");
    EXPECT_EQ(t.io.remoteOut, "one\r\ntwo\r\nthree\r\n" + Color(1, 33) + " \r\n");
}

TEST(DisplayFiles, MissingFileIsFatalAndShowsNothing) {
    kvtest::ScopedGameDir dir;
    for (auto show : {kv::ShowTextFile, kv::ShowAnsiFile, kv::ShowSupplyFile}) {
        kvtest::TestSession t;
        t.io.remoteIn = "\r";
        EXPECT_THROW(show(t.s, "KORVASH.DOC"), kv::FatalIoError);
        EXPECT_EQ(t.io.remoteOut, "");
        EXPECT_EQ(t.io.consoleOut, "");
    }
}
