// The sysop's views that only read work in a game directory his account
// can't write (one the BBS account owns), with or without the lock files,
// and leave nothing behind there.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "door/data/score_bulletin.h"
#include "door/play/shared_files.h"
#include "door/program/startup.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"
#include "tests/support/other_user.h"

namespace {

std::set<std::string> Entries() {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) names.insert(e.path().filename().string());
    return names;
}

struct View {
    std::vector<std::string> args;
    std::string keys;
    std::string shows;  // a text only the view itself shows
};

TEST(ReadOnlyViews, WorkWhereTheSysopCantWriteAndCreateNothing) {
    if (!kvtest::RunningAsRoot()) GTEST_SKIP() << "needs root to run as a second account";
    const View views[] = {
        {{"/STAT"}, "\r", "Total Gangs Found - "},
        {{"/SCORE"}, "\r", "Night Owls"},
        {{"/MENU"}, "S\rQ", "Night Owls"},  // the sysop menu's scoreboard
    };
    for (const bool locksThere : {false, true}) {
        for (const View& v : views) {
            SCOPED_TRACE(v.args[0] + (locksThere ? " with the lock files" : " without lock files"));
            kvtest::ScopedGameDir dir;
            kvtest::WriteConfigFile(kvtest::DefaultConfig());
            kvtest::WriteChainFile({});
            kvtest::WriteGangFile({kvtest::NewGang("Red Dogs", "Ann"), kvtest::NewGang("Night Owls", "Cy")});
            {
                kvtest::TestSession t;
                kv::WriteScoreFiles(t.s);
            }
            for (const char* lock : {"CONFIG.LCK", "KORVASH.LCK", "MAIL.LCK", "KORSCORE.LCK"}) {
                std::filesystem::remove(lock);
                if (locksThere) kvtest::WriteFileBytes(lock, "");
            }
            // Root's files, mode 0644, in root's directory, mode 0755.
            ASSERT_EQ(::chmod(".", 0755), 0);
            const auto before = Entries();

            const int code = kvtest::RunAsNobody([&] {
                kvtest::TestSession t;
                t.io.remoteIn = v.keys;
                const int exit = kv::RunDoor(t.s, v.args, {});
                if (exit != 1) return 10;
                return t.io.remoteOut.find(v.shows) != std::string::npos ? 0 : 11;
            });
            EXPECT_EQ(code, 0) << "200 + errno is a fatal error; 10: another exit code; 11: the view was not shown";
            EXPECT_EQ(Entries(), before);
        }
    }
}

}  // namespace
