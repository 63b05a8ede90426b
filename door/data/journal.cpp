#include "door/data/journal.h"

// KORVASH.JNL, format KVJNL004. All numbers little-endian; "~x" is x's
// complement, kept beside a number that some node reads without the lock
// that guards it, so that a half-written one is never taken.
//
// Header (kHeaderSize = 152 bytes):
//   offset size  field                                   guarded by
//        0    8  magic "KVJNL004"                        -
//        8    8  last: the last entry's number           gang lock
//       16    8  ~last
//       24    8  tail: where the log ends                gang lock
//       32    8  applied: last entry written in place    gang lock
//       40    8  ~applied
//       48    8  appliedAt: where the entry after it begins
//       56    8  applying: last entry whose writes in    gang lock
//                place may have begun
//       64    8  ~applying
//       72    8  generation of the log                   gang lock
//       80    8  ~generation
//       88    8  gang durable: last entry recorded       durable mark's byte
//                durable in KORVASH.DAT
//       96    8  config durable: the same in CONFIG.KOR  durable mark's byte
//      104    8  gang fence: first entry a failed sync   durable mark's byte
//                of KORVASH.DAT may have lost (0 none)
//      112    8  config fence: the same for CONFIG.KOR   durable mark's byte
//      120    8  synced: last entry known synced in the  sync's byte
//                journal
//      128    8  ~synced
//      136    8  journal fence: first entry a failed     sync's byte
//                sync of the journal may have lost
//      144    8  ~journal fence
// The gang lock's part (8 to 88) is written by one write, as are the
// durable marks with their fences (88 to 120); the byte locks are on bytes
// 2^40 (durable mark) and 2^40 + 1 (sync) of the journal, far past any
// byte it holds.
//
// Log, from kHeaderSize to tail, one entry after another:
//   offset size  field
//        0    4  "KVJE"
//        4    4  the entry's size, checksum included
//        8    8  number
//       16    4  count of writes; then each write:
//                1 target (1 KORVASH.DAT, 2 CONFIG.KOR), 8 offset,
//                4 length, the bytes
//      end-8  8  checksum (FNV-1a 64) of the log's generation (none for
//                generation 0) and every byte of the entry before it
// A log's entries are numbered one after the other; an entry whose
// checksum fails under the header's generation is no entry of this log.
//
// Invariants (cited below as J1 ... J9):
//   J1  Counter order, whenever the header is decoded or written:
//       applied <= applying <= last, kHeaderSize <= appliedAt <= tail;
//       and, read under the gang lock, each durable mark <= applied, and
//       synced <= last. Marks and synced only rise within a generation and
//       may lag (a lower one costs work, never a change).
//   J2  No write in place before its entry is synced in the journal.
//   J3  applying is raised before an entry's writes in place and applied
//       after them; a read without the gang lock holds only when no entry
//       past the ones it laid over the file began to be written meanwhile
//       (applying <= the view's last; emptying the log for a change that
//       bypasses it counts one number begun that no entry takes).
//   J4  Emptying the log (a cut back, a compaction, the reset, a refusal
//       at start-up) raises the generation, so no entry of the old
//       log is ever read again; entry numbers go on rising across it.
//   J5  A durable mark covers an entry only once a sync of its file that
//       followed the entry's writes there succeeded, and synced one only
//       once a sync of the journal that followed its append did; neither
//       passes its fence, which a failed sync sets. A data file's fence
//       only start-up clears, after writing the entries again and syncing
//       them; the journal's, a sync that first wrote the log again.
//   J6  Roll-forward replays only entries of the current generation; their
//       writes are absolute and the latest per place is written, so a
//       replay of an entry already durable changes nothing and lagging
//       marks are safe.
//   J7  An entry whose writes do not all lie within their files as they
//       are is refused whole: nothing of it is written, no file grows by
//       a replay (a new gang is appended outside the journal, synced,
//       before any entry can name it).
//   J8  The journal's name is durable (its directory synced) before any
//       write in place that an entry in it covers.
//   J9  The files are synced through descriptors open since before their
//       writes where the writer syncs them itself, so a write-back error
//       reaches the node whose write it was; any node that sees one sets
//       the fence (J5).
//
// What each step moves (the gang lock held unless said):
//   commit   appends an entry: last += 1, tail grows; a cut back first
//            when the log is past its bound (every entry durable: J4).
//   sync     (no gang lock; the sync's byte) syncs the journal, synced =
//            the header's last then; on failure, journal fence.
//   apply    applying = the last entry synced, writes in place, applied =
//            appliedAt's entry = applying (J2, J3, J7).
//   finish   (no gang lock) syncs the files written, raises the durable
//            marks up to what was applied (J5, J9).
//   settle   syncs the journal and applies every whole entry; a torn one is
//            dropped (last = the last whole one).
//   recover  (start-up) replays every entry past the marks or a fence,
//            syncs, marks everything durable and clears the fences; a
//            refused entry empties the log (J4, J6, J7).
//   empty    (before a compaction or the reset) settles, syncs the files,
//            raises the generation and last, applied = applying = last,
//            synced in the journal.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "door/base/check.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"

