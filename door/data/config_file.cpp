#include "door/data/config_file.h"

#include <string>
#include <string_view>

#include "door/data/config_record.h"
#include "door/data/game_locks.h"
#include "door/platform/files.h"
#include "door/base/errors.h"
#include "door/runtime/input.h"
#include "door/base/numbers.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr std::int64_t kRecordOffset = static_cast<std::int64_t>(kConfigRecordSize);

void WriteLocal(Session& s, std::string_view text) {
    for (const char c : text) s.io.WriteConsole(static_cast<std::uint8_t>(c));
}

}  // namespace

void LoadConfig(Session& s) {
    // Only read here, so a sysop's view works where he can't write.
    auto lock = FileLock::AcquireWherePossible(kConfigLockName, LockMode::Shared, LockWaitBound());
    if (!lock) {
        WriteLocal(s, std::string(kLockBusyMessage) + "\r\n");
        throw ProgramExit{1};
    }
    auto f = File::TryOpen(kConfigFileName, File::Mode::ReadOnly);
    if (!f) {
        // Nothing else is open yet, so this goes to the sysop's screen only.
        WriteLocal(s, "The Configuration File Is Missing!\r\n");
        throw ProgramExit{1};
    }
    ConfigBytes bytes{};
    if (!f->ReadAt(kRecordOffset, bytes))
        throw FatalIoError{kErrReadPastEnd, "read " + std::string(kConfigFileName)};
    f->Close();
    s.config = DecodeConfig(bytes);
    s.configBase = s.config;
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
        out.foodAvailable = Add32(stored.foodAvailable, Sub32(ours.foodAvailable, base.foodAvailable));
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

// Under the configuration's lock, with the file open: merges s.config over
// record 1 and writes it.
void StoreConfig(Session& s, File& f, ConfigMerge how) {
    ConfigRecord merged = s.config;
    ConfigBytes bytes{};
    if (s.configBase && f.Size() >= static_cast<std::int64_t>(kConfigFileSize) && f.ReadAt(kRecordOffset, bytes))
        merged = MergeConfig(DecodeConfig(bytes), *s.configBase, s.config, how);
    f.WriteAt(kRecordOffset, EncodeConfig(merged));
    s.config = merged;
    s.configBase = merged;
}

}  // namespace

void SaveConfig(Session& s) {
    auto lock = LockForCaller(s, kConfigLockName, LockMode::Exclusive);
    if (!lock) return;
    auto f = File::TryOpen(kConfigFileName, File::Mode::ReadWrite);
    // Record 1 can only be reached when record 0 is there in full.
    if (!f || f->Size() < kRecordOffset) {
        lock->Release();
        NewLine(s);
        SendLine(s, "Configuration File Corrupt Or Missing.");
        SendLine(s, "Inform SysOp PRONTO!");
        NewLine(s);
        PressEnter(s);
        throw ProgramExit{1};
    }
    StoreConfig(s, *f, ConfigMerge::FoodOnly);
    f->Close();
}

bool SaveConfigEdits(Session& s) {
    auto lock = LockForCaller(s, kConfigLockName, LockMode::Exclusive);
    if (!lock) return false;
    File f = File::Open(kConfigFileName, File::Mode::ReadWrite);
    StoreConfig(s, f, ConfigMerge::Edits);
    f.Close();
    return true;
}

}  // namespace kv
