#include "door/data/journal.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <tuple>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/base/game_files.h"
#include "door/platform/files.h"

namespace kv {

namespace {

// Header: magic; under the gang lock the last entry's number, where the log
// ends, the last entry applied in place and where the entry after it
// begins (the two numbers each with its complement, so that a node reading
// them without that lock never takes a half-written one); for KORVASH.DAT and
// CONFIG.KOR the last entry whose writes there are recorded durable (under
// the durable mark's byte lock); and the last entry known synced in the
// journal (under the sync's byte lock, with its complement, as it is read
// without that lock too). A mark for each file lets a commit sync only the
// file it wrote.
constexpr std::string_view kMagic = "KVJNL003";
constexpr std::int64_t kLastAt = 8;
constexpr std::int64_t kDurableAt = 56;
constexpr std::int64_t kSyncedAt = 72;
constexpr std::int64_t kHeaderSize = 88;
// Journals older versions left: one change, whole or torn; and a log whose
// every change was applied in place at its commit.
constexpr std::string_view kSingleMagic = "KVJNL001";
constexpr std::string_view kAppliedMagic = "KVJNL002";
constexpr std::int64_t kAppliedHeaderSize = 48;
constexpr std::int64_t kAppliedDurableAt = 32;
constexpr std::string_view kEntryMagic = "KVJE";
constexpr std::size_t kEntryHeadSize = 4 + 4 + 8 + 4;
constexpr std::size_t kWriteHeadSize = 1 + 8 + 4;
constexpr std::size_t kChecksumSize = 8;
// Past this the log starts again from its beginning, once every entry is
// durable in place: a few hundred commits.
constexpr std::int64_t kLogBound = std::int64_t{256} * 1024;
// The durable mark's lock and the journal sync's, far past any byte the
// journal holds.
constexpr std::int64_t kDurableLockByte = std::int64_t{1} << 40;
constexpr std::int64_t kSyncLockByte = kDurableLockByte + 1;

std::uint64_t Checksum(const std::uint8_t* data, std::size_t n) {
    std::uint64_t h = 14695981039346656037ULL;
    for (std::size_t i = 0; i < n; ++i) {
        h ^= data[i];
        h *= 1099511628211ULL;
    }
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
        if (offset > static_cast<std::uint64_t>(INT64_MAX) || end - at < length) return std::nullopt;
        const auto first = b.begin() + static_cast<std::ptrdiff_t>(at);
        writes.push_back({target, static_cast<std::int64_t>(offset),
                          std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(length))});
        at += length;
    }
    if (at != end) return std::nullopt;
    return writes;
}

// The entry at `at`, and where it ends; nullopt when it is not whole. An
// entry the header counts is whole while the gang lock is held (it was
// written before the header), so a reader holding it may skip the checksum.
std::optional<std::pair<JournalEntry, std::size_t>> DecodeEntryAt(const std::vector<std::uint8_t>& b, std::size_t at,
                                                                  bool checked = true) {
    if (at > b.size() || b.size() - at < kEntryHeadSize + kChecksumSize) return std::nullopt;
    if (!std::equal(kEntryMagic.begin(), kEntryMagic.end(), b.begin() + static_cast<std::ptrdiff_t>(at)))
        return std::nullopt;
    const std::uint64_t size = GetLe(&b[at + 4], 4);
    if (size < kEntryHeadSize + kChecksumSize || size > b.size() - at) return std::nullopt;
    const std::size_t body = at + static_cast<std::size_t>(size) - kChecksumSize;
    if (checked && GetLe(&b[body], 8) != Checksum(&b[at], body - at)) return std::nullopt;
    auto writes = DecodeWrites(b, at + kEntryHeadSize, body, GetLe(&b[at + 16], 4));
    if (!writes) return std::nullopt;
    return std::pair{JournalEntry{GetLe(&b[at + 8], 8), std::move(*writes)}, at + static_cast<std::size_t>(size)};
}

struct Header {
    std::uint64_t last = 0;
    std::uint64_t tail = kHeaderSize;
    std::uint64_t applied = 0;
    std::uint64_t appliedAt = kHeaderSize;
};

std::vector<std::uint8_t> ReadAll(const File& journal) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(journal.Size()));
    if (!bytes.empty() && !journal.ReadAt(0, bytes)) bytes.clear();  // cut to nothing meanwhile
    return bytes;
}

