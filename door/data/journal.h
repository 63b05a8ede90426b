#pragma once
// KORVASH.JNL: every change to records in place in KORVASH.DAT and
// CONFIG.KOR goes through it, so that a kill, a write error or a power cut
// leaves all of a change or none of it, while a commit holds the gang
// file's lock for no sync at all.
//
// The journal is a header and a log of entries, each one change with its
// number, its writes (file, offset, bytes) and a checksum. A commit, under
// KORVASH.LCK held exclusively, appends its entry; once the lock is let go
// it syncs the journal (from then on the change survives a power cut). One
// sync covers every entry appended before it began, so nodes that commit
// together share it: the node that made it takes the lock again to write
// in place, in order, every entry it covered, then syncs the files there. Until its writes are in place a change is
// read from the log: whoever opens the gang file lays the entries not yet applied over what the file holds (GangFile
// does), so a reader holding the lock shared sees every commit that came before. A write in place never precedes its
// entry's sync, so after a power cut the files hold whole changes only.
//
// A change that writes CONFIG.KOR, which is read only in place, is synced
// and applied before its lock is let go, with every entry before it. The
// committer then syncs the files it wrote and records that its entry is
// durable in place (JournalSync::Finish). The log is cut back only when
// every entry in it is durable in place: when it has grown past a bound,
// and before any change that bypasses it (a compaction, the reset).
//
// Whoever settles the journal (a sysop's lock, enrolment, a read of the
// configuration that finds a change to it not applied) syncs what a node
// appended but did not live to sync and applies it. Start-up rolls forward
// every whole entry not yet recorded durable in place, which covers a
// power cut, and drops a torn one.
//
// The journal's header and log are guarded by the gang file's lock; the
// durable marks and the last entry known synced by locks on single bytes
// of the journal file, so that a committer can set them with the gang lock
// let go. A change that also writes CONFIG.KOR holds CONFIG.LCK after the
// gang lock, in the usual order. The byte table of the journal, its
// invariants (J1 to J9) and what each step moves head journal.cpp.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "door/base/errors.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

enum class JournalTarget : std::uint8_t { GangFile = 1, ConfigFile = 2 };

struct JournalWrite {
    JournalTarget target;
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
};

// KORVASH.DAT and CONFIG.KOR as a step wrote them in place, each kept open
// from its writes to its sync: a write-back error is reported to the
// descriptors open when it happened, so the sync that could miss it is one
// through a descriptor opened afterwards.
struct JournalDataFiles {
    std::optional<File> gangFile;
    std::optional<File> configFile;
};

// A failure after the change's entry was synced in the journal: the change
// is kept (the next start rolls it forward whole), only its writes in place
// are not known durable. What() says so.
struct ChangeKeptError : FatalIoError {
    explicit ChangeKeptError(const FatalIoError& e);
};

// What a commit leaves for after the gang lock: syncing the journal, unless
// the commit did (or another node's sync covers it), and writing in place
// what the sync covered; then syncing the files written and marking the
// entries durable there. A step reports its change done only after Finish.
// Failures are fatal: FatalIoError while the change may be lost,
// ChangeKeptError once its entry is durable in the journal.
class JournalSync {
public:
    JournalSync() = default;
    void Finish();
    // Takes on `other`'s work too (a later commit of the same step).
    void Add(JournalSync&& other);

private:
    friend JournalSync CommitWrites(const std::vector<JournalWrite>& writes, File* journal);
    bool gangFile_ = false;
    bool configFile_ = false;
    bool pending_ = false;  // the entry is still to be synced and applied
    std::uint64_t entry_ = 0;
    // The journal as the entry was written to it, for the entry's sync.
    std::optional<File> journal_;
    // The files as this step wrote them in place, for their sync.
    JournalDataFiles inPlace_;
};

// Commits `writes` whole; the caller holds KORVASH.LCK exclusively, and
// CONFIG.LCK too when a write goes to CONFIG.KOR, and calls Finish on the
// result once it has let them go. Failures are fatal; the journal then
// holds either nothing of the change or the whole of it, which a later
// sync makes durable and a later holder of the lock writes in place.
// `journal` is KORVASH.JNL open for writing when the step has it open
// already (nullptr: opened, or made, here).
JournalSync CommitWrites(const std::vector<JournalWrite>& writes, File* journal = nullptr);

