#include "door/data/gang_file.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <cerrno>
#include <string>
#include <vector>

#include "door/data/game_locks.h"
#include "door/base/errors.h"
#include "door/base/numbers.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

GangFile OpenExistingOrFail() {
    errno = 0;
    auto f = GangFile::TryOpenExisting();
    if (!f) throw FatalIoError{errno != 0 ? errno : ENOENT, "open " + std::string(kGangFileName)};
    return std::move(*f);
}

}  // namespace

GangFile GangFile::OpenOrCreate() { return GangFile(File::Open(kGangFileName, File::Mode::CreateReadWrite)); }

std::optional<GangFile> GangFile::TryOpenExisting() {
    auto f = File::TryOpen(kGangFileName, File::Mode::ReadWrite);
    if (!f) return std::nullopt;
    return GangFile(std::move(*f));
}

std::optional<GangFile> GangFile::TryOpenForReading() {
    auto f = File::TryOpen(kGangFileName, File::Mode::ReadOnly);
    if (!f) return std::nullopt;
    return GangFile(std::move(*f));
}

std::int32_t GangFile::Count() const {
    const std::int64_t records = records_.Count();
    if (records <= 1) return 0;
    return Wrap32(records - 1);
}

bool GangFile::Read(std::int32_t slot, GangRecord& out) const {
    if (slot < 1) return false;
    return records_.Read(slot, out);
}

std::int32_t GangFile::Scan(const std::function<bool(std::int32_t, const GangRecord&)>& visit) const {
    const std::int64_t stopped = records_.Scan(1, [&](std::int64_t slot, const GangRecord& g) {
        return visit(static_cast<std::int32_t>(slot), g);
    });
    return stopped < 0 ? 0 : static_cast<std::int32_t>(stopped);
}

void GangFile::Write(std::int32_t slot, const GangRecord& g) {
    // Slot 0 is not a gang, and a slot beyond the first free one would
    // leave a hole of records that hold no gang.
    if (slot < 1 || slot > Count() + 1)
        throw FatalIoError{EINVAL, "write " + std::string(kGangFileName) + " slot " + std::to_string(slot)};
    records_.Write(slot, g);
}