std::vector<std::uint8_t> EncodeHeader(const Header& h) {
    std::vector<std::uint8_t> b;
    PutLe(b, h.last, 8);
    PutLe(b, ~h.last, 8);
    PutLe(b, h.tail, 8);
    PutLe(b, h.applied, 8);
    PutLe(b, ~h.applied, 8);
    PutLe(b, h.appliedAt, 8);
    return b;
}

// nullopt for a file that is not this version's journal, or whose last
// number was caught half written.
std::optional<Header> DecodeHeader(const std::uint8_t* b) {
    if (!std::equal(kMagic.begin(), kMagic.end(), b)) return std::nullopt;
    const Header h{GetLe(b + 8, 8), GetLe(b + 24, 8), GetLe(b + 32, 8), GetLe(b + 48, 8)};
    if (GetLe(b + 16, 8) != ~h.last || GetLe(b + 40, 8) != ~h.applied) return std::nullopt;
    return h;
}

std::optional<Header> ReadHeaderAt(int fd) {
    std::uint8_t b[kDurableAt] = {};
    ssize_t n;
    do {
        errno = 0;
        n = ::pread(fd, b, sizeof b, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) Fail("read", kJournalFileName);
    if (n != sizeof b) return std::nullopt;
    return DecodeHeader(b);
}

std::optional<Header> ReadHeader(const File& journal) { return ReadHeaderAt(journal.fd()); }

void WriteHeader(File& journal, const Header& h) { journal.WriteAt(kLastAt, EncodeHeader(h)); }

// The last entry whose writes are durable in each file.
struct Marks {
    std::uint64_t gangFile = 0;
    std::uint64_t configFile = 0;
    std::uint64_t Of(JournalTarget t) const { return t == JournalTarget::GangFile ? gangFile : configFile; }
};

// The whole entries from `at` on, each numbered one after the one before,
// and where they end.
std::pair<std::vector<JournalEntry>, std::size_t> EntriesFrom(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                                              bool checked = true) {
    std::vector<JournalEntry> entries;
    while (auto e = DecodeEntryAt(bytes, at, checked)) {
        if (!entries.empty() && e->first.number != entries.back().number + 1) break;
        entries.push_back(std::move(e->first));
        at = e->second;
    }
    return {std::move(entries), at};
}

std::pair<std::vector<JournalEntry>, std::size_t> Entries(const std::vector<std::uint8_t>& bytes) {
    return EntriesFrom(bytes, kHeaderSize);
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
    for (JournalEntry& e : EntriesFrom(ReadUnapplied(journal, h), 0, checked).first)
        if (e.number > h.applied && e.number <= std::min(through, h.last)) out.push_back(std::move(e));
    return out;
}

// The files' parts written in place. A file that is no longer there has
// nothing to receive its part.
void WriteInPlace(const std::vector<JournalWrite>& writes) {
    for (const JournalTarget target : {JournalTarget::GangFile, JournalTarget::ConfigFile}) {
        std::optional<File> f;
        for (const JournalWrite& w : writes) {
            if (w.target != target) continue;
            if (!f) {
                errno = 0;
                f = File::TryOpen(TargetName(target), File::Mode::ReadWrite);
                if (!f) {
                    if (errno == ENOENT) break;
                    Fail("open", TargetName(target));
                }
            }
            f->WriteAt(w.offset, w.bytes);
        }
        if (f) f->Close();
    }
}

// The data files synced, with whatever any entry wrote into them.
void SyncDataFiles(bool gangFile = true, bool configFile = true) {
    for (const JournalTarget target : {JournalTarget::GangFile, JournalTarget::ConfigFile}) {
        if (!(target == JournalTarget::GangFile ? gangFile : configFile)) continue;
        errno = 0;
        auto f = File::TryOpen(TargetName(target), File::Mode::ReadOnly);
        if (!f) {
            if (errno == ENOENT) continue;
            Fail("open", TargetName(target));
        }
        f->SyncData();
        f->Close();
    }
}

bool WritesConfig(const std::vector<JournalWrite>& writes) {
    return std::any_of(writes.begin(), writes.end(),
                       [](const JournalWrite& w) { return w.target == JournalTarget::ConfigFile; });
}

// A change's writes in place, CONFIG.LCK held for one to CONFIG.KOR (taken
// here unless the caller holds it); with `durable`, only those to a file
// where entry `number` may not be durable.
void Apply(const std::vector<JournalWrite>& all, std::uint64_t number, const Marks& durable = {},
           bool configHeld = false) {
    std::vector<JournalWrite> writes;
    for (const JournalWrite& w : all)
        if (number > durable.Of(w.target)) writes.push_back(w);
    std::optional<FileLock> config;
    if (!configHeld && WritesConfig(writes)) {
        config = FileLock::Acquire(kConfigLockName, LockMode::Exclusive);
        if (!config) throw FatalIoError{EAGAIN, "lock " + std::string(kConfigLockName)};
    }
    WriteInPlace(writes);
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

void WriteNumbersAt(int fd, const std::vector<std::uint8_t>& b, std::int64_t at) {
    ssize_t n;
    do {
        errno = 0;
        n = ::pwrite(fd, b.data(), b.size(), at);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(b.size())) Fail("write", kJournalFileName);
}

Marks ReadMarks(const FileLock& mark) {
    return {ReadNumberAt(mark.fd(), kDurableAt), ReadNumberAt(mark.fd(), kDurableAt + 8)};
}

// Records every entry up to `entry` durable in the files named; a mark is
// only ever raised. A mark that can't be had now is left to a later one.
void MarkDurable(std::uint64_t entry, bool gangFile, bool configFile) {
    const auto mark = LockDurableMark();
    if (!mark) return;
    Marks m = ReadMarks(*mark);
    if (gangFile) m.gangFile = std::max(m.gangFile, entry);
    if (configFile) m.configFile = std::max(m.configFile, entry);
    std::vector<std::uint8_t> b;
    PutLe(b, m.gangFile, 8);
    PutLe(b, m.configFile, 8);
    WriteNumbersAt(mark->fd(), b, kDurableAt);
}

Marks Durable() {
    const auto mark = LockDurableMark();
    return mark ? ReadMarks(*mark) : Marks{};
}

// The last entry known synced, read with or without the sync's lock: 0
// when the number was caught half written.
std::uint64_t ReadSynced(int fd) {
    const std::uint64_t synced = ReadNumberAt(fd, kSyncedAt);
    return ReadNumberAt(fd, kSyncedAt + 8) == ~synced ? synced : 0;
}

// Records every entry up to `entry` synced in the journal, with the sync's
// lock held.
void RaiseSynced(const FileLock& sync, std::uint64_t entry) {
    if (ReadSynced(sync.fd()) >= entry) return;
    std::vector<std::uint8_t> b;
    PutLe(b, entry, 8);
    PutLe(b, ~entry, 8);
    WriteNumbersAt(sync.fd(), b, kSyncedAt);
}

void MarkSynced(std::uint64_t entry) {
    if (const auto sync = FileLock::AcquireByte(kJournalFileName, LockMode::Exclusive, kSyncLockByte))
        RaiseSynced(*sync, entry);
}

// An older version's log, every change in it applied at its commit: what
// may not be durable in place is rolled forward.
void RollForwardApplied(const std::vector<std::uint8_t>& bytes, bool configHeld) {
    if (bytes.size() < static_cast<std::size_t>(kAppliedHeaderSize)) return;
    const Marks durable{GetLe(&bytes[kAppliedDurableAt], 8), GetLe(&bytes[kAppliedDurableAt + 8], 8)};
    const auto entries = EntriesFrom(bytes, kAppliedHeaderSize).first;
    bool gangFile = false;
    bool configFile = false;
    for (const JournalEntry& e : entries) {
        for (const JournalWrite& w : e.writes)
            if (e.number > durable.Of(w.target)) (w.target == JournalTarget::GangFile ? gangFile : configFile) = true;
        Apply(e.writes, e.number, durable, configHeld);
    }
    SyncDataFiles(gangFile, configFile);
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
        if (GetLe(&bytes[body], 8) == Checksum(bytes.data(), body))
            if (const auto writes = DecodeWrites(bytes, 12, body, GetLe(&bytes[8], 4))) {
                Apply(*writes, 1, {}, configHeld);
                SyncDataFiles();
            }
    }
    if (starts(kAppliedMagic)) RollForwardApplied(bytes, configHeld);
    // The log's room is written once, so that a commit's sync overwrites
    // blocks the file already has instead of growing it (which would cost
    // the filesystem's own journal a commit as well).
    std::vector<std::uint8_t> fresh(kMagic.begin(), kMagic.end());
    fresh.resize(kLogBound, 0);
    const std::vector<std::uint8_t> header = EncodeHeader(Header{});
    std::copy(header.begin(), header.end(), fresh.begin() + kLastAt);
    journal.TruncateTo(0);
    journal.WriteAt(0, fresh);
    journal.SyncData();
    return Header{};
}

Header Open(File& journal, bool configHeld = false) {
    if (const auto h = ReadHeader(journal)) return *h;
    return Start(journal, configHeld);
}

// Makes every entry durable (one sync of the journal) and applies in place
// those not yet applied: a node may have died between its append and its
// sync, or before it applied what was synced.
void SettleOpen(File& journal, Header& h, bool configHeld = false) {
    if (h.applied >= h.last) return;
    journal.SyncData();
    const auto bytes = ReadUnapplied(journal, h);
    const auto [entries, end] = EntriesFrom(bytes, 0);
    std::uint64_t last = h.applied;
    for (const JournalEntry& e : entries) {
        if (e.number <= h.applied || e.number > h.last) continue;
        Apply(e.writes, e.number, {}, configHeld);
        last = e.number;
    }
    // Only up to the last whole entry: a torn one's number goes to the next
    // commit, which must not find itself covered by this sync.
    MarkSynced(last);
    h.last = last;
    h.tail = std::min<std::uint64_t>(h.tail, h.appliedAt + end);
    h.applied = h.last;
    h.appliedAt = h.tail;
    WriteHeader(journal, h);
}

// With every entry durable in place, the log holds nothing it needs.
void CutBack(File& journal, Header& h, bool configHeld = false) {
    SettleOpen(journal, h, configHeld);
    const Marks m = Durable();
    if (m.gangFile < h.last || m.configFile < h.last) {
        SyncDataFiles(m.gangFile < h.last, m.configFile < h.last);
        MarkDurable(h.last, true, true);
    }
    // What lies after the first new entry is no longer its log: an older
    // entry has a lower number, and zeros are no entry.
    h.tail = kHeaderSize;
    h.appliedAt = kHeaderSize;
    WriteHeader(journal, h);
}

std::optional<File> OpenExisting() {
    errno = 0;
    auto journal = File::TryOpen(kJournalFileName, File::Mode::ReadWrite);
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
    const auto h = ReadHeader(journal);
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
    const auto h = ReadHeader(*journal);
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

// Syncs the journal unless a sync since entry `entry` was appended did.
// Returns the last entry known durable there, and whether this node made the
// sync (and so writes in place what it covered). A node whose entry came
// while another's sync was under way waits for that one to end, with every
// other node waiting for it (a shared lock on the sync's byte), then looks
// again: most find their entry covered by the next sync one of them makes.
std::pair<std::uint64_t, bool> SyncThrough(std::uint64_t entry) {
    File journal = File::Open(kJournalFileName, File::Mode::ReadOnly);
    for (;;) {
        if (const std::uint64_t synced = ReadSynced(journal.fd()); synced >= entry) return {synced, false};
        if (const auto sync = FileLock::TryAcquireByte(kJournalFileName, LockMode::Exclusive, kSyncLockByte)) {
            if (const std::uint64_t synced = ReadSynced(sync->fd()); synced >= entry) return {synced, false};
            // Every entry the header counts was whole before this sync began,
            // so the sync covers the entries other nodes appended meanwhile.
            const auto h = ReadHeaderAt(sync->fd());
            const std::uint64_t last = h ? std::max(h->last, entry) : entry;
            if (::fdatasync(sync->fd()) != 0) Fail("sync", kJournalFileName);
            RaiseSynced(*sync, last);
            return {last, true};
        }
        if (!FileLock::AcquireByte(kJournalFileName, LockMode::Shared, kSyncLockByte)) {
            // Another node's sync is past the wait: this one syncs by itself.
            journal.SyncData();
            return {entry, true};
        }
    }
}

// Under the gang lock, applies in place, in order, what is durable in the
// journal up to `durable`; returns the last entry applied in place, or
// nullopt when the lock was busy past the wait (a later commit's sync
// applies it, and readers meanwhile take it from the log).
std::optional<std::uint64_t> ApplyThrough(std::uint64_t entry, std::uint64_t durable) {
    auto journal = OpenExisting();
    if (!journal) return std::nullopt;
    // A later commit's holder of the lock may have applied it already.
    if (const auto before = ReadHeader(*journal); before && before->applied >= entry) return before->applied;
    const auto lock = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (!lock) return std::nullopt;
    auto h = ReadHeader(*journal);
    if (!h) return std::nullopt;
    if (h->applied < entry) {
        const std::vector<std::uint8_t> bytes = ReadUnapplied(*journal, *h);
        const std::uint64_t base = h->appliedAt;
        std::size_t at = 0;
        while (auto e = DecodeEntryAt(bytes, at, false)) {
            const std::uint64_t n = e->first.number;
            if (n != h->applied + 1 || n > durable || n > h->last) break;
            Apply(e->first.writes, n);
            h->applied = n;
            at = e->second;
            h->appliedAt = base + at;
        }
        WriteHeader(*journal, *h);
    }
    journal->Close();
    return h->applied;
}

}  // namespace

std::vector<std::uint8_t> EncodeJournalEntry(std::uint64_t number, const std::vector<JournalWrite>& writes) {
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
    PutLe(out, Checksum(out.data(), out.size()), 8);
    return out;
}

std::vector<JournalEntry> DecodeJournalEntries(const std::vector<std::uint8_t>& journal) {
    if (journal.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), journal.begin())) return {};
    return Entries(journal).first;
}

