// A crowd through the game server: rlogin callers on loopback, a
// korvash --rlogin process started for each connection. Every caller is
// shown the game, plays, and hangs up; the doors end at the line's close;
// no caller waits a second for an answer; and a server that refuses past
// its limits is seen to refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/stress/server_crowd.h"
#include "tests/support/game_dir.h"

namespace {

// Fifty: past the size at which a sync's waiters once kept every sync from
// starting, and few enough that door processes built with the sanitizers
// (some 25 MiB each) answer within the second.
constexpr int kCallers = 50;

struct Dirs {
    kvtest::ScopedGameDir game;
    std::string calls = game.path() + "/calls";
    Dirs() {
        std::filesystem::create_directories(calls);
        kvstress::WriteServerCrowdGame(40);
    }
    kvstress::ServerCrowdPlan Plan(int callers, double seconds) const {
        kvstress::ServerCrowdPlan plan;
        plan.callers = callers;
        plan.seconds = seconds;
        plan.rampSeconds = 0.5;
        plan.gameDir = game.path();
        plan.workDir = calls;
        plan.doorBinary = KORVASH_BINARY;
        return plan;
    }
};

std::string Faults(const kvstress::ServerCrowdResult& r) {
    std::string all;
    for (const std::string& f : r.faults) all += f + "\n";
    return all;
}

TEST(ServerCrowd, CallersPlayThroughTheServerAndNoneWaitsASecond) {
    Dirs dirs;
    const kvstress::ServerCrowdResult r = kvstress::PlayServerCrowd(dirs.Plan(kCallers, 2.0));
    std::printf(
        "server crowd: %d callers %.0f turns/s, first screen p99 %.1f ms, echo p99 %.2f ms, longest answer "
        "%.0f ms, PSS %.0f KiB a call\n",
        kCallers, r.TurnsPerSecond(), kvstress::Percentile(r.firstScreenMs, 0.99), kvstress::Percentile(r.echoMs, 0.99),
        r.longestAnswerMs, r.pssMeanKb);
    EXPECT_EQ(Faults(r), "");
    EXPECT_EQ(r.connected, kCallers);
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(r.closedAtLimit, 0);
    EXPECT_EQ(r.dropped, 0);
    EXPECT_EQ(r.peakDoors, kCallers);
    // Each caller's hang-up: the line closed (100), or broke under a write
    // (32 EPIPE, 104 ECONNRESET when the caller left output unread); never
    // a door's fault.
    int lineEnds = 0;
    for (const auto& [code, n] : r.exitCodes) {
        EXPECT_TRUE(code == 100 || code == 32 || code == 104) << n << " doors ended with exit code " << code;
        lineEnds += n;
    }
    EXPECT_EQ(lineEnds, kCallers);
    EXPECT_GT(r.turns, kCallers);
    EXPECT_FALSE(r.echoMs.empty());
    EXPECT_LT(r.longestAnswerMs, 1000);
    EXPECT_EQ(r.pssDoors, kCallers);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LT(r.pssMeanKb, 1024);
#endif
}

// Six callers against a server of four calls at once, or one whose
// trigger limit is four starts in two seconds: the fifth and the sixth
// find the line closed before any screen. Past the trigger limit the
// socket fails and the sixth finds no server at all.
TEST(ServerCrowd, CallsPastTheLimitsAreCountedRefused) {
    struct Case {
        int maxConnections;
        int triggerLimitBurst;
        int closedAtLimit;
        bool socketFailed;
    };
    for (const Case& c : {Case{4, 0, 2, false}, Case{0, 4, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "MaxConnections " << c.maxConnections << ", TriggerLimitBurst "
                                        << c.triggerLimitBurst);
        Dirs dirs;
        kvstress::ServerCrowdPlan plan = dirs.Plan(6, 1.0);
        plan.maxConnections = c.maxConnections;
        plan.triggerLimitBurst = c.triggerLimitBurst;
        const kvstress::ServerCrowdResult r = kvstress::PlayServerCrowd(plan);
        EXPECT_EQ(Faults(r), "");
        EXPECT_EQ(r.connected, 4);
        EXPECT_EQ(r.refused, 2);
        EXPECT_EQ(r.closedAtLimit, c.closedAtLimit);
        EXPECT_EQ(r.socketFailed, c.socketFailed);
        EXPECT_EQ(r.dropped, 0);
        EXPECT_EQ(r.peakDoors, 4);
    }
}

}  // namespace
