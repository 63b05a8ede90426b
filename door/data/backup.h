#pragma once
// A copy of the game that a restore can play, taken while callers play.
//
// KORVASH.DAT, CONFIG.KOR and MAIL.KOR are read at one moment, under the
// locks their own readers take (the gang file's, the configuration's and
// the mail's, shared, in the usual order), with the journal's changes not
// yet in place laid over the gang file as every reader lays them; the
// locks are let go before anything is written. SERVER.KOR and the display
// files, which only the sysop changes, are read without a lock. The copy
// needs no journal: the gang file in it holds every change committed
// before the read.
#include <cstdint>
#include <string>
#include <vector>

namespace kv {

enum class BackupOutcome {
    Ok,
    NotAGame,  // the current directory holds no KORVASH.DAT or CONFIG.KOR
    GameDir,   // the folder is the game directory itself
    InTheWay,  // the folder, or a name the copy takes in it, is no folder or plain file
    Busy,      // a game file's lock stayed busy past the lock wait; nothing written
};

struct BackupResult {
    BackupOutcome outcome = BackupOutcome::Ok;
    // What was refused, in words (all but Ok).
    std::string refusal;
    std::int32_t gangs = 0;
    std::int64_t messages = 0;
    // The files written, by their names in the game directory.
    std::vector<std::string> files;
    std::int64_t bytes = 0;
};

// Writes the copy of the game in the current directory into `dir` (made,
// with the folders above it, when missing; 0700, since SERVER.KOR's
// secrets go into it). Every file goes in whole: all are written to
// temporaries and synced before the first is renamed over its name, and
// the folder is synced after; a failure before the renames leaves the
// folder's files as they were and no temporary. A journal in `dir` is
// removed first, and files an earlier copy held that this one lacks
// (SERVER.KOR, a display file) after. I/O failures throw FatalIoError.
[[nodiscard]] BackupResult WriteBackup(const std::string& dir);

}  // namespace kv
