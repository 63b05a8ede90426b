#pragma once
// The league table of a game server: the BBSes it serves ranked by the
// total score of their callers' gangs. Computed from the gangs and
// SERVER.KOR's BBSes alone; no file is read or written here.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/data/server_file.h"
#include "door/formats/gang_record.h"

namespace kv {

// A gang as the league counts it: under its leader's BBS tag (without the
// brackets), or under the game's own name when the leader has none.
struct LeagueGang {
    std::string tag;
    std::string gangName;
    std::int32_t score = 0;
};
LeagueGang LeagueGangOf(const GangRecord& g);

struct LeagueRow {
    // 1 for the highest total; equal totals share a rank, and the rank
    // after them counts every BBS above it.
    std::int64_t rank = 0;
    std::string tag;  // empty for the game's own gangs
    std::string name;
    std::int64_t gangs = 0;
    std::int64_t totalScore = 0;  // the sum never wraps
    std::string bestGang;         // empty while there is no gang
    std::int32_t bestScore = 0;
};

// One row for every BBS of `bbses` (with or without gangs), one for the
// game's own gangs under `ownName` when there are any, and one for a tag
// SERVER.KOR no longer lists (no name) that gangs still carry. Highest
// total first, equal totals in the order of their tags; a BBS's best gang
// is its highest score, the first in `gangs` on a tie.
std::vector<LeagueRow> RankLeague(std::span<const ServedBbs> bbses, std::string_view ownName,
                                  std::span<const LeagueGang> gangs);

}  // namespace kv
