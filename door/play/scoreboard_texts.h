#pragma once
// The scoreboard's texts as its screen sends them, for the screen and for
// whatever must know them (the scripted callers of the stress tests).
#include <string_view>

namespace kv::scoreboard {

inline constexpr std::string_view kScoresTitle = "Korvash Scores..........";
// On a game server, after the gangs: the BBSes' league table.
inline constexpr std::string_view kLeagueQuestion = "View the BBS Standings? ";
inline constexpr std::string_view kLeagueTitle = "BBS Standings...........";

}  // namespace kv::scoreboard