std::optional<JournalState> DecodeJournalState(const std::vector<std::uint8_t>& journal) {
    if (journal.size() < kHeaderSize) return std::nullopt;
    const auto h = DecodeHeader(journal.data());
    if (!h) return std::nullopt;
    return JournalState{h->last, h->applied, GetLe(&journal[kDurableAt], 8), GetLe(&journal[kDurableAt + 8], 8),
                        GetLe(&journal[kSyncedAt + 8], 8) == ~GetLe(&journal[kSyncedAt], 8)
                            ? GetLe(&journal[kSyncedAt], 8)
                            : 0};
}

std::vector<std::uint8_t> EncodeJournalFile(const JournalState& state, const std::vector<JournalEntry>& entries) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    std::vector<std::uint8_t> log;
    Header h;
    h.last = state.last;
    h.applied = state.applied;
    h.appliedAt = 0;
    for (const JournalEntry& e : entries) {
        if (e.number <= state.applied) h.appliedAt = log.size() + EncodeJournalEntry(e.number, e.writes).size();
        const std::vector<std::uint8_t> entry = EncodeJournalEntry(e.number, e.writes);
        log.insert(log.end(), entry.begin(), entry.end());
    }
    h.tail = static_cast<std::uint64_t>(kHeaderSize) + log.size();
    h.appliedAt += kHeaderSize;
    const std::vector<std::uint8_t> header = EncodeHeader(h);
    out.insert(out.end(), header.begin(), header.end());
    PutLe(out, state.gangDurable, 8);
    PutLe(out, state.configDurable, 8);
    PutLe(out, state.synced, 8);
    PutLe(out, ~state.synced, 8);
    out.insert(out.end(), log.begin(), log.end());
    return out;
}

