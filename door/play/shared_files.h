#pragma once
// The caller's side of the shared game files: each step of door/data run on
// the session's records, with the words the caller (or the sysop) sees when
// a file is busy, missing or no longer holds a gang.
#include <cstdint>
#include <optional>
#include <string_view>

#include "door/data/config_file.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/data/score_bulletin.h"
#include "door/platform/locks.h"

namespace kv {

struct Session;

inline constexpr std::string_view kLockBusyMessage = "Game files busy on another node - nothing was changed.";
// Between the tries of a save that waits for its file (SaveGang,
// RescoreAndSave, SaveConfig).
inline constexpr std::string_view kSaveWaitMessage =
    "Game files busy on another node - still trying to save your gang...";

// kLockBusyMessage on a line of its own: a step found a file busy.
void TellBusy(Session& s);
// Waits the lock bound; when the lock can't be had, tells the caller
// (kLockBusyMessage) and returns nullopt: the step ends without writing.
[[nodiscard]] std::optional<FileLock> LockForCaller(Session& s, std::string_view lockName, LockMode mode);
// As LockForCaller, for a step the call can't go on without: when the lock
// can't be had, the caller is told, presses Enter, and the call ends
// (EndOfRun{1}).
[[nodiscard]] FileLock LockOrEndCall(Session& s, std::string_view lockName, LockMode mode);
// The shared lock of a view that only reads, as LockForCaller; in a game
// directory where the lock file can be neither opened nor made, the view
// goes on without it.
[[nodiscard]] std::optional<FileLock> LockForViewing(Session& s, std::string_view lockName);

// For the game steps that act on other gangs.
std::int16_t CountGangs(Session& s);
// Reads a slot into rivalGang (and rivalGangBase). False, with the caller
// told, when the gang file is busy on another node or the gang has gone.
[[nodiscard]] bool ReadRival(Session& s, std::int32_t slot);
// Writes rivalGang's changes over the gang as it is stored now, wherever it
// now is; rivalGang becomes what was written. False, with the caller told,
// when the file is busy or the gang is gone; nothing is written then.
[[nodiscard]] bool WriteRival(Session& s, MergeRule rule = MergeRule::AddChanges);
// An attack's two records in one commit: rivalGang's changes as
// WriteRival, then currentGang's as SaveGang. False, with the caller told
// and nothing written, when the file is busy or the rival gone; the
// caller's own gang gone from the file is told and exit code 1.
[[nodiscard]] bool WriteAttack(Session& s);
// Both records of a transfer under one lock. False as for WriteRival, and
// when the giver's stored record no longer holds what the receiver gains or
// the receiver's food would pass 2147483647 (the caller told, nothing
// written).
[[nodiscard]] bool WriteRivalAndGang(Session& s);

// Writes currentGang's changes over its stored record (AddChanges), found
// wherever it now is, together with the food stock's change not yet written
// (the food the gang bought leaves the vendor in the same commit);
// currentGang becomes what was written. A missing file
// gets the two-line message and exit code 1; a gang that is no longer in
// the file is told so and exit code 1. A busy file: the caller is told
// (kSaveWaitMessage) and the save is tried again until it is stored; a line
// that drops meanwhile throws NotSavedExit.
void SaveGang(Session& s);
// As SaveGang, with the score computed from the merged holdings.
void RescoreAndSave(Session& s);
// Writes currentGang at once after a sale of food, checked against the
// food stored now: false, with the caller told and nothing written, when
// that no longer covers the sale or the file is busy. A gang never read from
// the file has nothing stored to check; it is saved with the turn.
[[nodiscard]] bool SaveFoodSale(Session& s);
// Disbanding: removes the caller's own gang from wherever it now is. False
// (the caller told) when the gang file is busy; a gang already gone is
// told so and exit code 1.
[[nodiscard]] bool RemoveCurrentGang(Session& s);

// Reads record 1 into s.config (and s.configBase). Missing file: the local
// message and EndOfRun{1}; a short file is fatal.
void LoadConfig(Session& s);
// Writes this run's change to the food stock (StoreConfigFood); a missing
// or short file gets the four-line message, the pause and EndOfRun{1}. A
// busy file is waited for as SaveGang waits.
void SaveConfig(Session& s);
// The configuration editor's write (StoreConfigEdits). False (the sysop
// told) when the file is busy on another node.
[[nodiscard]] bool SaveConfigEdits(Session& s);

// Shows the progress text and rewrites the score files (RewriteScoreFiles);
// a copy that could not be made is one line on the sysop's screen.
void WriteScoreFiles(Session& s);

}  // namespace kv
