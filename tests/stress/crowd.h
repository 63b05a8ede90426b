#pragma once
// A crowd of scripted callers (tests/stress/bot.h) playing one game for a
// while, each a door process of its own on its own drop file: how many
// turns they played together and the longest any of them waited for the
// door to answer a key. For the scaling test and for `make bench`.
#include <string>
#include <vector>

#include "tests/stress/bot.h"

namespace kvstress {

// Writes a game of `gangs` gangs in the current directory (KORVASH.DAT,
// CONFIG.KOR, the display files) with turns enough for any run; the gang
// of caller i (1..) is CrowdGang(i), led by CrowdLeader(i).
void WriteCrowdGame(int gangs);
std::string CrowdGang(int i);
std::string CrowdLeader(int i);

// How caller i of `callers` plays until `deadline` (seconds since the
// epoch): turn after turn, spying, covert actions and mail to the first
// eight gangs. Its log path is left for the caller to set.
BotPlan CrowdCallerPlan(int i, int callers, double deadline);

struct CrowdResult {
    int callers = 0;
    double seconds = 0;               // from the first start to the last end
    long turns = 0;                   // whole turns, all callers together
    double longestAnswer = 0;         // seconds, the worst of all callers
    std::vector<std::string> faults;  // callers that got stuck or died
    double TurnsPerSecond() const { return seconds > 0 ? static_cast<double>(turns) / seconds : 0; }
};

// `callers` callers on gangs 1..callers of the game in the current
// directory, started together; each plays turn after turn for `seconds`,
// then hangs up. Node directories and logs go under `workDir`.
CrowdResult PlayCrowd(int callers, double seconds, const std::string& workDir);

// The same in two halves, for measuring something else while they play.
struct Crowd {
    int callers = 0;
    double started = 0;
    std::vector<int> pids;
    std::vector<std::string> logs;
};
Crowd StartCrowd(int callers, double seconds, const std::string& workDir);
CrowdResult AwaitCrowd(Crowd& crowd);

}  // namespace kvstress
