#pragma once
// KORVASH.DAT: gangs in slots 1..N of 423-byte records; slot 0 holds no
// gang. Every Part that scans, reads or writes gangs goes through here.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "door/data/gang_record.h"
#include "door/platform/files.h"

namespace kv {

struct Session;

inline constexpr std::string_view kGangFileName = "KORVASH.DAT";

class GangFile {
public:
    // Opens KORVASH.DAT read/write, creating it empty when it is missing.
    // Any failure is fatal.
    static GangFile OpenOrCreate();
    // Opens an existing KORVASH.DAT; nullopt when it can't be opened.
    static std::optional<GangFile> TryOpenExisting();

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
    void Close() { file_.Close(); }
    File& file() { return file_; }

private:
    explicit GangFile(File f) : file_(std::move(f)) {}
    File file_;
};

// Helpers shared by the Parts that act on other gangs.
std::int16_t CountGangs(Session& s);
void ReadRival(Session& s, std::int32_t slot);
void WriteRival(Session& s);

// Writes currentGang to its slot; a missing file gets the two-line message
// and exit code 1.
void SaveGang(Session& s);
// currentGang.score = ComputeScore(currentGang), then SaveGang.
void RecomputeScore(Session& s);

// Removes every record whose gangNumber is n, renumbers the later ones,
// keeps slot 0; through KOR2.DAT.
void CompactGangFile(std::int16_t n);

}  // namespace kv
