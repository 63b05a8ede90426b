// korvash /SEASON as the timer runs it: a real process, no key read, its
// outcome one line on standard error and its exit code.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/formats/config_record.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"
#include "tests/support/game_dir.h"
#include "tests/support/game_files.h"
#include "tests/support/pty_session.h"

namespace {

struct SeasonRun {
    int exitCode = -1;
    std::string stderrText;
};

SeasonRun Season(const std::string& dir, std::vector<std::string> env = {}) {
    // The report goes beside the game directory, not in it: for a game in /tmp/g it is
    // /tmp/g.stderr. Both runs of one test use this same path, so it is cleared before and after
    // each.
    const std::string errPath = dir + ".stderr";
    kv::RemoveFileIfExists(errPath);
    SeasonRun r;
    {
        // The inner scope ends the session before its standard error is read back.
        kvtest::PtySession p(kvtest::PtyOptions().Dir(dir).Args({"/season"}).Env(std::move(env)).StderrTo(errPath));
        r.exitCode = p.WaitExit(10000);
    }
    r.stderrText = kvtest::ReadFileBytes(errPath);
    kv::RemoveFileIfExists(errPath);
    return r;
}

// Works on the current directory, so a ScopedGameDir must already be in place when this is called.
void WriteGame() {
    kv::ConfigRecord config = kvtest::DefaultConfig();
    // No copies outside the game directory, whose failures are lines too.
    config.ansiScorePath.clear();
    config.asciiScorePath.clear();
    kvtest::WriteConfigFile(config);
    kvtest::ChainValues sysop;
    sysop.remote = false;
    sysop.securityLevel = 255;
    kvtest::WriteChainFile(sysop);
    // The tag sits in the leader's name only; the bulletins checked below show it in front of the
    // gang's name, as "[XA]Red Dogs".
    kv::GangRecord red = kvtest::NewGang("Red Dogs", "[XA]ann");
    // The score puts this gang ahead of Blue Cats, which the "  1. " looked for in HALLFAME.TXT
    // depends on.
    red.score = 500;
    kvtest::WriteGangFile({red, kvtest::NewGang("Blue Cats", "Bo")});
}

TEST(SeasonSwitch, EndsTheSeasonAndSaysSoInOneLine) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    const SeasonRun r = Season(dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    const std::vector<std::string> seasons = kv::FolderEntries("SEASONS");
    ASSERT_EQ(seasons.size(), 1u);
    EXPECT_TRUE(std::regex_match(seasons[0], std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"))) << seasons[0];
    // Compares the whole text, so a second line of any kind fails the test.
    EXPECT_EQ(r.stderrText, "korvash: season " + seasons[0] + " ended; archived in SEASONS/" + seasons[0] +
                                ", the game starts anew\n");
    EXPECT_NE(kvtest::ReadFileBytes("SEASONS/" + seasons[0] + "/KORSCORE.TXT").find("[XA]Red Dogs"), std::string::npos);
    EXPECT_NE(kvtest::ReadFileBytes("HALLFAME.TXT").find("  1. [XA]Red Dogs"), std::string::npos);
    EXPECT_TRUE(kvtest::ReadGangFile().empty());

    // Run again the same day: a second, empty season of its own.
    const SeasonRun again = Season(dir.path());
    EXPECT_EQ(again.exitCode, 0) << again.stderrText;
    // The date is taken, so the second folder gets a suffix: after 2026-01-02 comes 2026-01-02-2.
    EXPECT_EQ(kv::FolderEntries("SEASONS"), (std::vector<std::string>{seasons[0], seasons[0] + "-2"}));
}

TEST(SeasonSwitch, BusyGameFilesChangeNothing) {
    kvtest::ScopedGameDir dir;
    WriteGame();
    const std::string gangs = kvtest::ReadFileBytes(std::string(kv::kGangFileName));
    // Held by the test's own process until the test ends, so the door finds it taken for its whole
    // run. The mail lock alone is enough to stop the season's end.
    const auto held = kv::FileLock::Acquire(kv::kMailLockName, kv::LockMode::Exclusive);
    ASSERT_TRUE(held);
    // With a wait of 0 ms the door gives up at once instead of waiting for the lock.
    const SeasonRun r = Season(dir.path(), {"KORVASH_LOCK_WAIT_MS=0"});
    EXPECT_EQ(r.exitCode, kv::kErrBusy);
    EXPECT_EQ(r.stderrText, "korvash: the season goes on: game files busy on another node - nothing was changed\n");
    EXPECT_EQ(kvtest::ReadFileBytes(std::string(kv::kGangFileName)), gangs);
    // Neither the archive nor the hall of fame may be started before the locks are had.
    EXPECT_FALSE(kv::FolderExists("SEASONS"));
    EXPECT_FALSE(kv::FindGameFile("HALLFAME.TXT"));
}

}  // namespace
