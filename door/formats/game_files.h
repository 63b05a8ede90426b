#pragma once
// Every file the door names in the game directory, spelled once.
#include <string_view>

namespace kv {

// Data files.
inline constexpr std::string_view kGangFileName = "KORVASH.DAT";
// The compacted copy of the gang file while a gang is removed.
inline constexpr std::string_view kCompactFileName = "KOR2.DAT";
inline constexpr std::string_view kConfigFileName = "CONFIG.KOR";
inline constexpr std::string_view kMailFileName = "MAIL.KOR";
// The copy of the mail file while read messages are deleted.
inline constexpr std::string_view kMailTempName = "MAIL.TMP";
// The BBSes a game server serves (korvash --rlogin); only read.
inline constexpr std::string_view kServerFileName = "SERVER.KOR";
// Records on their way into KORVASH.DAT and CONFIG.KOR; empty between
// changes.
inline constexpr std::string_view kJournalFileName = "KORVASH.JNL";

// Score bulletins, rewritten whole.
inline constexpr std::string_view kBulletinFileName = "KORSCORE.ANS";
// KORVASH.BAT copies this one to the sysop's plain-text bulletin path.
inline constexpr std::string_view kPlainBulletinFileName = "KORSCORE.TXT";
inline constexpr std::string_view kPageFileName = "KORSCORE.HTM";
// The BBSes' league table beside the bulletins, on a game server.
inline constexpr std::string_view kLeagueBulletinFileName = "KORLEAGUE.ANS";
inline constexpr std::string_view kPlainLeagueFileName = "KORLEAGUE.TXT";

// Ended seasons: SEASONS/<YYYY-MM-DD>/ holds one's final bulletins, the
// hall of fame its winners.
inline constexpr std::string_view kSeasonsFolderName = "SEASONS";
inline constexpr std::string_view kHallOfFameFileName = "HALLFAME.TXT";
inline constexpr std::string_view kHallOfFamePageName = "HALLFAME.HTM";
// There from the moment a season's end is decided until its reset, archive
// and hall of fame are all in place: names the season and what the hall of
// fame gains.
inline constexpr std::string_view kSeasonMarkName = "SEASON.END";

// Lock files, never renamed or replaced.
inline constexpr std::string_view kGangLockName = "KORVASH.LCK";
inline constexpr std::string_view kConfigLockName = "CONFIG.LCK";
inline constexpr std::string_view kMailLockName = "MAIL.LCK";
inline constexpr std::string_view kBulletinLockName = "KORSCORE.LCK";
// One byte per gang, held exclusively for the whole call that plays it.
inline constexpr std::string_view kPlayLockName = "KORPLAY.LCK";
// A game server's: one byte per slot of each BBS it serves, held
// exclusively for the whole call that fills the slot.
inline constexpr std::string_view kSlotLockName = "KORSLOT.LCK";

// Display files the sysop installs.
inline constexpr std::string_view kDocumentationFileName = "KORVASH.DOC";
inline constexpr std::string_view kLogoAnsiFileName = "VELDRAN.LGA";
inline constexpr std::string_view kLogoTextFileName = "VELDRAN.LGS";
inline constexpr std::string_view kTitleAnsiFileName = "KORVASH.ANS";
inline constexpr std::string_view kTitleTextFileName = "KORVASH.ASC";
inline constexpr std::string_view kSupplyAnsiFileName = "SUPPLY.KOR";
inline constexpr std::string_view kSupplyTextFileName = "SUPPLY.ASC";

}  // namespace kv