namespace kv {

namespace {

constexpr std::string_view kMagic = "KVJNL004";
constexpr std::int64_t kLastAt = 8;
constexpr std::int64_t kGangPartEnd = 88;
constexpr std::int64_t kDurableAt = 88;
constexpr std::int64_t kFenceAt = 104;
constexpr std::int64_t kSyncedAt = 120;
constexpr std::int64_t kJournalFenceAt = 136;
constexpr std::int64_t kHeaderSize = 152;
// Journals older versions left: one change, whole or torn; a log whose
// every change was applied in place at its commit; and a log of one
// generation only, with no fences.
constexpr std::string_view kSingleMagic = "KVJNL001";
constexpr std::string_view kAppliedMagic = "KVJNL002";
constexpr std::int64_t kAppliedHeaderSize = 48;
constexpr std::int64_t kAppliedDurableAt = 32;
constexpr std::string_view kOneLogMagic = "KVJNL003";
constexpr std::int64_t kOneLogHeaderSize = 88;
constexpr std::int64_t kOneLogDurableAt = 56;
constexpr std::string_view kEntryMagic = "KVJE";
constexpr std::size_t kEntryHeadSize = 4 + 4 + 8 + 4;
constexpr std::size_t kWriteHeadSize = 1 + 8 + 4;
constexpr std::size_t kChecksumSize = 8;
// Past this the log starts again from its beginning, once every entry is
// durable in place: a few hundred commits.
constexpr std::int64_t kLogBound = std::int64_t{256} * 1024;
constexpr std::int64_t kDurableLockByte = std::int64_t{1} << 40;
constexpr std::int64_t kSyncLockByte = kDurableLockByte + 1;

std::uint64_t Checksum(const std::uint8_t* data, std::size_t n, std::uint64_t generation) {
    std::uint64_t h = 14695981039346656037ULL;
    const auto mix = [&h](std::uint8_t b) {
        h ^= b;
        h *= 1099511628211ULL;
    };
    if (generation != 0)
        for (int i = 0; i < 8; ++i) mix(static_cast<std::uint8_t>(generation >> (8 * i)));
    for (std::size_t i = 0; i < n; ++i) mix(data[i]);
    return h;
}

void PutLe(std::vector<std::uint8_t>& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t GetLe(const std::uint8_t* in, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{in[i]} << (8 * i);
    return v;
}

std::string_view TargetName(JournalTarget t) {
    return t == JournalTarget::ConfigFile ? kConfigFileName : kGangFileName;
}

[[noreturn]] void Fail(std::string_view what, std::string_view name) {
    throw FatalIoError{errno != 0 ? errno : EIO, std::string(what) + " " + std::string(name)};
}

// The writes of one change as encoded in an entry (or an older version's
// journal) from `at` to `end`; nullopt when they don't fill it exactly.
std::optional<std::vector<JournalWrite>> DecodeWrites(const std::vector<std::uint8_t>& b, std::size_t at,
                                                      std::size_t end, std::uint64_t count) {
    std::vector<JournalWrite> writes;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (end - at < kWriteHeadSize) return std::nullopt;
        const auto target = static_cast<JournalTarget>(b[at]);
        if (target != JournalTarget::GangFile && target != JournalTarget::ConfigFile) return std::nullopt;
        const std::uint64_t offset = GetLe(&b[at + 1], 8);
        const std::uint64_t length = GetLe(&b[at + 9], 4);
        at += kWriteHeadSize;
        if (offset > static_cast<std::uint64_t>(INT64_MAX) - length || end - at < length) return std::nullopt;
        const auto first = b.begin() + static_cast<std::ptrdiff_t>(at);
        writes.push_back({target, static_cast<std::int64_t>(offset),
                          std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(length))});
        at += length;
    }
    if (at != end) return std::nullopt;
    return writes;
}

// The entry at `at` of a log of `generation`, and where it ends; nullopt
// when it is not whole. An entry the header counts is whole while the gang
// lock is held (it was written before the header), so a reader holding it
// may skip the checksum.
std::optional<std::pair<JournalEntry, std::size_t>> DecodeEntryAt(const std::vector<std::uint8_t>& b, std::size_t at,
                                                                  std::uint64_t generation, bool checked = true) {
    if (at > b.size() || b.size() - at < kEntryHeadSize + kChecksumSize) return std::nullopt;
    if (!std::equal(kEntryMagic.begin(), kEntryMagic.end(), b.begin() + static_cast<std::ptrdiff_t>(at)))
        return std::nullopt;
    const std::uint64_t size = GetLe(&b[at + 4], 4);
    if (size < kEntryHeadSize + kChecksumSize || size > b.size() - at) return std::nullopt;
    const std::size_t body = at + static_cast<std::size_t>(size) - kChecksumSize;
    if (checked && GetLe(&b[body], 8) != Checksum(&b[at], body - at, generation)) return std::nullopt;
    auto writes = DecodeWrites(b, at + kEntryHeadSize, body, GetLe(&b[at + 16], 4));
    if (!writes) return std::nullopt;
    return std::pair{JournalEntry{GetLe(&b[at + 8], 8), std::move(*writes)}, at + static_cast<std::size_t>(size)};
}

// The gang lock's part of the header.
struct Header {
    std::uint64_t last = 0;
    std::uint64_t tail = kHeaderSize;
    std::uint64_t applied = 0;
    std::uint64_t appliedAt = kHeaderSize;
    std::uint64_t applying = 0;
    std::uint64_t generation = 0;
};

// J1, on every header decoded or about to be written.
void CheckOrder(const Header& h) {
    KV_CHECK(h.applied <= h.applying && h.applying <= h.last, "journal counters: applied <= applying <= last");
    KV_CHECK(static_cast<std::uint64_t>(kHeaderSize) <= h.appliedAt && h.appliedAt <= h.tail,
             "journal log: header <= applied entry's end <= tail");
}

std::vector<std::uint8_t> ReadAll(const File& journal) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(journal.Size()));
    if (!bytes.empty() && !journal.ReadAt(0, bytes)) bytes.clear();  // cut to nothing meanwhile
    return bytes;
}

std::vector<std::uint8_t> EncodeHeader(const Header& h) {
    CheckOrder(h);
    std::vector<std::uint8_t> b;
    for (const std::uint64_t v : {h.last, ~h.last, h.tail, h.applied, ~h.applied, h.appliedAt, h.applying, ~h.applying,
                                  h.generation, ~h.generation})
        PutLe(b, v, 8);
    return b;
}

// nullopt for a file that is not this version's journal, or whose numbers
// were caught half written. A reader without the gang lock may catch some
// numbers of a header before a write and others after it, each whole: out
// of order, that is a torn read too. Read under the lock, or at rest, out
// of order is a broken J1.
std::optional<Header> DecodeHeader(const std::uint8_t* b, bool locked) {
    if (!std::equal(kMagic.begin(), kMagic.end(), b)) return std::nullopt;
    const Header h{GetLe(b + 8, 8),  GetLe(b + 24, 8), GetLe(b + 32, 8),
                   GetLe(b + 48, 8), GetLe(b + 56, 8), GetLe(b + 72, 8)};
    if (GetLe(b + 16, 8) != ~h.last || GetLe(b + 40, 8) != ~h.applied || GetLe(b + 64, 8) != ~h.applying ||
        GetLe(b + 80, 8) != ~h.generation)
        return std::nullopt;
    const bool ordered = h.applied <= h.applying && h.applying <= h.last &&
                         static_cast<std::uint64_t>(kHeaderSize) <= h.appliedAt && h.appliedAt <= h.tail;
    if (!locked && !ordered) return std::nullopt;
    CheckOrder(h);
    return h;
}

