#pragma once
// KORVASH.JNL: every change to records in place in KORVASH.DAT and
// CONFIG.KOR goes through it, so that a kill, a write error or a power cut
// leaves all of a change or none of it, while a commit holds the gang
// file's lock for one sync only.
//
// The journal is a header and a log of entries, each one change with its
// number, its writes (file, offset, bytes) and a checksum. A commit, under
// KORVASH.LCK held exclusively: appends its entry and syncs the journal
// (from then on the change survives a power cut), writes in place without
// a sync and marks the entry applied in the header. Once the lock is let
// go the committer syncs the files it wrote and records that its entry is
// durable in place (JournalSync::Finish). The log is cut back only when
// every entry in it is durable in place: when it has grown past a bound,
// and before any change that bypasses it (a compaction, the reset).
//
// Whoever takes the gang lock finds from the header whether the last
// entries were applied: an entry synced by a node that died before writing
// it in place is rolled forward (the writes are absolute, so twice does no
// harm). Start-up rolls forward every whole entry not yet recorded durable
// in place, which covers a power cut, and drops a torn one.
//
// The journal's header and log are guarded by the gang file's lock; the
// durable mark by a lock on one byte of the journal file, so a committer
// can set it with the gang lock let go. A change that also writes
// CONFIG.KOR holds CONFIG.LCK after the gang lock, in the usual order.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

enum class JournalTarget : std::uint8_t { GangFile = 1, ConfigFile = 2 };

struct JournalWrite {
    JournalTarget target;
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
};

// What a commit leaves for after the gang lock: syncing the files it wrote
// in place, then marking its entry durable there. A commit is safe from
// the moment it returns (its entry is synced); Finish only lets the log be
// cut back without syncing those files again, and reports a failed
// write-back to the step that made the change. Failures are fatal.
class JournalSync {
public:
    JournalSync() = default;
    void Finish();
    // Takes on `other`'s work too (a later commit of the same step).
    void Add(JournalSync&& other);

private:
    friend JournalSync CommitWrites(const std::vector<JournalWrite>& writes);
    std::vector<std::pair<JournalTarget, File>> files_;
    bool gangFile_ = false;
    bool configFile_ = false;
    std::uint64_t entry_ = 0;
};

// Commits `writes` whole; the caller holds KORVASH.LCK exclusively, and
// CONFIG.LCK too when a write goes to CONFIG.KOR, and calls Finish on the
// result once it has let them go. Failures are fatal; the journal then
// holds either nothing of the change or the whole of it, which the next
// holder of the lock rolls forward.
JournalSync CommitWrites(const std::vector<JournalWrite>& writes);

// With KORVASH.LCK held exclusively: rolls forward what a node synced into
// the journal but did not live to write in place (taking CONFIG.LCK for a
// write to CONFIG.KOR). Costs one read of the header when there is none.
void SettleJournal(const FileLock& gangLockHeld);

// Start-up, with KORVASH.LCK held exclusively: rolls forward every whole
// entry not recorded durable in place (after a power cut, those whose
// writes may have been lost), syncs what it wrote and records it durable.
void RecoverJournal(const FileLock& gangLockHeld);

// With KORVASH.LCK held exclusively, before a change that bypasses the
// journal: settles it, makes every entry durable in place and empties the
// log, synced, so that no later roll-forward can replay an entry over the
// change.
void EmptyJournal(const FileLock& gangLockHeld);

// Without KORVASH.LCK: when the journal shows a change a node left
// unapplied, takes the lock exclusively and settles it. A node that is in
// the middle of its own commit holds the lock and finishes it itself. In a
// game directory this user can't write, a view reads on without it.
void SettleWaitingJournal();

// The shared lock on the gang file for a step that reads it; a change a
// node left unapplied is settled first (under the exclusive lock). nullopt
// when busy.
std::optional<FileLock> LockGangFileShared();
// The exclusive lock, with the journal settled under it: nullopt when busy.
std::optional<FileLock> LockGangFileExclusive();

// For tests and the recovery: one entry's bytes, and a whole journal's
// entries back in order (up to the first that is not whole).
struct JournalEntry {
    std::uint64_t number = 0;
    std::vector<JournalWrite> writes;
};
std::vector<std::uint8_t> EncodeJournalEntry(std::uint64_t number, const std::vector<JournalWrite>& writes);
std::vector<JournalEntry> DecodeJournalEntries(const std::vector<std::uint8_t>& journal);
// What the header of a journal says: the last entry, the last applied in
// place, the last recorded durable in each file (0 for none).
struct JournalState {
    std::uint64_t last = 0;
    std::uint64_t applied = 0;
    std::uint64_t gangDurable = 0;
    std::uint64_t configDurable = 0;
};
std::optional<JournalState> DecodeJournalState(const std::vector<std::uint8_t>& journal);
// A whole journal file holding `entries` under a header saying `state`.
std::vector<std::uint8_t> EncodeJournalFile(const JournalState& state, const std::vector<JournalEntry>& entries);

}  // namespace kv
