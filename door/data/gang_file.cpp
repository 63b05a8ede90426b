#include "door/data/gang_file.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "door/runtime/errors.h"
#include "door/runtime/numbers.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(kGangRecordSize);

std::int64_t SlotOffset(std::int32_t slot) { return kRecord * slot; }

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

std::int32_t GangFile::Count() const {
    const std::int64_t records = file_.Size() / kRecord;
    if (records <= 1) return 0;
    return Wrap32(records - 1);
}

bool GangFile::Read(std::int32_t slot, GangRecord& out) const {
    if (slot < 1) return false;
    GangBytes bytes{};
    // A record cut short by the end of the file throws kErrReadPastEnd.
    if (!file_.ReadAt(SlotOffset(slot), bytes)) return false;
    out = DecodeGang(bytes);
    return true;
}

std::int32_t GangFile::Scan(const std::function<bool(std::int32_t, const GangRecord&)>& visit) const {
    // A chunk of records per read keeps a scan of 32767 gangs in a few
    // milliseconds and a few hundred KiB.
    constexpr std::int32_t kChunk = 256;
    const std::int32_t count = Count();
    std::vector<std::uint8_t> bytes;
    for (std::int32_t first = 1; first <= count; first += kChunk) {
        const std::int32_t n = std::min(kChunk, count - first + 1);
        bytes.resize(static_cast<std::size_t>(n) * kGangRecordSize);
        if (!file_.ReadAt(SlotOffset(first), bytes)) return 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto* at = bytes.data() + static_cast<std::size_t>(i) * kGangRecordSize;
            if (!visit(first + i, DecodeGang(std::span<const std::uint8_t, kGangRecordSize>(at, kGangRecordSize))))
                return first + i;
        }
    }
    return 0;
}

void GangFile::Write(std::int32_t slot, const GangRecord& g) {
    // Slot 0 is not a gang, and a slot beyond the first free one would
    // leave a hole of records that hold no gang.
    if (slot < 1 || slot > Count() + 1)
        throw FatalIoError{EINVAL, "write " + std::string(kGangFileName) + " slot " + std::to_string(slot)};
    const GangBytes bytes = EncodeGang(g);
    file_.WriteAt(SlotOffset(slot), bytes);
}

std::int16_t CountGangs(Session&) {
    GangFile f = OpenExistingOrFail();
    const std::int32_t n = f.Count();
    f.Close();
    return Wrap16(n);
}

void ReadRival(Session& s, std::int32_t slot) {
    GangFile f = OpenExistingOrFail();
    if (!f.Read(slot, s.rivalGang))
        throw FatalIoError{kErrReadPastEnd, "read " + std::string(kGangFileName) + " slot " + std::to_string(slot)};
    f.Close();
}

void WriteRival(Session& s) {
    GangFile f = OpenExistingOrFail();
    f.Write(s.rivalGang.gangNumber, s.rivalGang);
    f.Close();
}

void SaveGang(Session& s) {
    auto f = GangFile::TryOpenExisting();
    if (!f) {
        SendLine(s, "Support File - KORVASH.DAT missing or bad!");
        SendLine(s, "Please notify SysOp immediately!");
        throw ProgramExit{1};
    }
    f->Write(s.currentGang.gangNumber, s.currentGang);
    f->Close();
}

void RecomputeScore(Session& s) {
    s.currentGang.score = ComputeScore(s.currentGang);
    SaveGang(s);
}

}  // namespace kv
