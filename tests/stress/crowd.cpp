/*
 * Sets up a shared game and runs many scripted callers against it at once, each in a door process
 * of its own. The gang and leader names tie it together: the game is written with them and each
 * caller's plan logs in under the same ones, so the game needs at least as many gangs as callers.
 * Results come back only through exit statuses and per-caller logs, which are read once every
 * process has ended.
 */
#include "tests/stress/crowd.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "tests/stress/bot.h"
#include "tests/stress/door_process.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace kvstress {

std::string CrowdGang(int i) { return "Crowd Gang " + std::to_string(i); }
std::string CrowdLeader(int i) { return "Crowd Boss " + std::to_string(i); }

BotPlan CrowdCallerPlan(int i, int callers, double deadline) {
    BotPlan plan;
    plan.alias = CrowdLeader(i);
    plan.gangName = CrowdGang(i);
    plan.keepsSpies = true;
    plan.covert = true;
    plan.turns = 1000000;
    plan.spyTargets = callers;
    // With 3 callers the list is gangs 1 to 3, with 20 it is 1 to 8; a low-numbered caller finds
    // its own gang in it.
    for (int m = 1; m <= std::min(callers, 8); ++m) plan.mailTo.push_back(CrowdGang(m));
    // The caller number keeps seeds apart within one run, the process id between runs.
    plan.seed = static_cast<std::uint64_t>(i) * 2654435761u + static_cast<std::uint64_t>(::getpid());
    plan.deadline = deadline;
    plan.keyLimit = 100000000;
    return plan;
}

void WriteCrowdGame(int gangs) {
    kv::ConfigRecord config = kvtest::DefaultConfig();
    config.turnsPerDay = 30000;
    config.protectionTurns = 0;
    config.foodAvailable = 2000000000;
    // No copies outside the game directory.
    config.ansiScorePath.clear();
    config.asciiScorePath.clear();
    kvtest::WriteConfigFile(config);
    kvtest::InstallDisplayFiles();
    std::vector<kv::GangRecord> all;
    for (int i = 1; i <= gangs; ++i) {
        kv::GangRecord g = kvtest::NewGang(CrowdGang(i), CrowdLeader(i));
        g.spies = 1000;
        g.cash = 500000;
        g.bank = 10000;
        g.food = 50000;
        g.grunts = 400;
        g.henchmen = 80;
        g.hitMen = 20;
        g.protection = 0;
        // Computed last, since the score has to match the holdings set above.
        g.score = kv::ComputeScore(g);
        all.push_back(g);
    }
    kvtest::WriteGangFile(all);
}

Crowd StartCrowd(int callers, double seconds, const std::string& workDir) {
    Crowd crowd;
    crowd.callers = callers;
    crowd.started = NowSeconds();
    for (int i = 1; i <= callers; ++i) {
        // One common end time: a caller spawned later plays a little less, not longer.
        BotPlan plan = CrowdCallerPlan(i, callers, crowd.started + seconds);
        plan.logPath = workDir + "/crowd" + std::to_string(i) + ".log";
        ::unlink(plan.logPath.c_str());
        kvtest::ChainValues chain;
        chain.alias = plan.alias;
        crowd.pids.push_back(SpawnDoor(workDir + "/crowd" + std::to_string(i), chain, plan));
        crowd.logs.push_back(plan.logPath);
    }
    return crowd;
}

CrowdResult AwaitCrowd(Crowd& crowd) {
    CrowdResult result;
    result.callers = crowd.callers;
    for (const int pid : crowd.pids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status))
            result.faults.push_back("a caller was killed by signal " + std::to_string(WTERMSIG(status)));
    }
    // These pids are reaped and the system may reuse them, so they must not be waited for again.
    crowd.pids.clear();
    // Taken before the logs are parsed, so that reading them doesn't lower the turn rate.
    result.seconds = NowSeconds() - crowd.started;
    for (const std::string& path : crowd.logs) {
        for (const auto& f : ReadLog(path)) {
            // Fields "PLAYED", "12", "850" add 12 turns and offer 0.85 s as the longest answer.
            if (f[0] == "PLAYED" && f.size() == 3) {
                result.turns += std::atol(f[1].c_str());
                result.longestAnswer = std::max(result.longestAnswer, std::atof(f[2].c_str()) / 1000);
            } else if (f[0] == "UNKNOWN" || (f[0] == "FATAL" && f.size() == 3 && f[2] != "caller's time is up")) {
                result.faults.push_back(path + ": " + (f.size() > 1 ? f.back() : ""));
            }
        }
    }
    return result;
}

CrowdResult PlayCrowd(int callers, double seconds, const std::string& workDir) {
    Crowd crowd = StartCrowd(callers, seconds, workDir);
    return AwaitCrowd(crowd);
}

}  // namespace kvstress
