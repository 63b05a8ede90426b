#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "door/base/game_files.h"
#include "door/data/gang_record.h"
#include "door/platform/channels.h"

namespace kv {

struct Session;

// The bytes of KORSCORE.ANS for these gangs, in the order given.
std::string BuildScoreBulletin(const std::vector<GangRecord>& gangs);
// The plain-text bulletin: the same bytes without the escape sequences.
std::string PlainBulletin(const std::string& ansi);
// KORSCORE.HTM for these gangs: the same lines as KORSCORE.ANS.
std::string BuildScorePage(const std::vector<GangRecord>& gangs, std::string_view bbsName, const TimeOfDay& written);
// Shows the progress text and rewrites KORSCORE.ANS, and KORSCORE.TXT and
// KORSCORE.HTM beside it, from the gang file; then the copies the sysop
// asked for (the installer's Linux paths, KORVASH_HTML).
void WriteScoreFiles(Session& s);

}  // namespace kv
