#pragma once
// Runs the door in a child process on a scripted caller (tests/stress/bot.h):
// the child calls kv::RunDoor in the shared game directory (the current
// directory) with its own drop file, and logs its end to the plan's log.
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/stress/bot.h"
#include "tests/support/fake_channels.h"
#include "tests/support/game_files.h"

namespace kvstress {

// Writes <nodeDir>/CHAIN.TXT from `chain`, forks, and in the child runs the
// door with `args`; returns the child's pid.
pid_t SpawnDoor(const std::string& nodeDir, const kvtest::ChainValues& chain, const BotPlan& plan,
                const std::vector<std::string>& args = {});

}  // namespace kvstress
