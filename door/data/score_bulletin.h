#pragma once
#include <string>
#include <vector>

#include "door/data/gang_record.h"

namespace kv {

struct Session;

// The bytes of KORSCORE.ANS for these gangs, in the order given.
std::string BuildScoreBulletin(const std::vector<GangRecord>& gangs);
// Shows the progress text and rewrites KORSCORE.ANS from the gang file.
void WriteScoreFiles(Session& s);

}  // namespace kv