namespace {

using Wide = std::int32_t GangRecord::*;
using Narrow = std::int16_t GangRecord::*;
using Text = std::string GangRecord::*;

// Counts that several gangs change: attacks, transfers, covert operations.
constexpr Wide kWideCounts[] = {
    &GangRecord::score,       &GangRecord::grunts,      &GangRecord::henchmen,     &GangRecord::hitMen,
    &GangRecord::accountants, &GangRecord::lawyers,     &GangRecord::spies,        &GangRecord::judges,
    &GangRecord::bank,        &GangRecord::cash,        &GangRecord::casinos,      &GangRecord::drugCartels,
    &GangRecord::racketeering, &GangRecord::headquarters, &GangRecord::policemen, &GangRecord::bodyGuards,
    &GangRecord::territory,   &GangRecord::food,        &GangRecord::foodVendors,
};
constexpr Narrow kNarrowCounts[] = {
    &GangRecord::lawsRockets, &GangRecord::chemicalWeapons, &GangRecord::tanks, &GangRecord::apcs,
};
// Only the gang's own caller changes these; adding two runs' changes to a
// day stamp or a turn count would mean nothing.
constexpr Narrow kOwnNumbers[] = {
    &GangRecord::turnsLeft, &GangRecord::lastPlayDay, &GangRecord::protection,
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

void TellGone(Session& s, std::string_view text) {
    NewLine(s);
    SetColor(s, 1, 31);
    SendLine(s, text);
}

[[noreturn]] void CurrentGangGone(Session& s) {
    TellGone(s, "Your Gang is no longer in the game file - it could not be saved.");
    throw ProgramExit{1};
}

[[noreturn]] void GangFileMissing(Session& s) {
    SendLine(s, "Support File - KORVASH.DAT missing or bad!");
    SendLine(s, "Please notify SysOp immediately!");
    throw ProgramExit{1};
}

// Merges `ours` over its stored record in the open file (the gang lock held
// exclusively) and writes it; `ours` and `base` become what was written.
// False when the gang is no longer in the file.
bool StoreMerged(GangFile& f, GangRecord& ours, std::optional<GangRecord>& base, MergeRule rule, bool rescore) {
    GangRecord merged = ours;
    if (base) {
        const std::int32_t slot = FindGangSlot(f, *base);
        if (slot == 0) return false;
        GangRecord stored;
        if (!f.Read(slot, stored)) return false;
        merged = MergeGang(stored, *base, ours, rule);
        merged.gangNumber = Wrap16(slot);
    }
    // A record this run never read from the file goes to its own slot as it is.
    if (rescore) merged.score = ComputeScore(merged);
    f.Write(merged.gangNumber, merged);
    ours = merged;
    base = merged;
    return true;
}

bool SameGang(const GangRecord& a, const GangRecord& b) {
    return a.gangName == b.gangName && a.leaderName == b.leaderName;
}

// Stores rivalGang as StoreMerged does. When the rival is the caller's own
// gang, rivalGang was a copy of the caller's record: what was done to the
// copy goes into the caller's base as well, so the caller's next save
// overwrites it and only the caller's own changes remain.
bool StoreRival(GangFile& f, Session& s, MergeRule rule) {
    const GangRecord ours = s.rivalGang;
    const std::optional<GangRecord> base = s.rivalGangBase;
    if (!StoreMerged(f, s.rivalGang, s.rivalGangBase, rule, false)) return false;
    if (base && s.currentGangBase && SameGang(*base, *s.currentGangBase))
        *s.currentGangBase = MergeGang(*s.currentGangBase, *base, ours, MergeRule::AddChanges);
    return true;
}

// A gift is checked against both records as they are stored now, since
// another node may have taken or spent what this run still holds: the giver
// must still have every amount the receiver gains, and the receiver's food
// must stay within the 32-bit limit. Empty when the gift can be written.
std::string_view GiftRefusal(const Session& s, const GangRecord& giver, const GangRecord& receiver) {
    if (!s.rivalGangBase) return {};
    const GangRecord& giverBase = s.currentGangBase ? *s.currentGangBase : giver;
    for (const Wide f : kWideCounts) {
        const std::int32_t gain = Sub32(s.rivalGang.*f, (*s.rivalGangBase).*f);
        if (gain <= 0) continue;
        if (StoredAfter(giver, giverBase, s.currentGang, f) < 0)
            return "You no longer have that much to give - nothing was changed.";
        if (f == &GangRecord::food && StoredAfter(receiver, *s.rivalGangBase, s.rivalGang, f) > INT32_MAX)
            return "That Gang can't hold that much food - nothing was changed.";
    }
    return {};
}

void SaveCurrent(Session& s, bool rescore) {
    auto lock = LockForCaller(s, kGangLockName, LockMode::Exclusive);
    if (!lock) {
        if (rescore) s.currentGang.score = ComputeScore(s.currentGang);
        return;
    }
    auto f = GangFile::TryOpenExisting();
    if (!f) GangFileMissing(s);
    const bool stored = StoreMerged(*f, s.currentGang, s.currentGangBase, MergeRule::AddChanges, rescore);
    f->Close();
    if (!stored) CurrentGangGone(s);
}

}  // namespace

GangRecord MergeGang(const GangRecord& stored, const GangRecord& base, const GangRecord& ours, MergeRule rule) {
    GangRecord out = stored;
    for (const Wide f : kWideCounts) {
        if (rule == MergeRule::AddChanges)
            out.*f = Add32(stored.*f, Sub32(ours.*f, base.*f));
        else
            TakeIfChanged(out, base, ours, f);
    }
    for (const Narrow f : kNarrowCounts) {
        if (rule == MergeRule::AddChanges)
            out.*f = Add16(stored.*f, Sub16(ours.*f, base.*f));
        else
            TakeIfChanged(out, base, ours, f);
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

std::int16_t CountGangs(Session&) {
    GangFile f = OpenExistingOrFail();
    const std::int32_t n = f.Count();
    f.Close();
    return Wrap16(n);
}

bool ReadRival(Session& s, std::int32_t slot) {
    auto lock = LockForCaller(s, kGangLockName, LockMode::Shared);
    if (!lock) return false;
    if (slot < 1) throw FatalIoError{EINVAL, "read " + std::string(kGangFileName) + " slot " + std::to_string(slot)};
    GangFile f = OpenExistingOrFail();
    // The slot was counted before another node's purge or disband shrank
    // the file: that gang has gone.
    if (!f.Read(slot, s.rivalGang)) {
        f.Close();
        TellGone(s, "That Gang is no longer in the game - nothing was changed.");
        return false;
    }
    f.Close();
    s.rivalGangBase = s.rivalGang;
    return true;
}

bool WriteRival(Session& s, MergeRule rule) {
    auto lock = LockForCaller(s, kGangLockName, LockMode::Exclusive);
    if (!lock) return false;
    GangFile f = OpenExistingOrFail();
    const bool stored = StoreRival(f, s, rule);
    f.Close();
    if (!stored) TellGone(s, "That Gang is no longer in the game - nothing was changed.");
    return stored;
}

bool WriteRivalAndGang(Session& s) {
    auto lock = LockForCaller(s, kGangLockName, LockMode::Exclusive);
    if (!lock) return false;
    auto f = GangFile::TryOpenExisting();
    if (!f) GangFileMissing(s);
    // Both gangs are found before either is written.
    GangRecord giver = s.currentGang;
    if (s.currentGangBase) {
        const std::int32_t slot = FindGangSlot(*f, *s.currentGangBase);
        if (slot == 0 || !f->Read(slot, giver)) CurrentGangGone(s);
    }
    GangRecord receiver = s.rivalGang;
    if (s.rivalGangBase) {
        const std::int32_t slot = FindGangSlot(*f, *s.rivalGangBase);
        if (slot == 0 || !f->Read(slot, receiver)) {
            f->Close();
            TellGone(s, "That Gang is no longer in the game - nothing was changed.");
            return false;
        }
    }
    if (const std::string_view refusal = GiftRefusal(s, giver, receiver); !refusal.empty()) {
        f->Close();
        TellGone(s, refusal);
        return false;
    }
    StoreRival(*f, s, MergeRule::AddChanges);
    StoreMerged(*f, s.currentGang, s.currentGangBase, MergeRule::AddChanges, false);
    f->Close();
    return true;
}

bool SaveFoodSale(Session& s) {
    if (!s.currentGangBase) return true;
    auto lock = LockForCaller(s, kGangLockName, LockMode::Exclusive);
    if (!lock) return false;
    auto f = GangFile::TryOpenExisting();
    if (!f) GangFileMissing(s);
    const std::int32_t slot = FindGangSlot(*f, *s.currentGangBase);
    GangRecord stored;
    if (slot == 0 || !f->Read(slot, stored)) CurrentGangGone(s);
    if (StoredAfter(stored, *s.currentGangBase, s.currentGang, &GangRecord::food) < 0) {
        f->Close();
        TellGone(s, "You no longer have that much food - nothing was changed.");
        return false;
    }
    StoreMerged(*f, s.currentGang, s.currentGangBase, MergeRule::AddChanges, false);
    f->Close();
    return true;
}

void SaveGang(Session& s) { SaveCurrent(s, false); }

void RecomputeScore(Session& s) { SaveCurrent(s, true); }

}  // namespace kv
