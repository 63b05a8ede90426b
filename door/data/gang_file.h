#pragma once
// KORVASH.DAT: gangs in slots 1..N of 423-byte records; slot 0 holds no
// gang. Everything that scans, reads or writes gangs goes through here.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "door/data/game_locks.h"
#include "door/data/journal.h"
#include "door/data/record_file.h"
#include "door/formats/config_record.h"
#include "door/formats/game_files.h"
#include "door/formats/gang_record.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

// The gangs as a GangFile saw them, taken as bytes in one read and decoded
// later, once any lock the read needed is let go.
class GangSnapshot {
public:
    std::int32_t Count() const { return count_; }
    // Visits slots 1..Count() in order, as GangFile::Scan.
    void Scan(const std::function<void(std::int32_t slot, const GangRecord&)>& visit) const;

private:
    friend class GangFile;
    std::int32_t count_ = 0;
    std::vector<std::uint8_t> bytes_;  // slots 1..count_
    std::map<std::int32_t, GangRecord> laid_;
};

class GangFile {
public:
    // Opens KORVASH.DAT read/write, creating it empty when it is missing.
    // Any failure is fatal.
    static GangFile OpenOrCreate();
    // Opens an existing KORVASH.DAT; nullopt when it can't be opened.
    [[nodiscard]] static std::optional<GangFile> TryOpenExisting();
    // The same, for reading only (a view that writes nothing); Write fails.
    [[nodiscard]] static std::optional<GangFile> TryOpenForReading();
    // For a read without the gang lock (door/data/journal.h,
    // BeginUnlockedRead): the file for reading with `laid` over it.
    [[nodiscard]] static std::optional<GangFile> TryOpenUnlocked(const std::vector<JournalWrite>& laid);

    // Gangs in the file: whole records after slot 0 (a torn last record,
    // which an older version could leave, is no gang).
    std::int32_t Count() const;
    // Reads slot (1..), false when the slot is not whole in the file. A
    // write still waiting for Commit is read back as written, and so is a
    // change committed but not yet in place (read from the journal when the
    // file is opened).
    [[nodiscard]] bool Read(std::int32_t slot, GangRecord& out) const;
    // A new gang in the first free slot is appended at once and synced (a
    // failed append leaves the file at its last whole record); a record in
    // place waits for Commit, so that all the records of one change reach
    // the file together.
    void Write(std::int32_t slot, const GangRecord& g);
    // Visits slots 1..Count() in order, reading many records per system
    // call; stops early when `visit` returns false. Returns the slot it
    // stopped at, or 0 when it visited every gang.
    std::int32_t Scan(const std::function<bool(std::int32_t slot, const GangRecord&)>& visit) const;
    // Every gang as Scan would visit it, in one read.
    GangSnapshot Snapshot() const;
    // Writes the waiting records, and `alongside` (another file's part of
    // the same change), through the journal; the caller holds the gang
    // file's lock exclusively (and CONFIG.LCK for a write to CONFIG.KOR).
    void Commit(std::vector<JournalWrite> alongside = {});
    // Commits what is waiting, then closes. A GangFile dropped without
    // Close (a step that ended in an error) writes nothing of its change.
    // What the commits leave for after the lock is returned: a step that
    // changed records calls Finish on it once the lock is let go.
    JournalSync Close();

private:
    GangFile(File f, bool lockHeld);
    GangFile(File f, const std::vector<JournalWrite>& laid);
    void LayOver(const std::vector<JournalWrite>& writes);
    // The record this file holds over the file's own for a slot: a write
    // waiting for Commit, or a change committed but not yet in place.
    const GangRecord* Laid(std::int32_t slot) const;
    RecordFile<GangCodec> records_;
    std::vector<std::pair<std::int32_t, GangRecord>> waiting_;
    // Records committed but not yet in place, by slot.
    std::map<std::int32_t, GangRecord> journaled_;
    // KORVASH.JNL as the records were read from it; open for writing when
    // the file could be.
    std::optional<File> journal_;
    bool journalWritable_ = false;
    JournalSync sync_;
};

// Runs `read` on KORVASH.DAT opened without the gang lock, with the
// journal's entries not yet in place laid over it, and returns what it
// returned when no write in place crossed it (door/data/journal.h,
// BeginUnlockedRead); nullopt when the reads kept crossing writes or a file
// is not there, for the read under the lock.
template <typename Read>
auto ReadWithoutLock(Read read) -> std::optional<decltype(read(std::declval<const GangFile&>()))> {
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto journal = File::TryOpen(kJournalFileName, File::Mode::ReadOnly);
        if (!journal) return std::nullopt;
        const auto view = BeginUnlockedRead(*journal);
        if (!view) continue;
        auto f = GangFile::TryOpenUnlocked(view->gangWrites);
        if (!f) return std::nullopt;
        auto result = read(std::as_const(*f));
        f->Close();
        if (UnlockedReadHeld(*journal, *view)) return result;
    }
    return std::nullopt;
}

