#pragma once
// The end of a season: its final bulletins archived under SEASONS/, its
// best gangs and BBS added to the hall of fame (HALLFAME.TXT and .HTM), the
// game reset as the sysop's reset leaves it, and new empty bulletins.
//
// Durable in steps (docs/ARCHITECTURE.md, "Seasons"): the archive is made
// in SEASONS/<name>.part; SEASON.END, written whole, then decides the end
// and carries the hall of fame's entries; the reset, the archive's rename
// and the hall of fame follow, and SEASON.END goes last. Whoever finds
// SEASON.END (a second /SEASON, a door starting) finishes that season
// instead of beginning another.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/data/game_locks.h"
#include "door/formats/config_record.h"
#include "door/formats/gang_record.h"
#include "door/platform/channels.h"

namespace kv {

// One of the season's best gangs.
struct SeasonPlace {
    std::string shownName;  // "[TAG]name" for a game server's gang
    std::int32_t score = 0;
};

// What the hall of fame keeps of a season.
struct SeasonStandings {
    std::vector<SeasonPlace> best;  // at most three, best first
    // The BBS whose gangs' scores add up highest ("[TAG] name", or the
    // game's own name for the gangs without a tag); empty when no gang
    // played.
    std::string bestBbs;
    std::int64_t bestBbsScore = 0;
};

// The tag of a served BBS (upper case, no brackets) and its name.
struct BbsName {
    std::string tag;
    std::string name;
};

// The standings of these gangs (in slot order: a tie goes to the earlier
// slot); BBSes tie by tag. `gameName` stands for the gangs without a tag.
SeasonStandings FinalStandings(const std::vector<GangRecord>& gangs, std::string_view gameName,
                               const std::vector<BbsName>& bbses);

// The archive's name for a season ended on `day`: YYYY-MM-DD, or with -2,
// -3 ... after it when `taken` says an earlier season of that day has it.
std::string SeasonName(const TimeOfDay& day, const std::function<bool(const std::string&)>& taken);

// The season's entry in HALLFAME.TXT (code page 437, CR LF) and in
// HALLFAME.HTM (escaped as KORSCORE.HTM is).
std::string HallOfFameText(std::string_view season, const SeasonStandings& standings);
std::string HallOfFameSection(std::string_view season, const SeasonStandings& standings);
// The files with the entry added, unless that season is in them already.
std::string WithTextEntry(std::string_view file, std::string_view season, std::string_view entry);
std::string WithPageEntry(std::string_view file, std::string_view season, std::string_view section);

// What SEASON.END holds.
struct SeasonMark {
    std::string season;
    std::string textEntry;
    std::string pageSection;
};
std::string EncodeSeasonMark(const SeasonMark& mark);
[[nodiscard]] std::optional<SeasonMark> DecodeSeasonMark(std::string_view bytes);

struct SeasonSetup {
    // The game's own name: the gangs without a tag count under it, and
    // the score page carries it.
    std::string gameName;
    TimeOfDay now;
    // For the new bulletins' copies, as RewriteScoreFiles makes them.
    ConfigRecord config;
    std::string pageCopyPath;
    std::function<TimeOfDay()> clock;
};

enum class SeasonOutcome {
    Ended,    // this run ended the season
    Resumed,  // it finished a season a killed run had ended
    Busy,     // a game file's lock was held past the wait: nothing done
};
struct [[nodiscard]] SeasonResult {
    SeasonOutcome outcome = SeasonOutcome::Busy;
    std::string season;  // the archive's name under SEASONS/
    // The new empty bulletins: Busy when another node kept their lock.
    FileOutcome bulletins = FileOutcome::Ok;
    std::vector<std::string> sysopNotes;
};

// Ends the season (or finishes one a killed run ended) under the reset's
// locks, held throughout, so that every save reported before them is in
// the archive; then writes the new empty bulletins. Failures are fatal and
// leave a state a second run completes.
SeasonResult EndSeason(const SeasonSetup& setup);

// At start: a season whose end a killed run decided is finished (without
// the new bulletins, which the next rewrite makes) before any call plays
// on. Ok when there is none or it is done; Busy (nothing done) while
// another node holds the locks past the wait.
[[nodiscard]] FileOutcome FinishInterruptedSeason();

}  // namespace kv
