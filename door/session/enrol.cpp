// Finding the caller's gang by alias, and the enrolment dialogue for a
// caller who has none.
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "door/base/errors.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/formats/gang_record.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"
#include "door/session/enrol_texts.h"
#include "door/session/player.h"

namespace kv {

namespace {

// The stored leader name is the alias cut to the field, so a longer alias
// is compared on the part that was stored; otherwise its caller would be
// offered a new gang on every call.
std::string LeaderKey(std::string_view alias) { return UpperCase(alias.substr(0, kLeaderNameCapacity)); }

// The byte of KORPLAY.LCK that stands for a leader key: FNV-1a, cut to 62
// bits so the one-byte range stays far inside the file offsets.
std::int64_t ClaimByte(std::string_view key) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : key) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 1099511628211ULL;
    }
    return static_cast<std::int64_t>(h >> 2);
}

GangRecord NewGang(const Session& s, const std::string& name, std::int16_t slot) {
    GangRecord g;
    g.gangName = name;
    g.leaderName = s.drop.callerName.substr(0, kLeaderNameCapacity);
    g.gangNumber = slot;
    g.score = 0;
    g.grunts = 10;
    g.henchmen = 2;
    g.hitMen = 1;
    g.cash = 200;
    g.food = 100;
    g.foodVendors = 1;
    GrantDaysTurns(g, s.config);
    g.protection = s.config.protectionTurns;
    g.lastPlayDay = s.todayStamp;
    g.reserved = "<Reserved>";
    return g;
}

void Offer(Session& s) {
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendLine(s, "   A Big hairy man, named Guido, comes up to you");
    SendLine(s, "and smiles. \"So, you want to be a gangster ey?\",");
    SendLine(s, "\"Well, bein' a gangster takes guts!\"");
    NewLine(s);
    if (AskYesNo(s, enrol::kGutsQuestion) == 'Y') return;
    SetColor(s, palette::kPlainText);
    NewLine(s);
    NewLine(s);
    SendLine(s, "Well, maybe you'll have enough guts some other");
    SendLine(s, "time, YA STINKIN WUSSY!");
    NewLine(s);
    PressEnter(s);
    throw EndOfRun{1};
}

// Asks for the name and its confirmation; false when the caller said no
// (the dialogue then starts over).
bool AskName(Session& s, std::string& name) {
    NewLine(s);
    SendLine(s, palette::kPlainText, enrol::kNameQuestion);
    SendText(s, palette::kBrightYellow, enrol::kNamePrompt);
    SetColor(s, palette::kAnswer);
    // Both sides typing at once can put one key more than the limit into
    // the line; the record holds 29.
    name = InputLine(s, static_cast<int>(kGangNameCapacity)).substr(0, kGangNameCapacity);
    NewLine(s);
    SetColor(s, palette::kBrightYellow);
    const std::string prompt = palette::Sequence(palette::kBrightYellow) + std::string(enrol::kNameConfirm) +
                               palette::Sequence(palette::kBrightCyan) + "[" + palette::Sequence(palette::kBrightRed) +
                               name + palette::Sequence(palette::kBrightCyan) + "] ?";
    return AskYesNo(s, prompt) == 'Y';
}

void RefuseSpaces(Session& s, std::string_view where) {
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendLine(s, "SPACEs are not allowed as " + std::string(where) + " characters for Gang Names.");
    SendLine(s, "You will have to choose another name for your gang. Sorry.");
    NewLine(s);
}

enum class NameCheck { Free, Refused, FileMissing };

// The name checks, with the gang file's lock held by the caller; nothing
// here waits for a key.
NameCheck CheckName(Session& s, const std::string& name) {
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendText(s, "Checking Existing Gangs...........");
    const std::string key = UpperCase(name);
    const std::optional<bool> taken = AnyStoredGang([&](const GangRecord& g) { return UpperCase(g.gangName) == key; });
    if (!taken) return NameCheck::FileMissing;
    if (*taken) {
        SendLine(s, "Found a match!");
        NewLine(s);
        SendLine(s, "You will need to choose a new name.");
        return NameCheck::Refused;
    }
    if (name.empty() || name.front() == ' ') {
        RefuseSpaces(s, "leading");
        return NameCheck::Refused;
    }
    if (name.back() == ' ') {
        RefuseSpaces(s, "the trailing");
        return NameCheck::Refused;
    }
    SendLine(s, "You check out ok, kid!");
    return NameCheck::Free;
}

