// Removing a gang: the records are copied byte for byte (slot 0 and the
// bytes after each name included) into KOR2.DAT, which then replaces
// KORVASH.DAT whole (beside the file a link names, with its permissions),
// so a crash leaves either the old file or the new one. A torn last record
// that an older version left is no gang and is not copied.
// The gang file's lock is held throughout: no node writes a record into
// the old file while its copy is made, and no two nodes share KOR2.DAT.
#include <cerrno>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/base/numbers.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/data/journal.h"
#include "door/data/record_file.h"
#include "door/formats/codec.h"

namespace kv {
namespace {

constexpr std::size_t kGangNumberOffset = 71;

}  // namespace

void CompactGangFile(std::int16_t n, const FileLock& held) {
    // Entries in the journal are for the file as it is now: they must be in
    // it for good, and the log empty, before the gang's records move.
    EmptyJournal(held);
    using RawGangs = RecordFile<RawRecordCodec<kGangRecordSize>>;
    RawGangs source(File::Open(kGangFileName, File::Mode::ReadOnly));
    std::vector<GangBytes> records = source.ReadAll(0);
    source.Close();
    std::vector<GangBytes> kept;
    kept.reserve(records.size());
    bool found = false;
    for (std::size_t slot = 0; slot < records.size(); ++slot) {
        GangBytes& record = records[slot];
        if (slot > 0) {
            const std::int16_t number = codec::GetI16(record, kGangNumberOffset);
            if (number == n) {
                found = true;
                continue;
            }
            if (found) codec::PutI16(record, kGangNumberOffset, Sub16(number, 1));
        }
        kept.push_back(record);
    }
    ReplaceFile(kGangFileName, RawGangs::Bytes(kept), kCompactFileName);
}

void CompactGangFile(std::int16_t n) {
    const auto lock = LockGangFileExclusive();
    if (!lock) throw FatalIoError{EAGAIN, "lock " + std::string(kGangLockName)};
    CompactGangFile(n, *lock);
}

FileOutcome RemoveOwnGang(GangCopy own) {
    const auto lock = LockGangFileExclusive();
    if (!lock) return FileOutcome::Busy;
    std::int32_t slot = own.ours.gangNumber;
    if (own.base) {
        auto f = GangFile::TryOpenExisting();
        slot = f ? FindGangSlot(*f, *own.base) : 0;
        if (f) f->Close();
        if (slot == 0) return FileOutcome::Gone;
    }
    CompactGangFile(Wrap16(slot), *lock);
    return FileOutcome::Ok;
}

}  // namespace kv
