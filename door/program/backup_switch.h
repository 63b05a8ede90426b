#pragma once
// korvash --backup DIR: a copy of the game in the current directory, taken
// while callers play (door/data/backup.h), and its one line on the console.

namespace kv {

// Exit codes of --backup besides 0 (sysexits.h's numbers, which no errno
// the door reports collides with).
inline constexpr int kBackupUsage = 64;          // no folder named, or more than one
inline constexpr int kBackupNotAGame = 66;       // no KORVASH.DAT and CONFIG.KOR here
inline constexpr int kBackupInternal = 70;       // a fault in the door itself
inline constexpr int kBackupFolderRefused = 73;  // the game directory itself, no folder, a link in the way
inline constexpr int kBackupIoError = 74;        // a read or write failed; the line gives the errno's reason
inline constexpr int kBackupBusy = 75;           // a game file's lock stayed busy past KORVASH_LOCK_WAIT_MS

// Runs `korvash --backup ...` (argv as main has it, argv[1] the switch):
// the summary line on standard output and 0, or one line on standard
// error and one of the codes above.
int RunBackupSwitch(int argc, char** argv);

}  // namespace kv
