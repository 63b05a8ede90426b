#include "door/data/config_file.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "door/base/errors.h"
#include "door/base/numbers.h"
#include "door/data/game_locks.h"
#include "door/formats/config_record.h"
#include "door/platform/files.h"

namespace kv {

namespace {

constexpr std::int64_t kRecordOffset = static_cast<std::int64_t>(kConfigRecordSize);

}  // namespace

LoadedConfig ReadConfigFile() {
    // Not a game directory: leave nothing behind in it, not even a lock file.
    if (!FindGameFile(kConfigFileName)) return {FileOutcome::Missing, {}};
    // A change a node left half done may have been on its way into record 1.
    SettleWaitingJournal();
    auto lock = FileLock::AcquireWherePossible(kConfigLockName, LockMode::Shared, LockWaitBound());
    if (!lock) return {FileOutcome::Busy, {}};
    auto f = File::TryOpen(kConfigFileName, File::Mode::ReadOnly);
    if (!f) return {FileOutcome::Missing, {}};
    ConfigBytes bytes{};
    if (!f->ReadAt(kRecordOffset, bytes)) throw FatalIoError{kErrReadPastEnd, "read " + std::string(kConfigFileName)};
    f->Close();
    return {FileOutcome::Ok, DecodeConfig(bytes)};
}

namespace {

enum class ConfigMerge { FoodOnly, Edits };

template <typename Field>
void TakeIfChanged(ConfigRecord& out, const ConfigRecord& base, const ConfigRecord& ours, Field f) {
    if (ours.*f != base.*f) out.*f = ours.*f;
}

ConfigRecord MergeConfig(const ConfigRecord& stored, const ConfigRecord& base, const ConfigRecord& ours,
                         ConfigMerge how) {
    ConfigRecord out = stored;
    if (how == ConfigMerge::FoodOnly) {
        // Ours plus what other nodes did meanwhile; like every food sum it
        // stops at the int32 top, while purchases wrap as they do in memory.
        const std::int64_t food = std::int64_t{ours.foodAvailable} + stored.foodAvailable - base.foodAvailable;
        out.foodAvailable = Wrap32(std::min<std::int64_t>(food, INT32_MAX));
        return out;
    }
    TakeIfChanged(out, base, ours, &ConfigRecord::turnsPerDay);
    TakeIfChanged(out, base, ours, &ConfigRecord::ansiScorePath);
    TakeIfChanged(out, base, ours, &ConfigRecord::asciiScorePath);
    TakeIfChanged(out, base, ours, &ConfigRecord::spareNumber);
    TakeIfChanged(out, base, ours, &ConfigRecord::sysopName);
    TakeIfChanged(out, base, ours, &ConfigRecord::spareText);
    TakeIfChanged(out, base, ours, &ConfigRecord::bankName);
    TakeIfChanged(out, base, ours, &ConfigRecord::foodVendorName);
    TakeIfChanged(out, base, ours, &ConfigRecord::foodAvailable);
    TakeIfChanged(out, base, ours, &ConfigRecord::specialAttacksAllowed);
    TakeIfChanged(out, base, ours, &ConfigRecord::specialWeaponsAllowed);
    TakeIfChanged(out, base, ours, &ConfigRecord::protectionTurns);
    return out;
}

// Under the configuration's lock: the write of `ours` merged over record 1.
PreparedConfig Prepare(const ConfigRecord& ours, const std::optional<ConfigRecord>& base, ConfigMerge how) {
    PreparedConfig p;
    errno = 0;
    auto f = File::TryOpen(kConfigFileName, File::Mode::ReadWrite);
    // Record 1 can only be reached when record 0 is there in full.
    if (!f || f->Size() < kRecordOffset) return {FileOutcome::Missing, std::nullopt, ours, f ? 0 : errno};
    p.merged = ours;
    ConfigBytes bytes{};
    const bool whole = f->Size() >= static_cast<std::int64_t>(kConfigFileSize) && f->ReadAt(kRecordOffset, bytes);
    f->Close();
    if (base && whole) p.merged = MergeConfig(DecodeConfig(bytes), *base, ours, how);
    if (whole && DecodeConfig(bytes) == p.merged) return p;
    const ConfigBytes out = EncodeConfig(p.merged);
    p.write = JournalWrite{JournalTarget::ConfigFile, kRecordOffset, {out.begin(), out.end()}};
    return p;
}

// A save of the food stock that has no change of this run's to carry only
// takes up what the file holds now (the sysop's edits, other nodes' trades),
// as the write would leave it: nullopt when the file is not whole, for the
// write's own outcome.
std::optional<FileOutcome> Reread(ConfigRecord& ours, std::optional<ConfigRecord>& base) {
    const auto lock = FileLock::Acquire(kConfigLockName, LockMode::Shared);
    if (!lock) return FileOutcome::Busy;
    auto f = File::TryOpen(kConfigFileName, File::Mode::ReadOnly);
    if (!f) return FileOutcome::Missing;
    ConfigBytes bytes{};
    const bool whole = f->Size() >= static_cast<std::int64_t>(kConfigFileSize) && f->ReadAt(kRecordOffset, bytes);
    f->Close();
    if (!whole) return std::nullopt;
    ours = DecodeConfig(bytes);
    base = ours;
    return FileOutcome::Ok;
}

FileOutcome StoreLocked(ConfigRecord& ours, std::optional<ConfigRecord>& base, ConfigMerge how, JournalSync& sync) {
    if (how == ConfigMerge::FoodOnly && base && base->foodAvailable == ours.foodAvailable)
        if (const auto outcome = Reread(ours, base)) return *outcome;
    const auto gangLock = LockGangFileForChange();
    if (!gangLock) return FileOutcome::Busy;
    SettleConfigChanges(*gangLock);
    const auto lock = FileLock::Acquire(kConfigLockName, LockMode::Exclusive);
    if (!lock) return FileOutcome::Busy;
    const PreparedConfig p = Prepare(ours, base, how);
    // The editor has no words of its own for a file it can't open.
    if (p.outcome == FileOutcome::Missing && how == ConfigMerge::Edits)
        throw FatalIoError{p.openError != 0 ? p.openError : ENOENT, "open " + std::string(kConfigFileName)};
    if (p.outcome != FileOutcome::Ok) return p.outcome;
    if (p.write) sync = CommitWrites({*p.write});
    ours = p.merged;
    base = p.merged;
    return FileOutcome::Ok;
}

// The write's sync comes after both locks are let go.
FileOutcome Store(ConfigRecord& ours, std::optional<ConfigRecord>& base, ConfigMerge how) {
    JournalSync sync;
    const FileOutcome outcome = StoreLocked(ours, base, how, sync);
    sync.Finish();
    return outcome;
}

}  // namespace

PreparedConfig PrepareConfigFood(const ConfigRecord& ours, const std::optional<ConfigRecord>& base) {
    return Prepare(ours, base, ConfigMerge::FoodOnly);
}

FileOutcome StoreConfigFood(ConfigRecord& ours, std::optional<ConfigRecord>& base) {
    return Store(ours, base, ConfigMerge::FoodOnly);
}

FileOutcome StoreConfigEdits(ConfigRecord& ours, std::optional<ConfigRecord>& base) {
    return Store(ours, base, ConfigMerge::Edits);
}

std::optional<File> OpenConfigForEditing() {
    std::optional<File> f = File::TryOpen(kConfigFileName, File::Mode::ReadWrite);
    if (!f || f->Size() < static_cast<std::int64_t>(kConfigFileSize)) return std::nullopt;
    return f;
}

ConfigRecord ReadConfigRecord(const File& f) {
    ConfigBytes bytes{};
    if (!f.ReadAt(kRecordOffset, bytes)) throw FatalIoError{kErrReadPastEnd, "read " + std::string(kConfigFileName)};
    return DecodeConfig(bytes);
}

}  // namespace kv
