// What the caller is told when the door ends on the fatal path.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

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

}  // namespace
