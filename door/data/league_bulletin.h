#pragma once
// The league table as files: KORLEAGUE.ANS and KORLEAGUE.TXT beside the
// score bulletins, and its section of KORSCORE.HTM, all written in the
// bulletins' rewrite. Only a game server (SERVER.KOR lists BBSes) has them.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/data/league.h"
#include "door/data/server_file.h"
#include "door/platform/files.h"

namespace kv {

// The bytes of KORLEAGUE.ANS: the bulletins' colours, rule and box, two
// lines a BBS.
std::string BuildLeagueBulletin(std::span<const LeagueRow> rows);
// Puts the league's section (its heading, then the same lines as
// KORLEAGUE.ANS) on a score page whose gang table is done, and returns
// the bytes of KORLEAGUE.ANS.
std::string AppendLeagueSection(std::string& page, std::span<const LeagueRow> rows);

// SERVER.KOR as the league reads it: no BBS for a door game, which has
// none, or when the file does not parse.
ServerFile LeagueServer();

struct LeagueFiles {
    std::string ansi;
    std::string plain;
};
// The league of `server`'s BBSes as KORLEAGUE.ANS and KORLEAGUE.TXT; its
// section goes on `page` as AppendLeagueSection puts it. The game's own
// gangs count under its title= name, else under `ownName` (the page's).
LeagueFiles BuildLeagueFiles(std::string& page, const ServerFile& server, std::string_view ownName,
                             std::span<const LeagueGang> gangs);
// The bulletins replaced in one batch, with the league's two files when
// there is a league. Without one, league files left from when SERVER.KOR
// listed BBSes are deleted after.
void ReplaceBulletins(std::span<const Replacement> bulletins, const std::optional<LeagueFiles>& league);

// KORLEAGUE.ANS open for reading while SERVER.KOR lists BBSes, or nothing.
[[nodiscard]] std::optional<File> OpenLeagueBulletin();

}  // namespace kv