// `locked`: with the gang lock held (shared or exclusive), so that no
// write of the header can be under way.
std::optional<Header> ReadHeaderAt(int fd, bool locked = true) {
    std::uint8_t b[kGangPartEnd] = {};
    ssize_t n;
    do {
        errno = 0;
        n = ::pread(fd, b, sizeof b, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail("read", kJournalFileName);
    if (n != sizeof b) return std::nullopt;
    return DecodeHeader(b, locked);
}

std::optional<Header> ReadHeader(const File& journal, bool locked = true) { return ReadHeaderAt(journal.fd(), locked); }

void WriteHeader(File& journal, const Header& h) { journal.WriteAt(kLastAt, EncodeHeader(h)); }

// The last entry whose writes are durable in each file, and the fences.
struct Marks {
    std::uint64_t gangFile = 0;
    std::uint64_t configFile = 0;
    std::uint64_t gangFence = 0;
    std::uint64_t configFence = 0;
    std::uint64_t Of(JournalTarget t) const { return t == JournalTarget::GangFile ? gangFile : configFile; }
    bool Fenced() const { return gangFence != 0 || configFence != 0; }
};

// The whole entries of `generation` from `at` on, each numbered one after
// the one before, and where they end.
std::pair<std::vector<JournalEntry>, std::size_t> EntriesFrom(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                                              std::uint64_t generation, bool checked = true) {
    std::vector<JournalEntry> entries;
    while (auto e = DecodeEntryAt(bytes, at, generation, checked)) {
        if (!entries.empty() && e->first.number != entries.back().number + 1) break;
        entries.push_back(std::move(e->first));
        at = e->second;
    }
    return {std::move(entries), at};
}

// The log from where the first entry not applied begins to its end.
std::vector<std::uint8_t> ReadUnapplied(const File& journal, const Header& h) {
    const std::int64_t size = journal.Size();
    const auto at = static_cast<std::int64_t>(std::min<std::uint64_t>(h.appliedAt, static_cast<std::uint64_t>(size)));
    const auto end = static_cast<std::int64_t>(std::min<std::uint64_t>(h.tail, static_cast<std::uint64_t>(size)));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(end - at, 0)));
    // Short only when the log is cut under a reader that holds no lock; its
    // second look at the header then sees the change and it reads again.
    if (!bytes.empty() && !journal.ReadAt(at, bytes)) bytes.clear();
    return bytes;
}

// The entries after the last one applied, up to `through`.
std::vector<JournalEntry> Unapplied(const File& journal, const Header& h, std::uint64_t through, bool checked = true) {
    std::vector<JournalEntry> out;
    for (JournalEntry& e : EntriesFrom(ReadUnapplied(journal, h), 0, h.generation, checked).first)
        if (e.number > h.applied && e.number <= std::min(through, h.last)) out.push_back(std::move(e));
    return out;
}

bool WritesConfig(const std::vector<JournalWrite>& writes) {
    return std::any_of(writes.begin(), writes.end(),
                       [](const JournalWrite& w) { return w.target == JournalTarget::ConfigFile; });
}

std::optional<File>& Slot(JournalDataFiles& files, JournalTarget t) {
    return t == JournalTarget::GangFile ? files.gangFile : files.configFile;
}

// The file a write goes to, opened once for the step; nullptr when it is no
// longer there, and so has nothing to receive its part.
File* DataFile(JournalDataFiles& files, JournalTarget target) {
    std::optional<File>& f = Slot(files, target);
    if (!f) {
        errno = 0;
        f = File::TryOpen(TargetName(target), File::Mode::ReadWrite);
        if (!f) {
            if (errno == ENOENT) return nullptr;
            Fail("open", TargetName(target));
        }
    }
    return &*f;
}

// J7: whether every write lies within its file as it is now.
bool Fits(JournalDataFiles& files, const std::vector<JournalWrite>& writes) {
    for (const JournalWrite& w : writes) {
        const File* f = DataFile(files, w.target);
        if (f == nullptr) continue;
        const auto end = static_cast<std::uint64_t>(w.offset) + w.bytes.size();
        if (end > static_cast<std::uint64_t>(f->Size())) return false;
    }
    return true;
}

void Refused(std::uint64_t number) {
    std::fprintf(stderr, "%s: entry %llu refused: it writes past the end of its file\n",
                 std::string(kJournalFileName).c_str(), static_cast<unsigned long long>(number));
}

std::optional<FileLock> LockDurableMark() {
    return FileLock::AcquireByte(kJournalFileName, LockMode::Exclusive, kDurableLockByte);
}

