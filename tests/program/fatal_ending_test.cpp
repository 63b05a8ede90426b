// What the caller is told when the door ends on the fatal path: the error's
// number where a game file can't be opened, the report on the line even
// before the drop file is read, and time to read it where the idle limit
// bounds the wait.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "door/base/errors.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

using kvtest::PtyOptions;
using kvtest::PtySession;

struct Game {
    kvtest::ScopedGameDir dir;
    std::string errPath = dir.path() + "/stderr.txt";
    Game() {
        kvtest::WriteConfigFile(kvtest::DefaultConfig());
        kvtest::InstallDisplayFiles();
        kvtest::WriteChainFile(kvtest::ChainValues{});
        kvtest::WriteGangFile({kvtest::NewGang("Pipe Crew", "Test Caller")});
    }
    // The caller on the pty, stderr kept apart.
    PtyOptions Caller(std::vector<std::string> env = {}) const {
        return PtyOptions().Dir(dir.path()).Env(std::move(env)).StderrTo(errPath);
    }
    std::string Stderr() const { return kvtest::ReadFileBytes(errPath); }
};

// Not yet ended (a zombie has ended).
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return !state.empty() && state != "Z";
}

// The caller quits from the main menu after the gang file went bad under
// the call: a file that is gone gets the game's own words, any other
// failure to open it the fatal report with its number.
TEST(FatalEnding, AGangFileThatCannotBeOpenedAtTheQuitSaysWhy) {
    struct Case {
        const char* what;
        void (*spoil)();
        int exitCode;
        const char* told;
    };
    const Case cases[] = {
        {"gone", [] { std::remove("KORVASH.DAT"); }, 1, "Support File - KORVASH.DAT missing or bad!"},
        {"a loop of links",
         [] {
             std::remove("KORVASH.DAT");
             ASSERT_EQ(::symlink("KORVASH.DAT", "KORVASH.DAT"), 0);
         },
         40, "korvash: fatal I/O error 40 (open KORVASH.DAT): Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Game g;
        PtySession p(g.Caller());
        ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
        p.Send("n");
        ASSERT_TRUE(p.WaitFor("Quit Korvash"));
        p.Drain(100);
        c.spoil();
        p.Send("0");
        EXPECT_EQ(p.WaitExit(), c.exitCode) << p.Output();
        EXPECT_NE(p.Output().find(c.told), std::string::npos) << p.Output();
        if (c.exitCode != 1) {
            EXPECT_EQ(p.Output().find("missing or bad"), std::string::npos);
        }
    }
}

// With the idle limit set, the report stays on the caller's screen until
// Enter (or the line's end): the host's next screen would wipe it at once.
TEST(FatalEnding, TheReportWaitsForEnterWhereTheIdleLimitIsSet) {
    for (const bool hangUp : {false, true}) {
        SCOPED_TRACE(hangUp ? "the caller hangs up" : "the caller presses Enter");
        Game g;
        std::remove("KORVASH.DOC");
        PtySession p(g.Caller({"KORVASH_IDLE_MINUTES=5"}));
        ASSERT_TRUE(p.WaitFor("View the ANSI Screen? "));
        p.Send("n");
        ASSERT_TRUE(p.WaitFor("Quit Korvash"));
        p.Send("3");  // the documentation, whose file is gone
        ASSERT_TRUE(p.WaitFor("korvash: fatal I/O error 2 (open KORVASH.DOC): No such file or directory\r\n"))
            << p.Output();
        ASSERT_TRUE(p.WaitFor(kv::kFatalEnterPrompt)) << p.Output();
        p.Drain(300);
        EXPECT_TRUE(Running(p.pid()));
        if (hangUp) p.CloseMaster();
        else p.Send("\r");
        EXPECT_EQ(p.WaitExit(), 2);
        EXPECT_NE(g.Stderr().find("fatal I/O error 2 (open KORVASH.DOC)"), std::string::npos) << g.Stderr();
    }
}

// A host whose line is stdio or an inherited descriptor names it before the
// door reads the drop file: a drop file that isn't there is told on that
// line too, not only in the sysop's log.
TEST(FatalEnding, AFatalErrorBeforeTheDropFileReachesAKnownLine) {
    struct Case {
        const char* com;
        bool idleLimit;
    };
    for (const Case c : {Case{"stdio", false}, Case{"fd:0", false}, Case{"stdio", true}}) {
        SCOPED_TRACE(std::string(c.com) + (c.idleLimit ? ", idle limit set" : ""));
        Game g;
        std::remove("CHAIN.TXT");
        std::vector<std::string> env = {std::string("KORVASH_COM=") + c.com};
        if (c.idleLimit) env.emplace_back("KORVASH_IDLE_MINUTES=5");
        PtySession p(g.Caller(env));
        ASSERT_TRUE(p.WaitFor("\r\nkorvash: fatal I/O error 2 (")) << p.Output();
        if (c.idleLimit) {
            ASSERT_TRUE(p.WaitFor(kv::kFatalEnterPrompt)) << p.Output();
            p.Drain(200);
            EXPECT_TRUE(Running(p.pid()));
            p.Send("\r");
        }
        EXPECT_EQ(p.WaitExit(), ENOENT);
        EXPECT_NE(g.Stderr().find("fatal I/O error 2 ("), std::string::npos) << g.Stderr();
    }
}

}  // namespace
