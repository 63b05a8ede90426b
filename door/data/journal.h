#pragma once
// KORVASH.JNL: every change to records in place in KORVASH.DAT and
// CONFIG.KOR goes through it, so that a kill, a write error or a power cut
// leaves all of a change or none of it. A commit writes the new bytes with
// their file, offset and a checksum to the journal and syncs it, writes
// them in place and syncs those files, then empties the journal and syncs
// it. A whole journal found later is rolled forward (the writes are
// absolute, so doing them twice does no harm); a torn one never reached
// the files and is dropped.
//
// The journal is guarded by the gang file's lock, KORVASH.LCK: whoever
// writes, rolls forward or drops it holds that lock exclusively, and a
// change that also writes CONFIG.KOR holds CONFIG.LCK after it, in the
// usual order.
#include <cstdint>
#include <optional>
#include <vector>

#include "door/platform/locks.h"

namespace kv {

enum class JournalTarget : std::uint8_t { GangFile = 1, ConfigFile = 2 };

struct JournalWrite {
    JournalTarget target;
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
};

// Commits `writes` whole; the caller holds KORVASH.LCK exclusively, and
// CONFIG.LCK too when a write goes to CONFIG.KOR. Failures are fatal; the
// journal then holds either nothing or the whole change, which the next
// holder of the lock rolls forward.
void CommitWrites(const std::vector<JournalWrite>& writes);

// With KORVASH.LCK held exclusively: rolls a whole journal forward (taking
// CONFIG.LCK for a write to CONFIG.KOR) and drops a torn one. Costs one
// stat when there is nothing to do.
void SettleJournal(const FileLock& gangLockHeld);

// Without KORVASH.LCK: when a journal is waiting (a change that a node
// left unfinished), takes the lock exclusively and settles it. A node that
// is in the middle of its own commit holds the lock and empties the journal
// itself. In a game directory this user can't write, a view reads on
// without it.
void SettleWaitingJournal();

// The shared lock on the gang file for a step that reads it, taken after
// any waiting journal has been settled: nullopt when busy.
std::optional<FileLock> LockGangFileShared();
// The exclusive lock, with any journal settled under it: nullopt when busy.
std::optional<FileLock> LockGangFileExclusive();

// The journal's bytes for `writes` and back, for tests and the recovery.
std::vector<std::uint8_t> EncodeJournal(const std::vector<JournalWrite>& writes);
// nullopt when the bytes are not one whole journal.
std::optional<std::vector<JournalWrite>> DecodeJournal(const std::vector<std::uint8_t>& bytes);

}  // namespace kv
