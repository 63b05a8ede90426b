#pragma once
// The lock file of each shared game file, and taking a lock on a caller's
// behalf. Whoever changes a file holds its lock exclusively; whoever reads a
// whole file holds it shared. Lock order when several are held: gang file,
// configuration, mail, bulletin.
#include <optional>
#include <string_view>

#include "door/base/game_files.h"
#include "door/platform/locks.h"

namespace kv {

struct Session;

inline constexpr std::string_view kLockBusyMessage = "Game files busy on another node - nothing was changed.";

// Waits the lock bound; when the lock can't be had, tells the caller
// (kLockBusyMessage) and returns nullopt: the step ends without writing.
std::optional<FileLock> LockForCaller(Session& s, std::string_view lockName, LockMode mode);
// The shared lock of a view that only reads, as LockForCaller; in a game
// directory where the lock file can be neither opened nor made, the view
// goes on without it.
std::optional<FileLock> LockForViewing(Session& s, std::string_view lockName);

}  // namespace kv