std::uint64_t ReadNumberAt(int fd, std::int64_t at) {
    std::uint8_t b[8] = {};
    ssize_t n;
    do {
        errno = 0;
        n = ::pread(fd, b, sizeof b, at);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail("read", kJournalFileName);
    return n == sizeof b ? GetLe(b, 8) : 0;
}

void WriteNumbersAt(int fd, const std::vector<std::uint64_t>& numbers, std::int64_t at) {
    std::vector<std::uint8_t> b;
    for (const std::uint64_t v : numbers) PutLe(b, v, 8);
    ssize_t n;
    do {
        errno = 0;
        n = ::pwrite(fd, b.data(), b.size(), at);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(b.size())) Fail("write", kJournalFileName);
}

// A number kept with its complement: 0 when it was caught half written.
std::uint64_t ReadChecked(int fd, std::int64_t at) {
    const std::uint64_t v = ReadNumberAt(fd, at);
    return ReadNumberAt(fd, at + 8) == ~v ? v : 0;
}

Marks ReadMarks(int fd) {
    return {ReadNumberAt(fd, kDurableAt), ReadNumberAt(fd, kDurableAt + 8), ReadNumberAt(fd, kFenceAt),
            ReadNumberAt(fd, kFenceAt + 8)};
}

void WriteMarks(int fd, const Marks& m) {
    WriteNumbersAt(fd, {m.gangFile, m.configFile, m.gangFence, m.configFence}, kDurableAt);
}

// A mark rises to `entry`, but never past its fence (J5).
void Raise(std::uint64_t& mark, std::uint64_t fence, std::uint64_t entry) {
    if (fence != 0) entry = std::min(entry, fence - 1);
    mark = std::max(mark, entry);
}

// Records every entry up to `entry` durable in the files named; a mark is
// only ever raised. A mark that can't be had now lags (J1, J6).
void MarkDurable(std::uint64_t entry, bool gangFile, bool configFile) {
    const auto mark = LockDurableMark();
    if (!mark) return;
    Marks m = ReadMarks(mark->fd());
    if (gangFile) Raise(m.gangFile, m.gangFence, entry);
    if (configFile) Raise(m.configFile, m.configFence, entry);
    WriteMarks(mark->fd(), m);
}

// Marks read as none when their lock is busy: a roll-forward then replays
// the whole log of this generation, which changes nothing done (J6).
Marks Durable() {
    const auto mark = LockDurableMark();
    return mark ? ReadMarks(mark->fd()) : Marks{};
}

// J5: a failed sync of `target` may have lost the writes of every entry
// not yet recorded durable there. Set even when the lock stays busy: a
// fence set late still holds back every mark raised after it.
void SetFence(JournalTarget target) {
    const int saved = errno;
    const auto mark = LockDurableMark();
    std::optional<File> journal;
    if (!mark) journal = File::Open(kJournalFileName, File::Mode::ReadWrite);
    const int fd = mark ? mark->fd() : journal->fd();
    Marks m = ReadMarks(fd);
    std::uint64_t& fence = target == JournalTarget::GangFile ? m.gangFence : m.configFence;
    const std::uint64_t first = m.Of(target) + 1;
    fence = fence == 0 ? first : std::min(fence, first);
    WriteMarks(fd, m);
    errno = saved;
}

// The files written synced through the descriptors the writes went
// through (J9); a file not written by this step is synced through one
// opened now. A failure sets the file's fence and is fatal.
void SyncDataFiles(JournalDataFiles& files, bool gangFile, bool configFile) {
    for (const JournalTarget target : {JournalTarget::GangFile, JournalTarget::ConfigFile}) {
        if (!(target == JournalTarget::GangFile ? gangFile : configFile)) continue;
        File* f = DataFile(files, target);
        if (f == nullptr) continue;
        try {
            f->SyncData();
        } catch (const FatalIoError&) {
            SetFence(target);
            throw;
        }
    }
}

void CloseDataFiles(JournalDataFiles& files) {
    for (std::optional<File>* f : {&files.gangFile, &files.configFile})
        if (*f) (*f)->Close();
}

// A change's writes in place, CONFIG.LCK held for one to CONFIG.KOR (taken
// here unless the caller holds it); with `durable`, only those to a file
// where entry `number` may not be durable. False, with nothing written,
// for an entry that does not fit its files (J7).
bool Apply(JournalDataFiles& files, const std::vector<JournalWrite>& all, std::uint64_t number,
           const Marks& durable = {}, bool configHeld = false) {
    std::vector<JournalWrite> writes;
    for (const JournalWrite& w : all)
        if (number > durable.Of(w.target)) writes.push_back(w);
    std::optional<FileLock> config;
    if (!configHeld && WritesConfig(writes)) {
        config = FileLock::Acquire(kConfigLockName, LockMode::Exclusive);
        if (!config) throw FatalIoError{EAGAIN, "lock " + std::string(kConfigLockName)};
    }
    if (!Fits(files, writes)) return false;
    for (const JournalWrite& w : writes)
        if (File* f = DataFile(files, w.target)) f->WriteAt(w.offset, w.bytes);
    return true;
}

// The last entry known synced, read with or without the sync's lock.
std::uint64_t ReadSynced(int fd) { return ReadChecked(fd, kSyncedAt); }

std::uint64_t ReadJournalFence(int fd) { return ReadChecked(fd, kJournalFenceAt); }

void WriteJournalFence(int fd, std::uint64_t fence) { WriteNumbersAt(fd, {fence, ~fence}, kJournalFenceAt); }

// Records every entry up to `entry` synced in the journal, with the sync's
// lock held; never past the journal's fence.
void RaiseSynced(const FileLock& sync, std::uint64_t entry) {
    const std::uint64_t fence = ReadJournalFence(sync.fd());
    if (fence != 0) entry = std::min(entry, fence - 1);
    if (ReadSynced(sync.fd()) >= entry) return;
    WriteNumbersAt(sync.fd(), {entry, ~entry}, kSyncedAt);
}

void MarkSynced(std::uint64_t entry) {
    if (const auto sync = FileLock::AcquireByte(kJournalFileName, LockMode::Exclusive, kSyncLockByte))
        RaiseSynced(*sync, entry);
}

// A failed sync of the journal: what it held past the last entry known
// synced may be lost (J5, J9).
[[noreturn]] void JournalSyncFailed(int lockFd) {
    const int saved = errno;
    const std::uint64_t first = ReadSynced(lockFd) + 1;
    const std::uint64_t fence = ReadJournalFence(lockFd);
    WriteJournalFence(lockFd, fence == 0 ? first : std::min(fence, first));
    errno = saved;
    Fail("sync", kJournalFileName);
}

// Syncs the journal through `journal`, the gang lock held; after a failed
// sync (its fence set) the log's entries are written again first, so that
// the sync covers them whatever the failed one lost. The sync's lock is
// taken only then, or for a failure: a settle under the gang lock never
// waits for the syncs of committers.
void SyncLog(File& journal, const Header& h) {
    std::optional<FileLock> sync;
    const bool fenced = ReadJournalFence(journal.fd()) != 0;
    if (fenced) {
        sync = FileLock::AcquireByte(kJournalFileName, LockMode::Exclusive, kSyncLockByte);
        if (h.tail > static_cast<std::uint64_t>(kHeaderSize)) {
            std::vector<std::uint8_t> log(static_cast<std::size_t>(h.tail) - kHeaderSize);
            if (journal.ReadAt(kHeaderSize, log)) journal.WriteAt(kHeaderSize, log);
        }
    }
    errno = 0;
    if (::fdatasync(journal.fd()) != 0) {
        const int saved = errno;
        if (!sync) sync = FileLock::AcquireByte(kJournalFileName, LockMode::Exclusive, kSyncLockByte);
        errno = saved;
        JournalSyncFailed(sync ? sync->fd() : journal.fd());
    }
    if (fenced) WriteJournalFence(sync ? sync->fd() : journal.fd(), 0);
}

// An older version's log, every change in it applied at its commit: what
// may not be durable in place is rolled forward.
void RollForwardApplied(const std::vector<std::uint8_t>& bytes, bool configHeld) {
    if (bytes.size() < static_cast<std::size_t>(kAppliedHeaderSize)) return;
    const Marks durable{GetLe(&bytes[kAppliedDurableAt], 8), GetLe(&bytes[kAppliedDurableAt + 8], 8)};
    const auto entries = EntriesFrom(bytes, kAppliedHeaderSize, 0).first;
    JournalDataFiles files;
    bool gangFile = false;
    bool configFile = false;
    for (const JournalEntry& e : entries) {
        if (!Apply(files, e.writes, e.number, durable, configHeld)) {
            Refused(e.number);
            break;
        }
        for (const JournalWrite& w : e.writes)
            if (e.number > durable.Of(w.target)) (w.target == JournalTarget::GangFile ? gangFile : configFile) = true;
    }
    SyncDataFiles(files, gangFile, configFile);
    CloseDataFiles(files);
}

// The previous version's log (one generation, its entries within its tail):
// every whole entry not recorded durable in its file is rolled forward,
// once the journal is synced (J2).
void RollForwardOneLog(File& journal, const std::vector<std::uint8_t>& bytes, bool configHeld) {
    if (bytes.size() < static_cast<std::size_t>(kOneLogHeaderSize)) return;
    const std::uint64_t tail = std::min<std::uint64_t>(GetLe(&bytes[24], 8), bytes.size());
    const std::vector<std::uint8_t> log(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(tail));
    const Marks durable{GetLe(&bytes[kOneLogDurableAt], 8), GetLe(&bytes[kOneLogDurableAt + 8], 8)};
    const auto entries = EntriesFrom(log, kOneLogHeaderSize, 0).first;
    if (entries.empty()) return;
    journal.SyncData();
    JournalDataFiles files;
    for (const JournalEntry& e : entries) {
        if (!Apply(files, e.writes, e.number, durable, configHeld)) {
            Refused(e.number);
            break;
        }
    }
    SyncDataFiles(files, true, true);
    CloseDataFiles(files);
}

// A header for an empty log, after what an older version left was rolled
// forward.
Header Start(File& journal, bool configHeld) {
    const std::vector<std::uint8_t> bytes = ReadAll(journal);
    const auto starts = [&](std::string_view magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    if (starts(kSingleMagic) && bytes.size() >= 8 + 4 + kChecksumSize) {
        const std::size_t body = bytes.size() - kChecksumSize;
        if (GetLe(&bytes[body], 8) == Checksum(bytes.data(), body, 0))
            if (const auto writes = DecodeWrites(bytes, 12, body, GetLe(&bytes[8], 4))) {
                JournalDataFiles files;
                if (!Apply(files, *writes, 1, {}, configHeld)) Refused(1);
                SyncDataFiles(files, true, true);
                CloseDataFiles(files);
            }
    }
    if (starts(kAppliedMagic)) RollForwardApplied(bytes, configHeld);
    if (starts(kOneLogMagic)) RollForwardOneLog(journal, bytes, configHeld);
    // The log's room is written once, so that a commit's sync overwrites
    // blocks the file already has instead of growing it (which would cost
    // the filesystem's own journal a commit as well).
    std::vector<std::uint8_t> fresh(kMagic.begin(), kMagic.end());
    fresh.resize(kLogBound, 0);
    const std::vector<std::uint8_t> header = EncodeHeader(Header{});
    std::copy(header.begin(), header.end(), fresh.begin() + kLastAt);
    std::vector<std::uint8_t> numbers;
    for (int i = 0; i < 2; ++i) {
        PutLe(numbers, 0, 8);
        PutLe(numbers, ~std::uint64_t{0}, 8);
    }
    std::copy(numbers.begin(), numbers.end(), fresh.begin() + kSyncedAt);
    journal.TruncateTo(0);
    journal.WriteAt(0, fresh);
    journal.SyncData();
    // J8: the name lasts before anything goes in place under it.
    SyncDirectoryOf(journal.name());
    return Header{};
}

Header Open(File& journal, bool configHeld = false) {
    if (const auto h = ReadHeader(journal)) return *h;
    return Start(journal, configHeld);
}

std::size_t EntrySize(const std::vector<JournalWrite>& writes) {
    std::size_t size = kEntryHeadSize + kChecksumSize;
    for (const JournalWrite& w : writes) size += kWriteHeadSize + w.bytes.size();
    return size;
}

// Makes every entry durable (one sync of the journal) and applies in place
// those not yet applied: a node may have died between its append and its
// sync, or before it applied what was synced. Whole entries that don't fit
// their files are refused, with every entry after them (J7).
void SettleOpen(File& journal, Header& h, JournalDataFiles& files, bool configHeld = false) {
    if (h.applied >= h.last) return;
    SyncLog(journal, h);
    const auto bytes = ReadUnapplied(journal, h);
    const auto entries = EntriesFrom(bytes, 0, h.generation).first;
    // J3: readers without the lock see the writes in place begin.
    h.applying = h.last;
    WriteHeader(journal, h);
    std::uint64_t last = h.applied;
    std::uint64_t tail = h.appliedAt;
    std::uint64_t at = h.appliedAt;
    for (const JournalEntry& e : entries) {
        at += EntrySize(e.writes);
        if (e.number <= h.applied || e.number > h.last) continue;
        if (!Apply(files, e.writes, e.number, {}, configHeld)) {
            Refused(e.number);
            break;
        }
        last = e.number;
        tail = at;
    }
    // Only up to the last whole entry: a torn one's number goes to the next
    // commit, which must not find itself covered by this sync.
    MarkSynced(last);
    h.last = last;
    h.tail = tail;
    h.applied = h.last;
    h.applying = h.last;
    h.appliedAt = h.tail;
    WriteHeader(journal, h);
}

// J4: the log emptied, its old entries of another generation from now on.
void EmptyLog(Header& h) {
    h.tail = kHeaderSize;
    h.appliedAt = kHeaderSize;
    h.generation += 1;
}

// With every entry durable in place, the log holds nothing it needs; while
// a mark lags (its lock busy, or a fence) the log goes on growing instead.
void CutBack(File& journal, Header& h, bool configHeld = false) {
    JournalDataFiles files;
    SettleOpen(journal, h, files, configHeld);
    Marks m = Durable();
    if (m.gangFile < h.last || m.configFile < h.last) {
        SyncDataFiles(files, m.gangFile < h.last, m.configFile < h.last);
        MarkDurable(h.last, true, true);
        m = Durable();
    }
    CloseDataFiles(files);
    if (m.gangFile < h.last || m.configFile < h.last) return;
    EmptyLog(h);
    WriteHeader(journal, h);
}

// KORVASH.JNL for writing. One left read-only (by an older version that
// gave it CONFIG.KOR's permissions) is given the game directory's where
// this process may; else the failure says what to fix.
std::optional<File> OpenForWriting(File::Mode mode) {
    errno = 0;
    auto journal = File::TryOpen(kJournalFileName, mode);
    if (journal || errno != EACCES) return journal;
    const std::string path = GameFilePath(kJournalFileName);
    struct stat st {};
    const auto wanted = NewFileMode(kJournalFileName);
    if (wanted && ::stat(path.c_str(), &st) == 0 && ::chmod(path.c_str(), (st.st_mode & 07777) | (*wanted & 0220)) == 0)
        journal = File::TryOpen(kJournalFileName, mode);
    if (!journal) {
        errno = EACCES;
        Fail("open", std::string(kJournalFileName) + " for writing (make it writable by the BBS's user)");
    }
    return journal;
}

// A journal this process could open for writing though its owner can't
// write it (left by a run as root): the owner's and group's write bits
// back, where this process may give them; where it may not, another
// node's open says so.
void KeepWritable(const File& journal) {
    struct stat st {};
    if (::fstat(journal.fd(), &st) != 0 || (st.st_mode & 0200) != 0) return;
    if (const auto wanted = NewFileMode(kJournalFileName))
        static_cast<void>(::fchmod(journal.fd(), (st.st_mode & 07777) | (*wanted & 0220)));
}

std::optional<File> OpenExisting() {
    auto journal = OpenForWriting(File::Mode::ReadWrite);
    if (!journal && errno != ENOENT) Fail("open", kJournalFileName);
    return journal;
}

// What the changes not yet in place write, read with any lock on the gang
// file held (or none, by a view where it can't be taken).
struct Pending {
    std::vector<JournalWrite> gangWrites;
    bool config = false;
};

Pending ReadPending(const File& journal, bool lockHeld) {
    Pending p;
    const auto h = ReadHeader(journal, lockHeld);
    if (h && h->applied < h->last) {
        for (JournalEntry& e : Unapplied(journal, *h, h->last, !lockHeld)) {
            for (JournalWrite& w : e.writes) {
                if (w.target == JournalTarget::ConfigFile) p.config = true;
                else p.gangWrites.push_back(std::move(w));
            }
        }
    }
    return p;
}

// Whether a change not yet in place writes CONFIG.KOR, which is read only
// in place, or is not whole; read without the gang lock, a commit under way
// may show as one, and so does a journal an older version left.
bool ConfigUnapplied() {
    auto journal = File::TryOpen(kJournalFileName, File::Mode::ReadOnly);
    if (!journal || journal->Size() == 0) return false;
    const auto h = ReadHeader(*journal, false);
    bool config = !h;
    if (h && h->applied < h->last) {
        const auto entries = Unapplied(*journal, *h, h->last);
        // One that is not whole is dropped by settling.
        config = entries.size() != h->last - h->applied;
        for (const JournalEntry& e : entries) config = config || WritesConfig(e.writes);
    }
    journal->Close();
    return config;
}

bool MayWrite(std::string_view name) {
    const auto path = FindGameFile(name);
    return !path || ::access(path->c_str(), W_OK) == 0;
}

enum class Settled { Done, Busy, ReadOnly };

Settled SettleIfWaiting() {
    if (!ConfigUnapplied()) return Settled::Done;
    if (!MayWrite(kJournalFileName) || !MayWrite(kGangFileName) || !MayWrite(kConfigFileName)) return Settled::ReadOnly;
    const auto lock = FileLock::AcquireWherePossible(kGangLockName, LockMode::Exclusive, LockWaitBound());
    if (!lock) return Settled::Busy;
    if (!lock->held()) return Settled::ReadOnly;
    SettleJournal(*lock);
    return Settled::Done;
}

// The journal synced whole again after a failed sync (SyncLog), with the
// sync's lock `sync` let go for the gang lock, in the usual order; returns
// the last entry then known synced.
std::uint64_t RepairLog(std::optional<FileLock>& sync) {
    sync.reset();
    const auto lock = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (!lock) throw FatalIoError{EAGAIN, "lock " + std::string(kGangLockName)};
    auto journal = OpenExisting();
    if (!journal) throw FatalIoError{ENOENT, "open " + std::string(kJournalFileName)};
    const auto h = ReadHeader(*journal);
    if (!h) throw FatalIoError{EIO, "read " + std::string(kJournalFileName)};
    SyncLog(*journal, *h);
    MarkSynced(h->last);
    const std::uint64_t synced = ReadSynced(journal->fd());
    journal->Close();
    return synced;
}

// Syncs the journal unless a sync since entry `entry` was appended did,
// through `journal`, the descriptor the entry was written through (J9).
// Returns the last entry known durable there, and whether this node made
// the sync (and so writes in place what it covered). A node whose entry
// came while another's sync was under way waits on the sync's byte itself
// until that sync ends, then looks again: most find their entry covered by
// the sync that ended or by the next one, which covers every entry
// appended before it began (J5). Every waiter asks for the byte
// exclusively, so each is had in turn; a waiter that merely watched for
// the end of a sync would hold the byte against the next syncer, and a
// crowd of them would keep every sync from starting. An entry at or past
// the journal's fence can't be made durable until start-up has written the
// log again.
std::pair<std::uint64_t, bool> SyncThrough(std::uint64_t entry, const File& journal) {
    for (;;) {
        if (const std::uint64_t synced = ReadSynced(journal.fd()); synced >= entry) return {synced, false};
        auto sync = FileLock::AcquireByte(kJournalFileName, LockMode::Exclusive, kSyncLockByte);
        if (!sync) {
            // Another node's sync is past the wait: this one syncs by itself.
            errno = 0;
            if (::fdatasync(journal.fd()) != 0) Fail("sync", kJournalFileName);
            return {entry, true};
        }
        if (const std::uint64_t synced = ReadSynced(sync->fd()); synced >= entry) return {synced, false};
        if (const std::uint64_t fence = ReadJournalFence(sync->fd()); fence != 0 && fence <= entry) {
            // What a failed sync may have lost is written again and synced
            // first, under the gang lock, as nothing may be appended or cut
            // back meanwhile.
            const std::uint64_t synced = RepairLog(sync);
            if (synced >= entry) return {synced, true};
            continue;
        }
        // Every entry the header counts was whole before this sync began,
        // so the sync covers the entries other nodes appended meanwhile.
        const auto h = ReadHeaderAt(sync->fd(), false);
        const std::uint64_t last = h ? std::max(h->last, entry) : entry;
        errno = 0;
        if (::fdatasync(journal.fd()) != 0) JournalSyncFailed(sync->fd());
        RaiseSynced(*sync, last);
        KV_CHECK(ReadSynced(sync->fd()) <= last, "journal counters: synced <= last");
        return {last, true};
    }
}

// Under the gang lock, applies in place, in order, what is durable in the
// journal up to `durable`, through `files`; returns the last entry applied
// in place, or nullopt when the lock was busy past the wait (a later
// commit's sync applies it, and readers meanwhile take it from the log).
std::optional<std::uint64_t> ApplyThrough(std::uint64_t entry, std::uint64_t durable, JournalDataFiles& files) {
    auto journal = OpenExisting();
    if (!journal) return std::nullopt;
    // A later commit's holder of the lock may have applied it already.
    if (const auto before = ReadHeader(*journal, false); before && before->applied >= entry) return before->applied;
    const auto lock = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (!lock) return std::nullopt;
    auto h = ReadHeader(*journal);
    if (!h) return std::nullopt;
    if (h->applied < entry) {
        const std::vector<std::uint8_t> bytes = ReadUnapplied(*journal, *h);
        std::vector<std::pair<JournalEntry, std::size_t>> batch;
        std::size_t at = 0;
        while (auto e = DecodeEntryAt(bytes, at, h->generation, false)) {
            const std::uint64_t n = e->first.number;
            if (n != (batch.empty() ? h->applied : batch.back().first.number) + 1 || n > durable || n > h->last) break;
            at = e->second;
            batch.push_back(std::move(*e));
        }
        if (!batch.empty()) {
            // J3: the writes in place are seen to begin before they do; a
            // mark an apply that failed left higher stays until applied
            // reaches it.
            const std::uint64_t begun = h->applying;
            h->applying = std::max(begun, batch.back().first.number);
            WriteHeader(*journal, *h);
            const std::uint64_t base = h->appliedAt;
            for (const auto& [e, end] : batch) {
                if (!Apply(files, e.writes, e.number)) break;  // J7: left to a settle, which refuses it
                h->applied = e.number;
                h->appliedAt = base + end;
            }
            h->applying = std::max(begun, h->applied);
            WriteHeader(*journal, *h);
        }
    }
    journal->Close();
    return h->applied;
}

}  // namespace

ChangeKeptError::ChangeKeptError(const FatalIoError& e)
    : FatalIoError(e.code, std::string(e.what()) + " (the change is kept in " + std::string(kJournalFileName) +
                               " and goes in place at the next start)") {}

std::vector<std::uint8_t> EncodeJournalEntry(std::uint64_t number, const std::vector<JournalWrite>& writes,
                                             std::uint64_t generation) {
    std::vector<std::uint8_t> out(kEntryMagic.begin(), kEntryMagic.end());
    PutLe(out, 0, 4);
    PutLe(out, number, 8);
    PutLe(out, writes.size(), 4);
    for (const JournalWrite& w : writes) {
        PutLe(out, static_cast<std::uint8_t>(w.target), 1);
        PutLe(out, static_cast<std::uint64_t>(w.offset), 8);
        PutLe(out, w.bytes.size(), 4);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    const std::uint64_t size = out.size() + kChecksumSize;
    for (int i = 0; i < 4; ++i) out[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    PutLe(out, Checksum(out.data(), out.size(), generation), 8);
    return out;
}

std::vector<JournalEntry> DecodeJournalEntries(const std::vector<std::uint8_t>& journal) {
    if (journal.size() < kHeaderSize) return {};
    const auto h = DecodeHeader(journal.data(), true);
    if (!h) return {};
    return EntriesFrom(journal, kHeaderSize, h->generation).first;
}

std::optional<JournalState> DecodeJournalState(const std::vector<std::uint8_t>& journal) {
    if (journal.size() < kHeaderSize) return std::nullopt;
    const auto h = DecodeHeader(journal.data(), true);
    if (!h) return std::nullopt;
    const auto checked = [&](std::int64_t at) {
        const std::uint64_t v = GetLe(&journal[static_cast<std::size_t>(at)], 8);
        return GetLe(&journal[static_cast<std::size_t>(at) + 8], 8) == ~v ? v : 0;
    };
    const auto at = [&](std::int64_t offset) { return GetLe(&journal[static_cast<std::size_t>(offset)], 8); };
    return JournalState{h->last,     h->applied,    at(kDurableAt), at(kDurableAt + 8), checked(kSyncedAt),
                        h->applying, h->generation, at(kFenceAt),   at(kFenceAt + 8),   checked(kJournalFenceAt)};
}

std::vector<std::uint8_t> EncodeJournalFile(const JournalState& state, const std::vector<JournalEntry>& entries) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    std::vector<std::uint8_t> log;
    Header h;
    h.last = state.last;
    h.applied = state.applied;
    h.applying = std::max(state.applying, state.applied);
    h.generation = state.generation;
    h.appliedAt = 0;
    for (const JournalEntry& e : entries) {
        const std::vector<std::uint8_t> entry = EncodeJournalEntry(e.number, e.writes, state.generation);
        if (e.number <= state.applied) h.appliedAt = log.size() + entry.size();
        log.insert(log.end(), entry.begin(), entry.end());
    }
    h.tail = static_cast<std::uint64_t>(kHeaderSize) + log.size();
    h.appliedAt += kHeaderSize;
    const std::vector<std::uint8_t> header = EncodeHeader(h);
    out.insert(out.end(), header.begin(), header.end());
    for (const std::uint64_t v : {state.gangDurable, state.configDurable, state.gangFence, state.configFence,
                                  state.synced, ~state.synced, state.journalFence, ~state.journalFence})
        PutLe(out, v, 8);
    out.insert(out.end(), log.begin(), log.end());
    return out;
}

void JournalSync::Add(JournalSync&& other) {
    gangFile_ = gangFile_ || other.gangFile_;
    configFile_ = configFile_ || other.configFile_;
    pending_ = pending_ || other.pending_;
    entry_ = std::max(entry_, other.entry_);
    other.entry_ = 0;
    // The earliest descriptors are kept: they were open before any write
    // of this step's, so they see any error one of those met.
    if (!journal_) journal_ = std::move(other.journal_);
    if (!inPlace_.gangFile) inPlace_.gangFile = std::move(other.inPlace_.gangFile);
    if (!inPlace_.configFile) inPlace_.configFile = std::move(other.inPlace_.configFile);
}

void JournalSync::Finish() {
    if (entry_ == 0) return;
    const std::uint64_t entry = entry_;
    entry_ = 0;
    std::uint64_t applied = entry;
    if (pending_) {
        // From this sync on the change outlasts a power cut; only then may
        // its writes go in place (J2). The node that made the sync writes in
        // place, and syncs there, every entry it covered.
        const auto [durable, made] = SyncThrough(entry, *journal_);
        if (!made) return;
        try {
            const auto through = ApplyThrough(entry, durable, inPlace_);
            if (!through) return;
            applied = *through;
        } catch (const FatalIoError& e) {
            throw ChangeKeptError(e);
        }
    }
    // Every entry up to `applied` is in place by now: the sync of a file
    // makes their writes there durable too, so its mark may cover them (J5).
    // A later commit's sync may have covered them already; one that covered
    // this entry only does not do for the others.
    try {
        const Marks m = Durable();
        const bool gangFile = gangFile_ && m.gangFile < applied;
        const bool configFile = configFile_ && m.configFile < applied;
        SyncDataFiles(inPlace_, gangFile, configFile);
        MarkDurable(applied, gangFile_, configFile_);
        CloseDataFiles(inPlace_);
    } catch (const FatalIoError& e) {
        throw ChangeKeptError(e);
    }
}

JournalSync CommitWrites(const std::vector<JournalWrite>& writes, File* open) {
    if (writes.empty()) return {};
    std::optional<File> made;
    if (open == nullptr) made = OpenForWriting(File::Mode::CreateReadWrite);
    File& journal = open != nullptr ? *open : *made;
    KeepWritable(journal);
    const bool configHeld = WritesConfig(writes);
    const bool existed = ReadHeader(journal).has_value();
    Header h = Open(journal, configHeld);
    if (h.tail > static_cast<std::uint64_t>(kHeaderSize) && h.tail + EntrySize(writes) > kLogBound)
        CutBack(journal, h, configHeld);
    const std::vector<std::uint8_t> entry = EncodeJournalEntry(h.last + 1, writes, h.generation);
    journal.WriteAt(static_cast<std::int64_t>(h.tail), entry);
    h.tail += entry.size();
    h.last += 1;
    WriteHeader(journal, h);
    JournalSync sync;
    for (const JournalWrite& w : writes) {
        sync.gangFile_ = sync.gangFile_ || w.target == JournalTarget::GangFile;
        sync.configFile_ = sync.configFile_ || w.target == JournalTarget::ConfigFile;
    }
    sync.entry_ = h.last;
    // CONFIG.KOR is read only in place, so a change to it is synced and
    // applied before the lock is let go, with every change before it.
    // Others are synced once the lock is let go, together with what other
    // nodes appended meanwhile; readers meanwhile take them from the log.
    if (sync.configFile_ || !existed) {
        SettleOpen(journal, h, sync.inPlace_, configHeld);
    } else {
        sync.pending_ = true;
        sync.journal_ = journal.Duplicate();
    }
    if (made) made->Close();
    return sync;
}

void SettleJournal(const FileLock&) {
    auto journal = OpenExisting();
    if (!journal) return;
    Header h = Open(*journal);
    JournalDataFiles files;
    SettleOpen(*journal, h, files);
    CloseDataFiles(files);
    journal->Close();
}

namespace {

// Each place gets only the last bytes any entry past its file's mark wrote
// there: a reader without the gang lock (who lays the log's later entries
// over what it reads) then sees each record go from its bytes to the same
// or newer ones, never back to older ones. Stops before an entry that does
// not fit its files (J7); returns the last entry taken.
std::uint64_t ReplayLatest(JournalDataFiles& files, const std::vector<JournalEntry>& entries, const Marks& durable) {
    std::size_t fitting = 0;
    for (; fitting < entries.size(); ++fitting) {
        if (!Fits(files, entries[fitting].writes)) {
            Refused(entries[fitting].number);
            break;
        }
    }
    std::vector<JournalWrite> writes;
    std::set<std::tuple<JournalTarget, std::int64_t, std::size_t>> later;
    for (std::size_t i = fitting; i-- > 0;) {
        const JournalEntry& e = entries[i];
        for (auto w = e.writes.rbegin(); w != e.writes.rend(); ++w) {
            if (e.number <= durable.Of(w->target)) continue;
            if (later.emplace(w->target, w->offset, w->bytes.size()).second) writes.push_back(*w);
        }
    }
    std::reverse(writes.begin(), writes.end());
    Apply(files, writes, 1);
    return fitting == 0 ? 0 : entries[fitting - 1].number;
}

// Start-up's record of a replay: every entry durable in both files, the
// fences cleared (the replay wrote again and synced all they held back).
void MarkAllDurable(std::uint64_t last) {
    const auto mark = LockDurableMark();
    if (!mark) return;
    Marks m = ReadMarks(mark->fd());
    m = {std::max(m.gangFile, last), std::max(m.configFile, last), 0, 0};
    WriteMarks(mark->fd(), m);
}

}  // namespace

void RecoverJournal(const FileLock&) {
    auto journal = OpenExisting();
    if (!journal) return;
    Header h = Open(*journal);
    const Marks durable = Durable();
    const auto [entries, end] = EntriesFrom(ReadAll(*journal), kHeaderSize, h.generation);
    const std::uint64_t whole = entries.empty() ? 0 : entries.back().number;
    const bool fenced = durable.Fenced() || ReadJournalFence(journal->fd()) != 0;
    const auto past = [&](const JournalEntry& e, JournalTarget t) {
        return std::any_of(e.writes.begin(), e.writes.end(),
                           [&](const JournalWrite& w) { return w.target == t && e.number > durable.Of(t); });
    };
    const bool any = std::any_of(entries.begin(), entries.end(), [&](const JournalEntry& e) {
        return past(e, JournalTarget::GangFile) || past(e, JournalTarget::ConfigFile);
    });
    JournalDataFiles files;
    if (!fenced && !any) {
        SettleOpen(*journal, h, files);
        CloseDataFiles(files);
        journal->Close();
        return;
    }
    KV_CHECK(durable.gangFile <= h.applied && durable.configFile <= h.applied,
             "journal counters: durable marks <= applied");
    KV_CHECK(entries.empty() || whole >= h.applied, "journal counters: the log holds every entry applied");
    // A node may be between its append and its sync: nothing goes in place
    // before it is durable in the journal (J2).
    SyncLog(*journal, h);
    // J3, then J6 and J7.
    h.applying = std::max({h.applying, h.last, whole});
    h.last = h.applying;
    WriteHeader(*journal, h);
    const std::uint64_t taken = ReplayLatest(files, entries, durable);
    bool gangFile = durable.gangFence != 0;
    bool configFile = durable.configFence != 0;
    for (const JournalEntry& e : entries) {
        if (e.number > taken) break;
        gangFile = gangFile || past(e, JournalTarget::GangFile);
        configFile = configFile || past(e, JournalTarget::ConfigFile);
    }
    SyncDataFiles(files, gangFile, configFile);
    CloseDataFiles(files);
    if (entries.empty()) {
        // Only a fence to clear; entries the header counted but the log
        // does not hold whole are dropped.
        h.last = h.applied;
        h.tail = h.appliedAt;
    } else if (taken == whole) {
        // The log as it is, every entry in it now in place and durable; a
        // torn entry's number goes to the next commit.
        h.last = whole;
        h.tail = end;
    } else {
        // The refused entry and every one after it leave the log (J4, J7).
        h.last = std::max(h.last, whole);
        EmptyLog(h);
    }
    h.applied = h.last;
    h.applying = h.last;
    h.appliedAt = h.tail;
    WriteHeader(*journal, h);
    MarkSynced(h.last);
    MarkAllDurable(h.last);
    journal->Close();
}

void EmptyJournal(const FileLock&) {
    auto journal = OpenExisting();
    if (!journal) return;
    Header h = Open(*journal);
    JournalDataFiles files;
    SettleOpen(*journal, h, files);
    const Marks m = Durable();
    KV_CHECK(m.gangFile <= h.applied && m.configFile <= h.applied, "journal counters: durable marks <= applied");
    SyncDataFiles(files, m.gangFile < h.last, m.configFile < h.last);
    CloseDataFiles(files);
    MarkDurable(h.last, true, true);
    // J4, and a number that no entry takes: a reader without the lock that
    // took the log's entries before this change sees it counted applied,
    // and reads again instead of laying them over the files as the change
    // leaves them.
    EmptyLog(h);
    h.last += 1;
    h.applied = h.last;
    h.applying = h.last;
    WriteHeader(*journal, h);
    journal->SyncData();
    MarkSynced(h.last);
    journal->Close();
}

void SettleWaitingJournal() { SettleIfWaiting(); }

void SettleConfigChanges(const FileLock& gangLockHeld) {
    auto journal = File::TryOpen(kJournalFileName, File::Mode::ReadOnly);
    if (!journal) return;
    const bool config = ReadPending(*journal, true).config;
    journal->Close();
    if (config) SettleJournal(gangLockHeld);
}

std::vector<JournalWrite> UnappliedGangWrites(const File& journal, bool lockHeld) {
    return ReadPending(journal, lockHeld).gangWrites;
}

std::optional<UnlockedView> BeginUnlockedRead(const File& journal) {
    const auto h = ReadHeader(journal, false);
    if (!h) return std::nullopt;
    UnlockedView view;
    view.last = h->last;
    if (h->applied >= h->last) return view;
    const auto entries = Unapplied(journal, *h, h->last, true);
    // A log cut back meanwhile holds other entries where these were.
    if (entries.size() != h->last - h->applied || entries.front().number != h->applied + 1) return std::nullopt;
    for (const JournalEntry& e : entries)
        for (const JournalWrite& w : e.writes)
            if (w.target == JournalTarget::GangFile) view.gangWrites.push_back(w);
    return view;
}

bool UnlockedReadHeld(const File& journal, const UnlockedView& view) {
    // J3: an apply begun since the view began may have been read half done.
    // A cut back alone changes nothing in place, so a read across one holds.
    const auto h = ReadHeader(journal, false);
    return h && h->applying <= view.last;
}

void FenceAfterFailedSync(JournalTarget target) {
    if (FindGameFile(kJournalFileName)) SetFence(target);
}

std::optional<FileLock> LockGangFileShared() { return FileLock::Acquire(kGangLockName, LockMode::Shared); }

std::optional<FileLock> LockGangFileForChange() { return FileLock::Acquire(kGangLockName, LockMode::Exclusive); }

std::optional<FileLock> LockGangFileExclusive() {
    auto lock = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (lock) SettleJournal(*lock);
    return lock;
}

}  // namespace kv