void JournalSync::Add(JournalSync&& other) {
    gangFile_ = gangFile_ || other.gangFile_;
    configFile_ = configFile_ || other.configFile_;
    pending_ = pending_ || other.pending_;
    entry_ = std::max(entry_, other.entry_);
    other.entry_ = 0;
}

void JournalSync::Finish() {
    if (entry_ == 0) return;
    const std::uint64_t entry = entry_;
    entry_ = 0;
    std::uint64_t applied = entry;
    if (pending_) {
        // From this sync on the change outlasts a power cut; only then may
        // its writes go in place. The node that made the sync writes in
        // place, and syncs there, every entry it covered.
        const auto [durable, made] = SyncThrough(entry);
        if (!made) return;
        const auto through = ApplyThrough(entry, durable);
        if (!through) return;
        applied = *through;
    }
    // Every entry up to `applied` is in place by now: the sync of a file
    // makes their writes there durable too, so its mark may cover them. A
    // later commit's sync may have covered them already; one that covered
    // this entry only does not do for the others.
    const Marks m = Durable();
    const bool gangFile = gangFile_ && m.gangFile < applied;
    const bool configFile = configFile_ && m.configFile < applied;
    SyncDataFiles(gangFile, configFile);
    MarkDurable(applied, gangFile_, configFile_);
}

