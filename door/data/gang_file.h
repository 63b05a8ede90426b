#pragma once
// KORVASH.DAT: gangs in slots 1..N of 423-byte records; slot 0 holds no
// gang. Everything that scans, reads or writes gangs goes through here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "door/base/game_files.h"
#include "door/data/gang_record.h"
#include "door/data/record_file.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

struct Session;

class GangFile {
public:
    // Opens KORVASH.DAT read/write, creating it empty when it is missing.
    // Any failure is fatal.
    static GangFile OpenOrCreate();
    // Opens an existing KORVASH.DAT; nullopt when it can't be opened.
    static std::optional<GangFile> TryOpenExisting();
    // The same, for reading only (a view that writes nothing); Write fails.
    static std::optional<GangFile> TryOpenForReading();

    // Gangs in the file: whole records after slot 0 (a partial last record
    // does not count as a gang, but reading it is fatal).
    std::int32_t Count() const;
    // Reads slot (1..), false when the slot is at or past the end of file.
    bool Read(std::int32_t slot, GangRecord& out) const;
    void Write(std::int32_t slot, const GangRecord& g);
    // Visits slots 1..Count() in order, reading many records per system
    // call; stops early when `visit` returns false. Returns the slot it
    // stopped at, or 0 when it visited every gang.
    std::int32_t Scan(const std::function<bool(std::int32_t slot, const GangRecord&)>& visit) const;
    void Close() { records_.Close(); }

private:
    explicit GangFile(File f) : records_(std::move(f)) {}
    RecordFile<GangCodec> records_;
};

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

// For the game steps that act on other gangs.
std::int16_t CountGangs(Session& s);
// Reads a slot into rivalGang (and rivalGangBase). False, with the caller
// told, when the gang file is busy on another node.
bool ReadRival(Session& s, std::int32_t slot);
// Writes rivalGang's changes over the gang as it is stored now, wherever it
// now is; rivalGang becomes what was written. False, with the caller told,
// when the file is busy or the gang is gone; nothing is written then.
bool WriteRival(Session& s, MergeRule rule = MergeRule::AddChanges);
// Both records of a transfer under one lock, so an amount that left the
// giver always reaches the receiver. False as for WriteRival, and when the
// giver's stored record no longer holds what the receiver gains or the
// receiver's food would pass 2147483647 (the caller told, nothing written).
bool WriteRivalAndGang(Session& s);

// Writes currentGang's changes over its stored record (AddChanges), found
// wherever it now is; currentGang becomes what was written. A missing file
// gets the two-line message and exit code 1; a gang that is no longer in
// the file is told so and exit code 1. A busy file: the caller is told, the
// changes stay in memory for the next save.
void SaveGang(Session& s);
// As SaveGang, with the score computed from the merged holdings.
void RecomputeScore(Session& s);
// Writes currentGang at once after a sale of food, checked against the
// food stored now: false, with the caller told and nothing written, when
// that no longer covers the sale or the file is busy. A gang never read from
// the file has nothing stored to check; it is saved with the turn.
bool SaveFoodSale(Session& s);

// Removes every record whose gangNumber is n, renumbers the later ones,
// keeps slot 0; through KOR2.DAT, renamed over KORVASH.DAT. Holds the gang
// file's lock throughout; a lock it can't get is fatal.
void CompactGangFile(std::int16_t n);
// The same, for a caller that already holds kGangLockName exclusively.
void CompactGangFile(std::int16_t n, const FileLock& held);
// Disbanding: removes the caller's own gang from wherever it now is. False
// (the caller told) when the gang file is busy; a gang already gone is
// told so and exit code 1.
bool RemoveCurrentGang(Session& s);

// Run at start: removes what an interrupted rewrite left behind (KOR2.DAT,
// MAIL.TMP, the bulletin's temporary files), each under its file's lock; a
// file whose lock another node holds is mid-rewrite there and is left alone.
void RemoveLeftoverFiles();

}  // namespace kv