// How a save puts this run's changes over what the file holds now.
enum class MergeRule {
    // Counts: stored + (ours - base), so changes other nodes made meanwhile
    // add up with ours. Names and the fields only a gang's own caller
    // changes (turns, last day, protection, lottery ticket, the spare
    // fields): ours where this run changed them, else as stored.
    AddChanges,
    // Every field this run changed takes our value; the rest stays as
    // stored (the player editor sets values).
    TakeChanges,
};
GangRecord MergeGang(const GangRecord& stored, const GangRecord& base, const GangRecord& ours, MergeRule rule);

// The slot that now holds the gang `base` is a copy of: its own slot when
// the gang and leader names there still match, else the first slot whose
// names match; 0 when the gang is no longer in the file.
std::int32_t FindGangSlot(const GangFile& f, const GangRecord& base);

// The records a save works on: the copy this run changed and the record
// as this run last read or wrote it (empty when never read); a save makes
// both what was written.
struct GangCopy {
    GangRecord& ours;
    std::optional<GangRecord>& base;
};

// Gangs in KORVASH.DAT, which must exist, as an int16.
std::int16_t CountStoredGangs();
// Reads a slot into rival.ours and rival.base: Busy (the lock is held on
// another node), Gone (the slot is past the end now) or Ok.
[[nodiscard]] FileOutcome ReadRivalGang(std::int32_t slot, GangCopy rival);
// Writes rival's changes over the gang as it is stored now, wherever it now
// is: Busy, Gone (nothing written) or Ok. When the rival is the caller's own
// gang, what was done to it goes into `ownBase` as well, so the caller's
// next save overwrites it and only the caller's own changes remain.
[[nodiscard]] FileOutcome WriteRivalGang(GangCopy rival, std::optional<GangRecord>& ownBase, MergeRule rule);
// An attack's two records in one commit: the rival's changes as
// WriteRivalGang, then the caller's own gang's as SaveOwnGang. Busy, Gone
// (the rival is gone: nothing written) or Ok; an own gang that is no longer
// in the file is OwnGone (nothing written).
enum class AttackWriteOutcome { Ok, Busy, Gone, OwnGone };
[[nodiscard]] AttackWriteOutcome WriteRivalAndOwnGang(GangCopy rival, GangCopy own);
// Both records of a transfer under one lock, so an amount that left the
// giver always reaches the receiver. Nothing is written unless Ok.
enum class TransferOutcome {
    Ok,
    Busy,
    Missing,       // no gang file
    GiverGone,     // the giver is no longer in the file
    ReceiverGone,  // nor the receiver
    GiverShort,    // the giver's stored record no longer holds what the receiver gains
    ReceiverFull,  // the receiver's food would pass 2147483647
};
[[nodiscard]] TransferOutcome WriteTransfer(GangCopy giver, GangCopy receiver);

// Writes the caller's own gang's changes over its stored record
// (AddChanges), found wherever it now is, scored from the merged holdings
// when `rescore`: Busy (nothing written), Missing (no gang file), Gone (the
// gang is no longer in it) or Ok.
[[nodiscard]] FileOutcome SaveOwnGang(GangCopy own, bool rescore);
// As SaveOwnGang after a sale of food, checked against the food stored now:
// Short when that no longer covers the sale (nothing written). The food
// stock's change (StoreConfigFood) is written in the same commit; a
// configuration file that is missing or busy leaves it for the next
// SaveConfig, which reports it.
enum class FoodSaleOutcome { Ok, Busy, Missing, Gone, Short };
[[nodiscard]] FoodSaleOutcome SaveOwnFoodSale(GangCopy own, ConfigRecord& config,
                                              std::optional<ConfigRecord>& configBase);
// SaveOwnGang with the food stock's change since `configBase`
// (StoreConfigFood) in the same commit, so that food bought reaches the gang
// and leaves the vendor together (a run that never loaded the configuration
// has no change to carry). The outcome is SaveOwnGang's (nothing is written
// unless Ok); a configuration file that is busy or missing leaves the
// stock's change for the next SaveConfig, which reports it.
[[nodiscard]] FileOutcome SaveOwnGangAndConfigFood(GangCopy own, bool rescore, ConfigRecord& config,
                                                   std::optional<ConfigRecord>& configBase);

// Removes every record whose gangNumber is n, renumbers the later ones,
// keeps slot 0; through KOR2.DAT, renamed over KORVASH.DAT. Holds the gang
// file's lock throughout; a lock it can't get is fatal.
void CompactGangFile(std::int16_t n);
// The same, for a caller that already holds kGangLockName exclusively.
void CompactGangFile(std::int16_t n, const FileLock& held);
// Disbanding: removes the caller's own gang from wherever it now is: Busy,
// Gone (already no longer in the file) or Ok.
[[nodiscard]] FileOutcome RemoveOwnGang(GangCopy own);

// Run at start: rolls forward or drops what a node left in the journal, and
// removes what an interrupted rewrite left behind (KOR2.DAT,
// MAIL.TMP, the bulletin's temporary files), each under its file's lock; a
// file whose lock another node holds is mid-rewrite there and is left alone.
void RemoveLeftoverFiles();

// Whether a gang in the file, read in slot order, is one `matches` picks;
// the caller holds the gang file's lock. Nothing when there is no gang file.
[[nodiscard]] std::optional<bool> AnyStoredGang(const std::function<bool(const GangRecord&)>& matches);
// The game reset's gang file: there, and empty. The caller holds its lock.
void EmptyGangFile();

}  // namespace kv