JournalSync CommitWrites(const std::vector<JournalWrite>& writes, File* open) {
    if (writes.empty()) return {};
    const bool existed = open != nullptr || FindGameFile(kJournalFileName).has_value();
    std::optional<File> made;
    if (open == nullptr) made = File::Open(kJournalFileName, File::Mode::CreateReadWrite);
    File& journal = open != nullptr ? *open : *made;
    const bool configHeld = WritesConfig(writes);
    Header h = Open(journal, configHeld);
    const std::vector<std::uint8_t> entry = EncodeJournalEntry(h.last + 1, writes);
    if (h.tail > static_cast<std::uint64_t>(kHeaderSize) && h.tail + entry.size() > kLogBound)
        CutBack(journal, h, configHeld);
    journal.WriteAt(static_cast<std::int64_t>(h.tail), entry);
    h.last += 1;
    h.tail += entry.size();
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
        SettleOpen(journal, h, configHeld);
        // A new journal's name must outlast it as well as its bytes.
        if (!existed) SyncDirectoryOf(journal.name());
    } else {
        sync.pending_ = true;
    }
    if (made) made->Close();
    return sync;
}

void SettleJournal(const FileLock&) {
    auto journal = OpenExisting();
    if (!journal) return;
    Header h = Open(*journal);
    SettleOpen(*journal, h);
    journal->Close();
}

