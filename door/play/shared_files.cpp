#include "door/play/shared_files.h"
#include "door/runtime/palette.h"

#include <cerrno>
#include <string>
#include <utility>

#include "door/base/errors.h"
#include "door/data/journal.h"
#include "door/platform/files.h"
#include "door/platform/terminal.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr std::string_view kRivalGone = "That Gang is no longer in the game - nothing was changed.";

std::optional<FileLock> ToldIfBusy(Session& s, std::optional<FileLock> lock) {
    if (!lock) TellBusy(s);
    return lock;
}

void TellGone(Session& s, std::string_view text) {
    NewLine(s);
    SetColor(s, palette::kBrightRed);
    SendLine(s, text);
}

// The game's own endings of a call wait for Enter, so that the BBS's next
// screen does not wipe them before the caller has read them.
[[noreturn]] void EndCall(Session& s) {
    NewLine(s);
    PressEnter(s);
    throw EndOfRun{1};
}

[[noreturn]] void CurrentGangGone(Session& s) {
    TellGone(s, "Your Gang is no longer in the game file - it could not be saved.");
    EndCall(s);
}

// The game's own words are for a gang file that is not there; one that is
// there but can't be opened (an I/O error, a loop of links, no access) is
// a fatal error with its number.
[[noreturn]] void GangFileMissing(Session& s) {
    const int first = errno;
    errno = 0;
    if (auto again = File::TryOpen(kGangFileName, File::Mode::ReadOnly)) {
        again->Close();
        if (first != 0 && first != ENOENT) throw FatalIoError{first, "open " + std::string(kGangFileName)};
    } else if (errno != ENOENT) {
        throw FatalIoError{errno != 0 ? errno : EIO, "open " + std::string(kGangFileName)};
    }
    SendLine(s, "Support File - KORVASH.DAT missing or bad!");
    SendLine(s, "Please notify SysOp immediately!");
    throw EndOfRun{1};
}

GangCopy Own(Session& s) { return {s.currentGang, s.currentGangBase}; }
GangCopy Rival(Session& s) { return {s.rivalGang, s.rivalGangBase}; }

// A line on the sysop's screen only; the caller is not bothered.
void WriteLocal(Session& s, std::string_view text) {
    for (const char c : text) s.io.WriteConsole(static_cast<std::uint8_t>(c));
}

[[noreturn]] void EndUnsaved(std::string_view fileName) {
    const std::string lost = fileName == kConfigFileName ? "this call's change to the food stock is lost"
                                                         : "the gang's changes since its last save are lost";
    throw NotSavedExit{"the line dropped while " + std::string(fileName) + " was busy on another node; " + lost};
}

// A save the caller's play depends on never gives up while the caller is
// there: when its file stays busy past the wait, the caller is told and it
// is tried again, until it is stored or the line drops.
template <typename Attempt>
auto UntilStored(Session& s, std::string_view fileName, Attempt attempt) {
    for (;;) {
        std::optional<decltype(attempt())> outcome;
        try {
            outcome = attempt();
        } catch (const ChangeKeptError& e) {
            // Its entry is durable in the journal, which the next start puts
            // in place: the save stands, and the sysop's screen says what
            // failed.
            WriteLocal(s, std::string("korvash: ") + e.what() + "\r\n");
            return FileOutcome::Ok;
        } catch (const FatalIoError&) {
            // A hang-up that ended the lock's wait.
            if (PendingSignal() != 0) EndUnsaved(fileName);
            throw;
        }
        if (*outcome != FileOutcome::Busy) return *outcome;
        try {
            NewLine(s);
            SendLine(s, kSaveWaitMessage);
            s.io.Flush();
        } catch (const FatalIoError&) {
            EndUnsaved(fileName);
        }
    }
}

// The food stock's change goes with the gang's save (it is what the gang
// bought or sold); a configuration file that can't take it now is left to
// SaveConfig, which says so.
void SaveCurrent(Session& s, bool rescore) {
    const auto save = [&] { return SaveOwnGangAndConfigFood(Own(s), rescore, s.config, s.configBase); };
    switch (UntilStored(s, kGangFileName, save)) {
        case FileOutcome::Ok:
        case FileOutcome::Busy: return;
        case FileOutcome::Missing: GangFileMissing(s);
        case FileOutcome::Gone: CurrentGangGone(s);
    }
}

}  // namespace

void TellBusy(Session& s) {
    NewLine(s);
    SendLine(s, kLockBusyMessage);
}

std::optional<FileLock> LockForCaller(Session& s, std::string_view lockName, LockMode mode) {
    // The gang file is read and written only once a change that a node
    // left in the journal is in it.
    if (lockName == kGangLockName)
        return ToldIfBusy(s, mode == LockMode::Shared ? LockGangFileShared() : LockGangFileExclusive());
    return ToldIfBusy(s, FileLock::Acquire(lockName, mode));
}

FileLock LockOrEndCall(Session& s, std::string_view lockName, LockMode mode) {
    auto lock = LockForCaller(s, lockName, mode);
    if (!lock) EndCall(s);
    return std::move(*lock);
}

