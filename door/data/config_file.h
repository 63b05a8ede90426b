#pragma once
#include <optional>
#include <string_view>

#include "door/data/game_locks.h"
#include "door/data/journal.h"
#include "door/formats/config_record.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"

namespace kv {

// Record 1 of CONFIG.KOR. Busy (the lock is held on another node),
// Missing (no file) or Ok with the record; a file too short to hold it is
// fatal. Only read here, so a sysop's view works where he can't write.
struct [[nodiscard]] LoadedConfig {
    FileOutcome outcome = FileOutcome::Ok;
    ConfigRecord config;
};
LoadedConfig ReadConfigFile();
// Writes record 1: of `ours` only this run's change to foodAvailable (since
// `base`) is applied to what the file holds now; every other setting stays
// as the file has it, so the sysop's edits reach callers already playing.
// `ours` and `base` become what was written; with no base (never loaded)
// `ours` is written as it is. Busy, Missing (no file, or one too short to
// reach record 1; nothing written) or Ok.
[[nodiscard]] FileOutcome StoreConfigFood(ConfigRecord& ours, std::optional<ConfigRecord>& base);
// The configuration editor's write: every setting `ours` changed since
// `base` takes our value, the rest stays as the file holds it. Busy or Ok;
// a missing file is fatal.
[[nodiscard]] FileOutcome StoreConfigEdits(ConfigRecord& ours, std::optional<ConfigRecord>& base);
// Both writes go through the journal (door/data/journal.h), under the gang
// file's lock and then the configuration's.

// For a commit that writes record 1 together with gang records: with
// CONFIG.LCK held exclusively, the write StoreConfigFood would make (none
// when the record would not change) and the record it leaves. Missing as
// for StoreConfigFood.
struct PreparedConfig {
    FileOutcome outcome = FileOutcome::Ok;
    std::optional<JournalWrite> write;
    ConfigRecord merged;
    // Why a Missing file could not be opened (0 when it is there but short).
    int openError = 0;
};
PreparedConfig PrepareConfigFood(const ConfigRecord& ours, const std::optional<ConfigRecord>& base);

// The configuration editor's CONFIG.KOR, open for writing while it runs;
// nothing when the file is missing, can't be written or is too short to
// hold record 1.
[[nodiscard]] std::optional<File> OpenConfigForEditing();
// Record 1 of that file; the caller holds the configuration's lock. A file
// cut short since it was opened is fatal.
ConfigRecord ReadConfigRecord(const File& f);

}  // namespace kv
