// Record files of any length (a torn last record, a file shorter than one
// record, whole ones): counts, reads and scans see exactly the whole
// records, a write changes only its own record, an append lands after the
// last whole one; and the gang and mail files' readers over the same bytes
// agree with them. Each input runs in a fresh folder of its own (on tmpfs
// where there is one, as the syncs there cost nothing); the working
// directory is back where it was between inputs, so the fuzzer's own
// relative paths still work.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "door/base/errors.h"
#include "door/data/gang_file.h"
#include "door/data/mail_file.h"
#include "door/data/record_file.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"
#include "fuzz/fuzz_check.h"

namespace {

std::string g_dir;
int g_home = -1;  // the working directory the fuzzer was started in

// In the folder for as long as an input runs.
struct InFolder {
    InFolder() {
        if (::chdir(g_dir.c_str()) != 0) std::abort();
    }
    ~InFolder() {
        if (::fchdir(g_home) != 0) std::abort();
    }
};

void RemoveDir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

void Put(std::string_view name, const std::string& bytes) {
    kv::File f = kv::File::Open(name, kv::File::Mode::TruncateReadWrite);
    if (!bytes.empty()) f.WriteAt(0, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    f.Close();
}

std::string Get(std::string_view name) {
    const std::vector<std::uint8_t> b = kv::ReadWholeFile(name);
    return std::string(b.begin(), b.end());
}

template <typename Codec>
constexpr std::int64_t kSize = static_cast<std::int64_t>(Codec::kSize);

// Record i of `bytes` (zeros past their end, for a torn tail).
template <typename Codec>
typename Codec::Record At(const std::string& bytes, std::int64_t i) {
    std::array<std::uint8_t, Codec::kSize> r{};
    const auto from = static_cast<std::size_t>(i * kSize<Codec>);
    if (from < bytes.size()) std::memcpy(r.data(), bytes.data() + from, std::min(Codec::kSize, bytes.size() - from));
    return Codec::Decode(r);
}

// `bytes` with record i replaced by r, grown as far as it needs.
template <typename Codec>
std::string WithRecord(std::string bytes, std::int64_t i, const typename Codec::Record& r) {
    const auto enc = Codec::Encode(r);
    const auto from = static_cast<std::size_t>(i * kSize<Codec>);
    if (bytes.size() < from + Codec::kSize) bytes.resize(from + Codec::kSize, '\0');
    std::memcpy(bytes.data() + from, enc.data(), Codec::kSize);
    return bytes;
}

// Reading the record a torn tail begins is never a record: it is absent,
// or the fatal short read RecordFile documents.
template <typename F>
void AbsentOrShortRead(F read) {
    try {
        FUZZ_CHECK(!read());
    } catch (const kv::FatalIoError& e) {
        FUZZ_CHECK(e.code == kv::kErrReadPastEnd);
    }
}

template <typename Codec>
void CheckRecordFile(const std::string& bytes, std::uint8_t first, std::uint8_t stop, std::uint8_t slot) {
    using Records = kv::RecordFile<Codec>;
    using Record = typename Codec::Record;
    const std::int64_t whole = static_cast<std::int64_t>(bytes.size()) / kSize<Codec>;
    const bool torn = static_cast<std::int64_t>(bytes.size()) % kSize<Codec> != 0;
    Put("RECORDS.DAT", bytes);
    Records f(kv::File::Open("RECORDS.DAT", kv::File::Mode::ReadWrite));
    FUZZ_CHECK(f.Count() == whole);

    const std::int64_t from = first % (whole + 2);
    std::int64_t next = from;
    FUZZ_CHECK(f.Scan(from, [&](std::int64_t i, const Record& r) {
        FUZZ_CHECK(i == next++);
        FUZZ_CHECK(r == At<Codec>(bytes, i));
        return true;
    }) == -1);
    FUZZ_CHECK(next == std::max(from, whole));
    const std::int64_t stopAt = stop % (whole + 1);
    FUZZ_CHECK(f.Scan(0, [&](std::int64_t i, const Record&) { return i != stopAt; }) == (stopAt < whole ? stopAt : -1));
    const std::vector<Record> all = f.ReadAll(from);
    FUZZ_CHECK(static_cast<std::int64_t>(all.size()) == std::max<std::int64_t>(whole - from, 0));
    for (std::size_t i = 0; i < all.size(); ++i)
        FUZZ_CHECK(all[i] == At<Codec>(bytes, from + static_cast<std::int64_t>(i)));

    Record r;
    for (std::int64_t i = 0; i < whole; ++i) {
        FUZZ_CHECK(f.Read(i, r));
        FUZZ_CHECK(r == At<Codec>(bytes, i));
    }
    if (torn) AbsentOrShortRead([&] { return f.Read(whole, r); });
    else FUZZ_CHECK(!f.Read(whole, r));
    FUZZ_CHECK(!f.Read(whole + 1, r));

    // The torn tail's bytes (or zeros) as a record: written over one record
    // up to the first past the whole ones, then appended.
    const Record tail = At<Codec>(bytes, whole);
    const std::int64_t w = slot % (whole + 1);
    f.Write(w, tail);
    std::string want = WithRecord<Codec>(bytes, w, tail);
    FUZZ_CHECK(Get("RECORDS.DAT") == want);
    const std::int64_t count = f.Count();
    FUZZ_CHECK(count == static_cast<std::int64_t>(want.size()) / kSize<Codec>);
    f.Append(tail);
    want = WithRecord<Codec>(want, count, tail);
    FUZZ_CHECK(Get("RECORDS.DAT") == want);
    FUZZ_CHECK(f.Count() == count + 1 && want.size() == static_cast<std::size_t>((count + 1) * kSize<Codec>));
    FUZZ_CHECK(f.Read(count, r) && r == tail);
    f.Close();
}

void CheckGangFile(const std::string& bytes, std::uint8_t pick) {
    using Codec = kv::GangCodec;
    const std::int64_t whole = static_cast<std::int64_t>(bytes.size()) / kSize<Codec>;
    const bool torn = static_cast<std::int64_t>(bytes.size()) % kSize<Codec> != 0;
    const std::int32_t gangs = whole > 1 ? static_cast<std::int32_t>(whole - 1) : 0;
    Put(kv::kGangFileName, bytes);
    FUZZ_CHECK(kv::CountStoredGangs() == gangs);

    auto f = kv::GangFile::TryOpenExisting();
    FUZZ_CHECK(f.has_value());
    FUZZ_CHECK(f->Count() == gangs);
    std::int32_t next = 1;
    FUZZ_CHECK(f->Scan([&](std::int32_t slot, const kv::GangRecord& g) {
        FUZZ_CHECK(slot == next++);
        FUZZ_CHECK(g == At<Codec>(bytes, slot));
        return true;
    }) == 0);
    FUZZ_CHECK(next == gangs + 1);
    kv::GangRecord g;
    FUZZ_CHECK(!f->Read(0, g));
    if (gangs > 0) {
        const std::int32_t slot = 1 + pick % gangs;
        const kv::GangRecord base = At<Codec>(bytes, slot);
        // Its own record matches it, so it is found, wherever its number
        // points (unless that is a torn record).
        if (!torn || base.gangNumber != gangs + 1) {
            const std::int32_t found = kv::FindGangSlot(*f, base);
            FUZZ_CHECK(found >= 1 && found <= gangs);
            FUZZ_CHECK(f->Read(found, g) && g.gangName == base.gangName && g.leaderName == base.leaderName);
        }
        std::optional<kv::GangRecord> rivalBase;
        kv::GangRecord rival;
        f->Close();
        FUZZ_CHECK(kv::ReadRivalGang(slot, {rival, rivalBase}) == kv::FileOutcome::Ok);
        FUZZ_CHECK(rival == base && rivalBase == base);
    } else {
        f->Close();
    }
    std::optional<kv::GangRecord> rivalBase;
    kv::GangRecord rival;
    if (torn && whole >= 1)
        AbsentOrShortRead([&] { return kv::ReadRivalGang(gangs + 1, {rival, rivalBase}) != kv::FileOutcome::Gone; });
    FUZZ_CHECK(kv::ReadRivalGang(gangs + 2, {rival, rivalBase}) == kv::FileOutcome::Gone);
}

void CheckMailFile(const std::string& bytes, std::uint8_t pick, std::uint8_t shownCount) {
    using Codec = kv::MailCodec;
    const std::int64_t whole = static_cast<std::int64_t>(bytes.size()) / kSize<Codec>;
    std::vector<kv::MailRecord> all;
    for (std::int64_t i = 0; i < whole; ++i) all.push_back(At<Codec>(bytes, i));
    Put(kv::kMailFileName, bytes);

    const auto everyone = [](const kv::MailRecord&) { return true; };
    kv::MailRead read = kv::ReadMailFor(everyone);
    FUZZ_CHECK(read.outcome == kv::FileOutcome::Ok && read.mine == all);

    // A message appended over a torn tail follows the whole ones.
    const kv::MailRecord added = At<Codec>(bytes, whole);
    FUZZ_CHECK(kv::AppendMail(added) == kv::FileOutcome::Ok);
    all.push_back(added);
    read = kv::ReadMailFor(everyone);
    FUZZ_CHECK(read.outcome == kv::FileOutcome::Ok && read.mine == all);
    FUZZ_CHECK(Get(kv::kMailFileName).size() == all.size() * kv::kMailRecordSize);

    // One addressee's first messages shown and deleted: everything else
    // stays, in order.
    const std::string to = all[pick % all.size()].toName;
    const auto isMine = [&](const kv::MailRecord& m) { return m.toName == to; };
    read = kv::ReadMailFor(isMine);
    std::vector<kv::MailRecord> mine;
    for (const kv::MailRecord& m : all)
        if (isMine(m)) mine.push_back(m);
    FUZZ_CHECK(read.outcome == kv::FileOutcome::Ok && read.mine == mine);
    const std::size_t shown = shownCount % (mine.size() + 1);
    FUZZ_CHECK(kv::DeleteShownMail(std::vector<kv::MailRecord>(mine.begin(),
                                                               mine.begin() + static_cast<std::ptrdiff_t>(shown)),
                                   isMine) == kv::FileOutcome::Ok);
    std::vector<kv::MailRecord> kept;
    std::size_t dropped = 0;
    for (const kv::MailRecord& m : all) {
        if (isMine(m) && dropped < shown) {
            ++dropped;
            continue;
        }
        kept.push_back(m);
    }
    read = kv::ReadMailFor(everyone);
    FUZZ_CHECK(read.outcome == kv::FileOutcome::Ok && read.mine == kept);
    FUZZ_CHECK(Get(kv::kMailFileName).size() == kept.size() * kv::kMailRecordSize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string dir = std::string(base) + "/korvash-fuzz-XXXXXX";
    g_home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g_home < 0 || ::mkdtemp(dir.data()) == nullptr) std::abort();
    g_dir = dir;
    std::atexit(RemoveDir);
    // Nothing else takes the locks here.
    kv::SetLockWaitBound(std::chrono::milliseconds(0));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const InFolder here;
    FuzzedDataProvider fdp(data, size);
    const bool mail = fdp.ConsumeBool();
    const auto first = fdp.ConsumeIntegral<std::uint8_t>();
    const auto stop = fdp.ConsumeIntegral<std::uint8_t>();
    const auto slot = fdp.ConsumeIntegral<std::uint8_t>();
    const std::string bytes = fdp.ConsumeRemainingBytesAsString();
    if (mail) {
        CheckRecordFile<kv::MailCodec>(bytes, first, stop, slot);
        CheckMailFile(bytes, first, stop);
    } else {
        CheckRecordFile<kv::GangCodec>(bytes, first, stop, slot);
        CheckGangFile(bytes, first);
    }
    return 0;
}
