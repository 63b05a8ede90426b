#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/data/game_locks.h"
#include "door/data/league.h"
#include "door/formats/config_record.h"
#include "door/formats/game_files.h"
#include "door/formats/gang_record.h"
#include "door/platform/channels.h"
#include "door/platform/files.h"

namespace kv {

// The bytes of KORSCORE.ANS for these gangs, in the order given.
std::string BuildScoreBulletin(const std::vector<GangRecord>& gangs);
// The plain-text bulletin: the same bytes without the escape sequences.
std::string PlainBulletin(const std::string& ansi);
// KORSCORE.HTM for these gangs: the same lines as KORSCORE.ANS, then on a
// game server the league's section.
std::string BuildScorePage(const std::vector<GangRecord>& gangs, std::string_view bbsName, const TimeOfDay& written,
                           const std::optional<std::vector<LeagueRow>>& league = std::nullopt);
// What a rewrite of the score files came to: Busy (a lock held on another
// node; nothing written) or Ok, with a line for the sysop's screen about
// each copy that could not be made.
struct [[nodiscard]] ScoreFilesResult {
    FileOutcome outcome = FileOutcome::Ok;
    std::vector<std::string> sysopNotes;
};
// Rewrites KORSCORE.ANS, and KORSCORE.TXT and KORSCORE.HTM beside it, from
// the gang file, and where SERVER.KOR lists BBSes the league table
// (KORLEAGUE.ANS and .TXT, its gangs without a tag under SERVER.KOR's
// title= or else `bbsName`), all in one batch; then the copies the sysop
// asked for (the installer's Linux paths in `config`, and `pageCopyPath`
// for the page when it is not empty: KORVASH_HTML). The page names
// `bbsName` and the time `clock` gives once the gangs are read.
ScoreFilesResult RewriteScoreFiles(const ConfigRecord& config, std::string_view bbsName,
                                   const std::string& pageCopyPath, const std::function<TimeOfDay()>& clock);

// KORSCORE.ANS open for reading, or nothing while there is none (a new or
// reset game).
[[nodiscard]] std::optional<File> OpenScoreBulletin();

}  // namespace kv