std::optional<FileLock> LockForViewing(Session& s, std::string_view lockName) {
    if (lockName == kGangLockName) SettleWaitingJournal();
    return ToldIfBusy(s, FileLock::AcquireWherePossible(lockName, LockMode::Shared, LockWaitBound()));
}

std::int16_t CountGangs(Session&) { return CountStoredGangs(); }

bool ReadRival(Session& s, std::int32_t slot) {
    switch (ReadRivalGang(slot, Rival(s))) {
        case FileOutcome::Ok: return true;
        case FileOutcome::Busy: TellBusy(s); return false;
        default: TellGone(s, kRivalGone); return false;
    }
}

bool WriteRival(Session& s, MergeRule rule) {
    switch (WriteRivalGang(Rival(s), s.currentGangBase, rule)) {
        case FileOutcome::Ok: return true;
        case FileOutcome::Busy: TellBusy(s); return false;
        default: TellGone(s, kRivalGone); return false;
    }
}

bool WriteAttack(Session& s) {
    switch (WriteRivalAndOwnGang(Rival(s), Own(s))) {
        case AttackWriteOutcome::Ok: return true;
        case AttackWriteOutcome::Busy: TellBusy(s); return false;
        case AttackWriteOutcome::Gone: TellGone(s, kRivalGone); return false;
        case AttackWriteOutcome::OwnGone: CurrentGangGone(s);
    }
    return false;
}

bool WriteRivalAndGang(Session& s) {
    switch (WriteTransfer(Own(s), Rival(s))) {
        case TransferOutcome::Ok: return true;
        case TransferOutcome::Busy: TellBusy(s); return false;
        case TransferOutcome::Missing: GangFileMissing(s);
        case TransferOutcome::GiverGone: CurrentGangGone(s);
        case TransferOutcome::ReceiverGone: TellGone(s, kRivalGone); return false;
        case TransferOutcome::GiverShort:
            TellGone(s, "You no longer have that much to give - nothing was changed.");
            return false;
        case TransferOutcome::ReceiverFull:
            TellGone(s, "That Gang can't hold that much food - nothing was changed.");
            return false;
    }
    return false;
}

bool SaveFoodSale(Session& s) {
    switch (SaveOwnFoodSale(Own(s), s.config, s.configBase)) {
        case FoodSaleOutcome::Ok: return true;
        case FoodSaleOutcome::Busy: TellBusy(s); return false;
        case FoodSaleOutcome::Missing: GangFileMissing(s);
        case FoodSaleOutcome::Gone: CurrentGangGone(s);
        case FoodSaleOutcome::Short:
            TellGone(s, "You no longer have that much food - nothing was changed.");
            return false;
    }
    return false;
}

void SaveGang(Session& s) { SaveCurrent(s, false); }

void RescoreAndSave(Session& s) { SaveCurrent(s, true); }

bool RemoveCurrentGang(Session& s) {
    switch (RemoveOwnGang(Own(s))) {
        case FileOutcome::Ok: return true;
        case FileOutcome::Busy: TellBusy(s); return false;
        default: TellGone(s, "Your Gang is no longer in the game file."); EndCall(s);
    }
}

void LoadConfig(Session& s) {
    const LoadedConfig loaded = ReadConfigFile();
    // Nothing else is open yet, so these go to the sysop's screen only.
    if (loaded.outcome == FileOutcome::Busy) {
        WriteLocal(s, std::string(kLockBusyMessage) + "\r\n");
        throw EndOfRun{1};
    }
    if (loaded.outcome != FileOutcome::Ok) {
        WriteLocal(s, "The Configuration File Is Missing!\r\n");
        throw EndOfRun{1};
    }
    s.config = loaded.config;
    s.configBase = s.config;
}

void SaveConfig(Session& s) {
    switch (UntilStored(s, kConfigFileName, [&] { return StoreConfigFood(s.config, s.configBase); })) {
        case FileOutcome::Ok:
        case FileOutcome::Busy: return;
        default:
            NewLine(s);
            SendLine(s, "Configuration File Corrupt Or Missing.");
            SendLine(s, "Inform SysOp PRONTO!");
            NewLine(s);
            PressEnter(s);
            throw EndOfRun{1};
    }
}

bool SaveConfigEdits(Session& s) {
    if (StoreConfigEdits(s.config, s.configBase) == FileOutcome::Ok) return true;
    TellBusy(s);
    return false;
}

void WriteScoreFiles(Session& s) {
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendText(s, "Appending Score Files......");
    const ScoreFilesResult written =
        RewriteScoreFiles(s.config, s.scorePageName.empty() ? s.drop.systemName : s.scorePageName, s.settings.html,
                          [&] { return s.io.Now(); });
    if (written.outcome == FileOutcome::Busy) TellBusy(s);
    for (const std::string& note : written.sysopNotes) s.io.WriteSysopNote(note);
}

}  // namespace kv