[[noreturn]] void GangFileMissing(Session& s) {
    NewLine(s);
    SendLine(s, "Gang Data file corrupt or missing..Inform sysop PRONTO!");
    NewLine(s);
    PressEnter(s);
    throw EndOfRun{1};
}

// Loads the caller's gang into currentGang when the file holds one; the
// caller holds the gang file's lock. A file that can't be opened is fatal:
// a caller who leads a gang must never be taken for a newcomer. Only where
// enrolment has its own message for a missing file (`missingIsNoGang`)
// does a missing file count as holding no gang.
bool FindOwnGang(Session& s, bool missingIsNoGang) {
    const std::string key = LeaderKey(s.drop.callerName);
    errno = 0;
    auto file = GangFile::TryOpenExisting();
    if (!file) {
        const int e = errno != 0 ? errno : ENOENT;
        if (e == ENOENT && missingIsNoGang) return false;
        throw FatalIoError{e, "open " + std::string(kGangFileName)};
    }
    const bool found = file->Scan([&](std::int32_t, const GangRecord& g) {
        if (UpperCase(g.leaderName) != key) return true;
        s.currentGang = g;
        return false;
    }) != 0;
    file->Close();
    if (found) s.currentGangBase = s.currentGang;
    return found;
}

}  // namespace

FileLock ClaimCallersGang(Session& s) {
    auto claim = FileLock::AcquireByte(kPlayLockName, LockMode::Exclusive, ClaimByte(LeaderKey(s.drop.callerName)));
    if (!claim) {
        NewLine(s);
        SendLine(s, palette::kPlainText, "Your gang is already being played on another node - try again later.");
        NewLine(s);
        PressEnter(s);
        throw EndOfRun{1};
    }
    return std::move(*claim);
}

void FindOrEnrolGang(Session& s) {
    std::int32_t count = 0;
    {
        const FileLock lock = LockOrEndCall(s, kGangLockName, LockMode::Shared);
        GangFile file = GangFile::OpenOrCreate();
        count = file.Count();
        file.Close();
        if (FindOwnGang(s, false)) return;
    }
    // Gang numbers are 16-bit: a wrapped slot would overwrite a gang.
    if (count >= INT16_MAX) throw FatalIoError{EFBIG, "KORVASH.DAT has no free gang number"};
    EnrolNewGang(s, 0);
}

// The free slot is taken when the gang is written, under the same lock as
// the name check, so two callers enrolling at once never share a slot or a
// name; `slot` is not used.
void EnrolNewGang(Session& s, std::int16_t) {
    ClearScreen(s);
    std::string name;
    for (;;) {
        Offer(s);
        if (!AskName(s, name)) continue;
        FileLock lock = LockOrEndCall(s, kGangLockName, LockMode::Exclusive);
        if (FindOwnGang(s, true)) {
            // The same caller enrolled on another node meanwhile: one alias
            // leads one gang.
            lock.Release();
            NewLine(s);
            SendLine(s, palette::kPlainText, "You already lead a gang - it was just set up on another line.");
            NewLine(s);
            PressEnter(s);
            return;
        }
        const NameCheck check = CheckName(s, name);
        if (check == NameCheck::FileMissing) {
            lock.Release();
            GangFileMissing(s);
        }
        if (check == NameCheck::Refused) continue;

        NewLine(s);
        NewLine(s);
        SetColor(s, palette::kPlainText);
        SendText(s, "Initializing................");
        errno = 0;
        auto file = GangFile::TryOpenExisting();
        if (!file) throw FatalIoError{errno != 0 ? errno : ENOENT, "open " + std::string(kGangFileName)};
        const std::int32_t count = file->Count();
        if (count >= INT16_MAX) throw FatalIoError{EFBIG, "KORVASH.DAT has no free gang number"};
        s.currentGang = NewGang(s, name, static_cast<std::int16_t>(count + 1));
        file->Write(count + 1, s.currentGang);
        file->Close();
        s.currentGangBase = s.currentGang;
        break;
    }
    SendLine(s, enrol::kWelcome);
    NewLine(s);
    NewLine(s);
    NewLine(s);
    PressEnter(s);
    RescoreAndSave(s);
}

}  // namespace kv
