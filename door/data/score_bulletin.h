#pragma once
#include <string>
#include <vector>

#include "door/data/gang_record.h"

namespace kv {

struct Session;

// The bytes of KORSCORE.ANS for these gangs, in the order given.
std::string BuildScoreBulletin(const std::vector<GangRecord>& gangs);
// The plain-text bulletin: the same bytes without the escape sequences.
std::string PlainBulletin(const std::string& ansi);
// Shows the progress text and rewrites KORSCORE.ANS, and KORSCORE.TXT beside
// it, from the gang file.
void WriteScoreFiles(Session& s);

}  // namespace kv
