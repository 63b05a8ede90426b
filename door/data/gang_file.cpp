#include "door/data/gang_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/base/numbers.h"
#include "door/data/config_file.h"
#include "door/data/game_locks.h"
#include "door/data/journal.h"

namespace kv {

namespace {

GangFile OpenExistingOrFail() {
    errno = 0;
    auto f = GangFile::TryOpenExisting();
    if (!f) throw FatalIoError{errno != 0 ? errno : ENOENT, "open " + std::string(kGangFileName)};
    return std::move(*f);
}

}  // namespace

GangFile::GangFile(File f, bool lockHeld) : records_(std::move(f)) {
    if (lockHeld) {
        journal_ = File::TryOpen(kJournalFileName, File::Mode::ReadWrite);
        journalWritable_ = journal_.has_value();
    }
    if (!journal_) journal_ = File::TryOpen(kJournalFileName, File::Mode::ReadOnly);
    if (journal_) LayOver(UnappliedGangWrites(*journal_, lockHeld));
}

GangFile::GangFile(File f, const std::vector<JournalWrite>& laid) : records_(std::move(f)) { LayOver(laid); }

void GangFile::LayOver(const std::vector<JournalWrite>& writes) {
    // Each record a change not yet in place touches, as the file holds it
    // with the change's writes laid over it in order.
    constexpr auto kSize = static_cast<std::int64_t>(kGangRecordSize);
    std::map<std::int32_t, GangBytes> touched;
    const std::int64_t count = records_.Count();
    for (const JournalWrite& w : writes) {
        for (std::size_t done = 0; done < w.bytes.size();) {
            const std::int64_t at = w.offset + static_cast<std::int64_t>(done);
            const std::int64_t slot = at / kSize;
            const auto within = static_cast<std::size_t>(at % kSize);
            const std::size_t n = std::min(w.bytes.size() - done, kGangRecordSize - within);
            done += n;
            // Slot 0 holds no gang, and no change writes past the last one.
            if (slot < 1 || slot >= count) continue;
            auto it = touched.find(static_cast<std::int32_t>(slot));
            if (it == touched.end()) {
                it = touched.emplace(static_cast<std::int32_t>(slot), GangBytes{}).first;
                // As the journal's log: short only under a reader without
                // the lock, which looks again when the header has moved.
                static_cast<void>(records_.file().ReadAt(slot * kSize, it->second));
            }
            std::copy_n(w.bytes.begin() + static_cast<std::ptrdiff_t>(done - n), n,
                        it->second.begin() + static_cast<std::ptrdiff_t>(within));
        }
    }
    for (const auto& [slot, bytes] : touched) journaled_.emplace(slot, DecodeGang(bytes));
}

std::optional<GangFile> GangFile::TryOpenUnlocked(const std::vector<JournalWrite>& laid) {
    auto f = File::TryOpen(kGangFileName, File::Mode::ReadOnly);
    if (!f) return std::nullopt;
    return GangFile(std::move(*f), laid);
}

GangFile GangFile::OpenOrCreate() { return GangFile(File::Open(kGangFileName, File::Mode::CreateReadWrite), true); }

std::optional<GangFile> GangFile::TryOpenExisting() {
    auto f = File::TryOpen(kGangFileName, File::Mode::ReadWrite);
    if (!f) return std::nullopt;
    return GangFile(std::move(*f), true);
}

std::optional<GangFile> GangFile::TryOpenForReading() {
    auto f = File::TryOpen(kGangFileName, File::Mode::ReadOnly);
    if (!f) return std::nullopt;
    return GangFile(std::move(*f), false);
}

std::int32_t GangFile::Count() const {
    const std::int64_t records = records_.Count();
    if (records <= 1) return 0;
    return Wrap32(records - 1);
}

const GangRecord* GangFile::Laid(std::int32_t slot) const {
    for (auto it = waiting_.rbegin(); it != waiting_.rend(); ++it)
        if (it->first == slot) return &it->second;
    if (journaled_.empty()) return nullptr;
    const auto it = journaled_.find(slot);
    return it == journaled_.end() ? nullptr : &it->second;
}

bool GangFile::Read(std::int32_t slot, GangRecord& out) const {
    if (slot < 1) return false;
    if (const GangRecord* w = Laid(slot)) {
        out = *w;
        return true;
    }
    return records_.Read(slot, out);
}

std::int32_t GangFile::Scan(const std::function<bool(std::int32_t, const GangRecord&)>& visit) const {
    const std::int64_t stopped = records_.Scan(1, [&](std::int64_t at, const GangRecord& g) {
        const auto slot = static_cast<std::int32_t>(at);
        const GangRecord* w = Laid(slot);
        return visit(slot, w ? *w : g);
    });
    return stopped < 0 ? 0 : static_cast<std::int32_t>(stopped);
}

GangSnapshot GangFile::Snapshot() const {
    GangSnapshot snap;
    snap.count_ = Count();
    constexpr auto kSize = static_cast<std::int64_t>(kGangRecordSize);
    snap.bytes_.resize(static_cast<std::size_t>(std::int64_t{snap.count_} * kSize));
    if (!snap.bytes_.empty() && !records_.file().ReadAt(kSize, snap.bytes_)) snap.count_ = 0;
    snap.laid_ = journaled_;
    for (const auto& [slot, g] : waiting_) snap.laid_.insert_or_assign(slot, g);
    return snap;
}

void GangSnapshot::Scan(const std::function<void(std::int32_t, const GangRecord&)>& visit) const {
    for (std::int32_t slot = 1; slot <= count_; ++slot) {
        if (const auto it = laid_.find(slot); it != laid_.end()) {
            visit(slot, it->second);
            continue;
        }
        const std::uint8_t* p = bytes_.data() + static_cast<std::size_t>(slot - 1) * kGangRecordSize;
        visit(slot, DecodeGang(std::span<const std::uint8_t, kGangRecordSize>(p, kGangRecordSize)));
    }
}

void GangFile::Write(std::int32_t slot, const GangRecord& g) {
    // Slot 0 is not a gang, and a slot beyond the first free one would
    // leave a hole of records that hold no gang.
    const std::int32_t count = Count();
    if (slot < 1 || slot > count + 1)
        throw FatalIoError{EINVAL, "write " + std::string(kGangFileName) + " slot " + std::to_string(slot)};
    if (slot == count + 1) {
        records_.WriteAtEnd(slot, g);
        try {
            records_.SyncData();
        } catch (const FatalIoError&) {
            // The error may be another node's write in place: no mark may
            // cover it now.
            FenceAfterFailedSync(JournalTarget::GangFile);
            throw;
        }
        // The first gang in a file made at start-up: the file's name must
        // last as well.
        if (count == 0) SyncDirectoryOf(records_.file().name());
        return;
    }
    waiting_.emplace_back(slot, g);
}

void GangFile::Commit(std::vector<JournalWrite> alongside) {
    std::vector<JournalWrite> writes;
    for (const auto& [slot, g] : waiting_) {
        const GangBytes bytes = EncodeGang(g);
        writes.push_back({JournalTarget::GangFile,
                          std::int64_t{slot} * static_cast<std::int64_t>(kGangRecordSize),
                          {bytes.begin(), bytes.end()}});
    }
    for (JournalWrite& w : alongside) writes.push_back(std::move(w));
    sync_.Add(CommitWrites(writes, journalWritable_ ? &*journal_ : nullptr));
    for (auto& [slot, g] : waiting_) journaled_.insert_or_assign(slot, std::move(g));
    waiting_.clear();
}

JournalSync GangFile::Close() {
    if (!waiting_.empty()) Commit();
    if (journal_) journal_->Close();
    records_.Close();
    return std::move(sync_);
}

namespace {

using Wide = std::int32_t GangRecord::*;
using Narrow = std::int16_t GangRecord::*;
using Text = std::string GangRecord::*;

// Counts that several gangs change: attacks, transfers, covert operations.
constexpr Wide kWideCounts[] = {
    &GangRecord::score,        &GangRecord::grunts,       &GangRecord::henchmen,    &GangRecord::hitMen,
    &GangRecord::accountants,  &GangRecord::lawyers,      &GangRecord::spies,       &GangRecord::judges,
    &GangRecord::bank,         &GangRecord::cash,         &GangRecord::casinos,     &GangRecord::drugCartels,
    &GangRecord::racketeering, &GangRecord::headquarters, &GangRecord::policemen,   &GangRecord::bodyGuards,
    &GangRecord::territory,    &GangRecord::food,         &GangRecord::foodVendors,
};
constexpr Narrow kNarrowCounts[] = {
    &GangRecord::lawsRockets,
    &GangRecord::chemicalWeapons,
    &GangRecord::tanks,
    &GangRecord::apcs,
};
// Only the gang's own caller changes these; adding two runs' changes to a
// day stamp or a turn count would mean nothing.
constexpr Narrow kOwnNumbers[] = {
    &GangRecord::turnsLeft,     &GangRecord::lastPlayDay, &GangRecord::protection,
    &GangRecord::lotteryTicket, &GangRecord::spareWord,
};
constexpr Text kTexts[] = {&GangRecord::gangName, &GangRecord::leaderName, &GangRecord::reserved};

// A count as this run's changes would leave it over `stored`, unwrapped.
std::int64_t StoredAfter(const GangRecord& stored, const GangRecord& base, const GangRecord& ours, Wide f) {
    return std::int64_t{stored.*f} + Sub32(ours.*f, base.*f);
}

template <typename Field>
void TakeIfChanged(GangRecord& out, const GangRecord& base, const GangRecord& ours, Field f) {
    if (ours.*f != base.*f) out.*f = ours.*f;
}

// The gang `base` names as the file holds it now, wherever it now is: its
// slot, or 0 when it is no longer in the file.
std::int32_t ReadStoredGang(const GangFile& f, const GangRecord& base, GangRecord& stored) {
    const std::int32_t slot = FindGangSlot(f, base);
    return slot != 0 && f.Read(slot, stored) ? slot : 0;
}

// This run's changes over the record stored at `slot`.
GangRecord MergedAt(std::int32_t slot, const GangRecord& stored, const GangRecord& base, const GangRecord& ours,
                    MergeRule rule) {
    GangRecord merged = MergeGang(stored, base, ours, rule);
    merged.gangNumber = Wrap16(slot);
    return merged;
}

// Merges `ours` over its stored record in the open file (the gang lock held
// exclusively) and writes it; `ours` and `base` become what was written.
// False when the gang is no longer in the file.
bool StoreMerged(GangFile& f, GangRecord& ours, std::optional<GangRecord>& base, MergeRule rule, bool rescore) {
    GangRecord merged = ours;
    std::optional<GangRecord> stored;
    if (base) {
        stored.emplace();
        const std::int32_t slot = ReadStoredGang(f, *base, *stored);
        if (slot == 0) return false;
        merged = MergedAt(slot, *stored, *base, ours, rule);
    }
    // A record this run never read from the file goes to its own slot as it is.
    if (rescore) merged.score = ComputeScore(merged);
    // A save that changes nothing costs no write.
    if (!stored || merged != *stored) f.Write(merged.gangNumber, merged);
    ours = merged;
    base = merged;
    return true;
}

bool SameGang(const GangRecord& a, const GangRecord& b) {
    return a.gangName == b.gangName && a.leaderName == b.leaderName;
}

// Stores the rival as StoreMerged does; what was done to a rival that is
// the caller's own gang goes into the caller's base too.
bool StoreRival(GangFile& f, GangCopy rival, std::optional<GangRecord>& ownBase, MergeRule rule) {
    const GangRecord ours = rival.ours;
    const std::optional<GangRecord> base = rival.base;
    if (!StoreMerged(f, rival.ours, rival.base, rule, false)) return false;
    if (base && ownBase && SameGang(*base, *ownBase))
        *ownBase = MergeGang(*ownBase, *base, ours, MergeRule::AddChanges);
    return true;
}

// A gift is checked against both records as they are stored now, since
// another node may have taken or spent what this run still holds: the giver
// must still have every amount the receiver gains, and the receiver's food
// must stay within the 32-bit limit.
TransferOutcome GiftRefusal(GangCopy giver, GangCopy receiver, const GangRecord& giverStored,
                            const GangRecord& receiverStored) {
    if (!receiver.base) return TransferOutcome::Ok;
    const GangRecord& giverBase = giver.base ? *giver.base : giverStored;
    for (const Wide f : kWideCounts) {
        const std::int32_t gain = Sub32(receiver.ours.*f, (*receiver.base).*f);
        if (gain <= 0) continue;
        if (StoredAfter(giverStored, giverBase, giver.ours, f) < 0) return TransferOutcome::GiverShort;
        if (f == &GangRecord::food && StoredAfter(receiverStored, *receiver.base, receiver.ours, f) > INT32_MAX)
            return TransferOutcome::ReceiverFull;
    }
    return TransferOutcome::Ok;
}

std::optional<FileLock> LockGangFile(LockMode mode) {
    return mode == LockMode::Shared ? LockGangFileShared() : LockGangFileForChange();
}

// Runs a step that holds the gang lock and may commit; once the step has
// let the lock go, the files it wrote are synced (outside the lock, so
// other nodes' commits need not wait for it).
template <typename Step>
auto Synced(Step step) {
    JournalSync sync;
    const auto outcome = step(sync);
    sync.Finish();
    return outcome;
}

}  // namespace

GangRecord MergeGang(const GangRecord& stored, const GangRecord& base, const GangRecord& ours, MergeRule rule) {
    GangRecord out = stored;
    for (const Wide f : kWideCounts) {
        if (rule == MergeRule::AddChanges) out.*f = Add32(stored.*f, Sub32(ours.*f, base.*f));
        else TakeIfChanged(out, base, ours, f);
    }
    for (const Narrow f : kNarrowCounts) {
        if (rule == MergeRule::AddChanges) out.*f = Add16(stored.*f, Sub16(ours.*f, base.*f));
        else TakeIfChanged(out, base, ours, f);
    }
    for (const Narrow f : kOwnNumbers) TakeIfChanged(out, base, ours, f);
    for (const Text f : kTexts) TakeIfChanged(out, base, ours, f);
    // Food never goes below none, which no feeding could get past, and
    // stops at the 32-bit limit instead of wrapping there.
    const std::int64_t food =
        rule == MergeRule::AddChanges ? StoredAfter(stored, base, ours, &GangRecord::food) : out.food;
    out.food = static_cast<std::int32_t>(std::clamp<std::int64_t>(food, 0, INT32_MAX));
    return out;
}

std::int32_t FindGangSlot(const GangFile& f, const GangRecord& base) {
    const auto same = [&](const GangRecord& g) { return SameGang(g, base); };
    GangRecord atSlot;
    if (base.gangNumber >= 1 && f.Read(base.gangNumber, atSlot) && same(atSlot)) return base.gangNumber;
    return f.Scan([&](std::int32_t, const GangRecord& g) { return !same(g); });
}

std::int16_t CountStoredGangs() {
    GangFile f = OpenExistingOrFail();
    const std::int32_t n = f.Count();
    f.Close();
    return Wrap16(n);
}

FileOutcome ReadRivalGang(std::int32_t slot, GangCopy rival) {
    if (slot < 1) throw FatalIoError{EINVAL, "read " + std::string(kGangFileName) + " slot " + std::to_string(slot)};
    // Without the lock, as the record stood at one moment.
    const auto unlocked = ReadWithoutLock([&](const GangFile& f) {
        std::optional<GangRecord> g{std::in_place};
        if (!f.Read(slot, *g)) g.reset();
        return g;
    });
    if (unlocked) {
        if (!*unlocked) return FileOutcome::Gone;
        rival.ours = **unlocked;
        rival.base = **unlocked;
        return FileOutcome::Ok;
    }
    auto lock = LockGangFile(LockMode::Shared);
    if (!lock) return FileOutcome::Busy;
    GangFile f = OpenExistingOrFail();
    // The slot was counted before another node's purge or disband shrank
    // the file: that gang has gone.
    const bool read = f.Read(slot, rival.ours);
    f.Close();
    if (!read) return FileOutcome::Gone;
    rival.base = rival.ours;
    return FileOutcome::Ok;
}

FileOutcome WriteRivalGang(GangCopy rival, std::optional<GangRecord>& ownBase, MergeRule rule) {
    return Synced([&](JournalSync& sync) {
        auto lock = LockGangFile(LockMode::Exclusive);
        if (!lock) return FileOutcome::Busy;
        GangFile f = OpenExistingOrFail();
        const bool stored = StoreRival(f, rival, ownBase, rule);
        sync = f.Close();
        return stored ? FileOutcome::Ok : FileOutcome::Gone;
    });
}

AttackWriteOutcome WriteRivalAndOwnGang(GangCopy rival, GangCopy own) {
    return Synced([&](JournalSync& sync) -> AttackWriteOutcome {
        auto lock = LockGangFile(LockMode::Exclusive);
        if (!lock) return AttackWriteOutcome::Busy;
        GangFile f = OpenExistingOrFail();
        // Either write may find its gang gone; the other is then not made.
        const GangRecord rivalBefore = rival.ours;
        const std::optional<GangRecord> rivalBaseBefore = rival.base;
        const std::optional<GangRecord> ownBaseBefore = own.base;
        if (!StoreRival(f, rival, own.base, MergeRule::AddChanges)) return AttackWriteOutcome::Gone;
        if (!StoreMerged(f, own.ours, own.base, MergeRule::AddChanges, false)) {
            rival.ours = rivalBefore;
            rival.base = rivalBaseBefore;
            own.base = ownBaseBefore;
            return AttackWriteOutcome::OwnGone;
        }
        sync = f.Close();
        return AttackWriteOutcome::Ok;
    });
}

TransferOutcome WriteTransfer(GangCopy giver, GangCopy receiver) {
    return Synced([&](JournalSync& sync) -> TransferOutcome {
        auto lock = LockGangFile(LockMode::Exclusive);
        if (!lock) return TransferOutcome::Busy;
        auto f = GangFile::TryOpenExisting();
        if (!f) return TransferOutcome::Missing;
        // Both gangs are found before either is written.
        GangRecord giverStored = giver.ours;
        if (giver.base && ReadStoredGang(*f, *giver.base, giverStored) == 0) return TransferOutcome::GiverGone;
        GangRecord receiverStored = receiver.ours;
        if (receiver.base && ReadStoredGang(*f, *receiver.base, receiverStored) == 0) {
            f->Close();
            return TransferOutcome::ReceiverGone;
        }
        if (const TransferOutcome refusal = GiftRefusal(giver, receiver, giverStored, receiverStored);
            refusal != TransferOutcome::Ok) {
            f->Close();
            return refusal;
        }
        StoreRival(*f, receiver, giver.base, MergeRule::AddChanges);
        StoreMerged(*f, giver.ours, giver.base, MergeRule::AddChanges, false);
        sync = f->Close();
        return TransferOutcome::Ok;
    });
}

namespace {

// Under the gang file's lock: CONFIG.LCK and the food stock's write, when
// this run changed the stock since it last read or wrote it (a run that
// never loaded the configuration has nothing to carry) and the file is
// there to take it.
struct ConfigPart {
    bool carried = false;
    std::optional<FileLock> lock;
    PreparedConfig prepared;
};
ConfigPart PrepareConfigPart(const FileLock& gangLock, const ConfigRecord& config,
                             const std::optional<ConfigRecord>& base) {
    ConfigPart part;
    if (!base || base->foodAvailable == config.foodAvailable) return part;
    SettleConfigChanges(gangLock);
    part.lock = FileLock::Acquire(kConfigLockName, LockMode::Exclusive);
    if (!part.lock) return part;
    part.prepared = PrepareConfigFood(config, base);
    part.carried = part.prepared.outcome == FileOutcome::Ok;
    return part;
}

std::vector<JournalWrite> ConfigWrites(const ConfigPart& part) {
    if (!part.carried || !part.prepared.write) return {};
    return {*part.prepared.write};
}

void TakeConfig(const ConfigPart& part, ConfigRecord& config, std::optional<ConfigRecord>& base) {
    if (!part.carried) return;
    config = part.prepared.merged;
    base = part.prepared.merged;
}

}  // namespace

// A save of a gang this run has not changed since it last read or wrote it
// writes nothing unless the merge itself would (a new score); a rescoring
// one only takes up, under the shared lock, what the file holds now.
// nullopt when there is something to write after all.
std::optional<FileOutcome> SaveUnchanged(GangCopy own, bool rescore) {
    if (!own.base || own.ours != *own.base) return std::nullopt;
    // What was last written holds no change of this run's, and the merge
    // adds nothing to what the file holds: the next save takes up what other
    // nodes did meanwhile.
    if (!rescore) return FileOutcome::Ok;
    const auto lock = LockGangFileShared();
    if (!lock) return FileOutcome::Busy;
    auto f = GangFile::TryOpenExisting();
    if (!f) return FileOutcome::Missing;
    GangRecord stored;
    const std::int32_t slot = ReadStoredGang(*f, *own.base, stored);
    if (slot == 0) return FileOutcome::Gone;
    f->Close();
    GangRecord merged = MergedAt(slot, stored, *own.base, own.ours, MergeRule::AddChanges);
    merged.score = ComputeScore(merged);
    if (merged != stored) return std::nullopt;
    own.ours = merged;
    own.base = merged;
    return FileOutcome::Ok;
}

FoodSaleOutcome SaveOwnFoodSale(GangCopy own, ConfigRecord& config, std::optional<ConfigRecord>& configBase) {
    if (!own.base) return FoodSaleOutcome::Ok;
    return Synced([&](JournalSync& sync) -> FoodSaleOutcome {
        auto lock = LockGangFile(LockMode::Exclusive);
        if (!lock) return FoodSaleOutcome::Busy;
        auto f = GangFile::TryOpenExisting();
        if (!f) return FoodSaleOutcome::Missing;
        GangRecord stored;
        if (ReadStoredGang(*f, *own.base, stored) == 0) return FoodSaleOutcome::Gone;
        if (StoredAfter(stored, *own.base, own.ours, &GangRecord::food) < 0) {
            f->Close();
            return FoodSaleOutcome::Short;
        }
        const ConfigPart part = PrepareConfigPart(*lock, config, configBase);
        StoreMerged(*f, own.ours, own.base, MergeRule::AddChanges, false);
        f->Commit(ConfigWrites(part));
        sync = f->Close();
        TakeConfig(part, config, configBase);
        return FoodSaleOutcome::Ok;
    });
}

FileOutcome SaveOwnGangAndConfigFood(GangCopy own, bool rescore, ConfigRecord& config,
                                     std::optional<ConfigRecord>& configBase) {
    if (!configBase || configBase->foodAvailable == config.foodAvailable)
        if (const auto outcome = SaveUnchanged(own, rescore)) return *outcome;
    return Synced([&](JournalSync& sync) {
        auto lock = LockGangFile(LockMode::Exclusive);
        if (!lock) return FileOutcome::Busy;
        auto f = GangFile::TryOpenExisting();
        if (!f) return FileOutcome::Missing;
        const ConfigPart part = PrepareConfigPart(*lock, config, configBase);
        if (!StoreMerged(*f, own.ours, own.base, MergeRule::AddChanges, rescore)) return FileOutcome::Gone;
        f->Commit(ConfigWrites(part));
        sync = f->Close();
        TakeConfig(part, config, configBase);
        return FileOutcome::Ok;
    });
}

FileOutcome SaveOwnGang(GangCopy own, bool rescore) {
    if (const auto outcome = SaveUnchanged(own, rescore)) return *outcome;
    return Synced([&](JournalSync& sync) {
        auto lock = LockGangFile(LockMode::Exclusive);
        if (!lock) return FileOutcome::Busy;
        auto f = GangFile::TryOpenExisting();
        if (!f) return FileOutcome::Missing;
        const bool stored = StoreMerged(*f, own.ours, own.base, MergeRule::AddChanges, rescore);
        sync = f->Close();
        return stored ? FileOutcome::Ok : FileOutcome::Gone;
    });
}

std::optional<bool> AnyStoredGang(const std::function<bool(const GangRecord&)>& matches) {
    auto file = GangFile::TryOpenExisting();
    if (!file) return std::nullopt;
    const bool found = file->Scan([&](std::int32_t, const GangRecord& g) { return !matches(g); }) != 0;
    file->Close();
    return found;
}

void EmptyGangFile() { EmptyFileDurably(kGangFileName); }

}  // namespace kv