void RecoverJournal(const FileLock&) {
    auto journal = OpenExisting();
    if (!journal) return;
    Header h = Open(*journal);
    const Marks durable = Durable();
    const auto [entries, end] = Entries(ReadAll(*journal));
    const std::uint64_t last = entries.empty() ? 0 : entries.back().number;
    if (last <= durable.gangFile && last <= durable.configFile) {
        SettleOpen(*journal, h);
        journal->Close();
        return;
    }
    // A node may be between its append and its sync: nothing goes in place
    // before it is durable in the journal.
    journal->SyncData();
    bool gangFile = false;
    bool configFile = false;
    // Each place gets only the last bytes any entry wrote there: a reader
    // without the gang lock (who lays the log's later entries over what it
    // reads) then sees each record go from its bytes to the same or newer
    // ones, never back to older ones.
    std::vector<JournalWrite> writes;
    std::set<std::tuple<JournalTarget, std::int64_t, std::size_t>> later;
    for (auto e = entries.rbegin(); e != entries.rend(); ++e) {
        for (auto w = e->writes.rbegin(); w != e->writes.rend(); ++w) {
            if (e->number <= durable.Of(w->target)) continue;
            (w->target == JournalTarget::GangFile ? gangFile : configFile) = true;
            if (later.emplace(w->target, w->offset, w->bytes.size()).second) writes.push_back(*w);
        }
    }
    std::reverse(writes.begin(), writes.end());
    Apply(writes, 1);
    // A file no entry since its mark wrote has nothing to sync.
    SyncDataFiles(gangFile, configFile);
    h.last = last;
    h.tail = end;
    h.applied = h.last;
    h.appliedAt = end;
    WriteHeader(*journal, h);
    MarkSynced(h.last);
    MarkDurable(h.last, true, true);
    journal->Close();
}

void EmptyJournal(const FileLock&) {
    auto journal = OpenExisting();
    if (!journal) return;
    Header h = Open(*journal);
    CutBack(*journal, h);
    // A number that no entry takes: a reader without the lock that took the
    // log's entries before this change sees it counted applied, and reads
    // again instead of laying them over the files as the change leaves them.
    h.last += 1;
    h.applied = h.last;
    WriteHeader(*journal, h);
    journal->SyncData();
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
    const auto h = ReadHeader(journal);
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
    const auto h = ReadHeader(journal);
    return h && h->applied <= view.last;
}

std::optional<FileLock> LockGangFileShared() { return FileLock::Acquire(kGangLockName, LockMode::Shared); }

std::optional<FileLock> LockGangFileForChange() { return FileLock::Acquire(kGangLockName, LockMode::Exclusive); }

std::optional<FileLock> LockGangFileExclusive() {
    auto lock = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (lock) SettleJournal(*lock);
    return lock;
}

}  // namespace kv