// With KORVASH.LCK held exclusively: syncs and writes in place every entry
// not yet applied (taking CONFIG.LCK for a write to CONFIG.KOR). Costs one
// read of the header when there is none.
void SettleJournal(const FileLock& gangLockHeld);
// The same, only when an entry not yet applied writes CONFIG.KOR: before a
// change reads the configuration in place.
void SettleConfigChanges(const FileLock& gangLockHeld);

// Start-up, with KORVASH.LCK held exclusively: rolls forward every whole
// entry not recorded durable in place (after a power cut, those whose
// writes may have been lost), syncs what it wrote and records it durable.
void RecoverJournal(const FileLock& gangLockHeld);

// With KORVASH.LCK held exclusively, before a change that bypasses the
// journal: settles it, makes every entry durable in place and empties the
// log, synced, so that no later roll-forward can replay an entry over the
// change; and counts one number applied that no entry has, so that a read
// without the lock begun before the change reads again.
void EmptyJournal(const FileLock& gangLockHeld);

// Without KORVASH.LCK: when the journal shows a change to CONFIG.KOR not
// applied, takes the lock exclusively and settles it. A node that is in
// the middle of its own commit holds the lock and finishes it itself. In a
// game directory this user can't write, a view reads on without it.
void SettleWaitingJournal();

// The gang file's writes of the entries not yet applied, in order, for a
// reader of KORVASH.DAT to lay over what the file holds; `lockHeld` when
// the caller holds the gang lock (a view in a directory it can't lock
// reads as it can, each entry checked whole). `journal` is KORVASH.JNL open.
std::vector<JournalWrite> UnappliedGangWrites(const File& journal, bool lockHeld);

// A read of KORVASH.DAT without the gang lock: the entries the header
// counted not yet applied, read whole from `journal` (nullopt when they
// could not be, or the journal is not this version's) ...
struct UnlockedView {
    std::uint64_t last = 0;
    std::vector<JournalWrite> gangWrites;
};
std::optional<UnlockedView> BeginUnlockedRead(const File& journal);
// ... and, once the file is read, whether what was read holds: no write in
// place of an entry past those began meanwhile (else read again, or under
// the lock). Laid over the file, the entries then give the gangs as
// they stood when the view began.
bool UnlockedReadHeld(const File& journal, const UnlockedView& view);
// Where a sync of KORVASH.DAT outside the journal failed (an enrolment's
// append): no mark may cover an entry not yet durable there until start-up
// has written and synced them again.
void FenceAfterFailedSync(JournalTarget target);

// The shared lock on the gang file for a step that reads it. nullopt when
// busy.
std::optional<FileLock> LockGangFileShared();
// The exclusive lock for a step that changes gangs through the journal:
// nullopt when busy.
std::optional<FileLock> LockGangFileForChange();
// The exclusive lock, with the journal settled under it, for a step that
// reads or writes the files in place: nullopt when busy.
std::optional<FileLock> LockGangFileExclusive();

// For tests and the recovery: one entry's bytes (its checksum keyed by the
// log's generation), and a whole journal's entries of its header's
// generation back in order (up to the first that is not whole).
struct JournalEntry {
    std::uint64_t number = 0;
    std::vector<JournalWrite> writes;
};
std::vector<std::uint8_t> EncodeJournalEntry(std::uint64_t number, const std::vector<JournalWrite>& writes,
                                             std::uint64_t generation = 0);
std::vector<JournalEntry> DecodeJournalEntries(const std::vector<std::uint8_t>& journal);
// What the header of a journal says: the last entry, the last applied in
// place, the last recorded durable in each file, the last known synced in
// the journal (0 for none); the last entry whose writes in place may have
// begun (0: as applied); the log's generation; and for each file the first
// entry a failed sync there may have lost (0: none).
struct JournalState {
    std::uint64_t last = 0;
    std::uint64_t applied = 0;
    std::uint64_t gangDurable = 0;
    std::uint64_t configDurable = 0;
    std::uint64_t synced = 0;
    std::uint64_t applying = 0;
    std::uint64_t generation = 0;
    std::uint64_t gangFence = 0;
    std::uint64_t configFence = 0;
    std::uint64_t journalFence = 0;
};
std::optional<JournalState> DecodeJournalState(const std::vector<std::uint8_t>& journal);
// A whole journal file holding `entries` under a header saying `state`
// (the entries of its generation).
std::vector<std::uint8_t> EncodeJournalFile(const JournalState& state, const std::vector<JournalEntry>& entries);

}  // namespace kv
