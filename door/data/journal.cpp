#include "door/data/journal.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/base/game_files.h"
#include "door/platform/files.h"

namespace kv {

namespace {

// Header: magic, the last entry's number, where the log ends, the last
// entry applied in place (these under the gang lock), and for KORVASH.DAT
// and CONFIG.KOR the last entry whose writes there are recorded durable
// (under the byte lock below). A mark for each file lets a commit sync
// only the file it wrote.
constexpr std::string_view kMagic = "KVJNL002";
constexpr std::int64_t kLastAt = 8;
constexpr std::int64_t kDurableAt = 32;
constexpr std::int64_t kHeaderSize = 48;
// A journal an older version left: one change, whole or torn.
constexpr std::string_view kSingleMagic = "KVJNL001";
constexpr std::string_view kEntryMagic = "KVJE";
constexpr std::size_t kEntryHeadSize = 4 + 4 + 8 + 4;
constexpr std::size_t kWriteHeadSize = 1 + 8 + 4;
constexpr std::size_t kChecksumSize = 8;
// Past this the log starts again from its beginning, once every entry is
// durable in place: a few hundred commits.
constexpr std::int64_t kLogBound = std::int64_t{256} * 1024;
// The durable mark's lock, far past any byte the journal holds.
constexpr std::int64_t kDurableLockByte = std::int64_t{1} << 40;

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

// The entry at `at`, and where it ends; nullopt when it is not whole.
std::optional<std::pair<JournalEntry, std::size_t>> DecodeEntryAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    if (at > b.size() || b.size() - at < kEntryHeadSize + kChecksumSize) return std::nullopt;
    if (!std::equal(kEntryMagic.begin(), kEntryMagic.end(), b.begin() + static_cast<std::ptrdiff_t>(at)))
        return std::nullopt;
    const std::uint64_t size = GetLe(&b[at + 4], 4);
    if (size < kEntryHeadSize + kChecksumSize || size > b.size() - at) return std::nullopt;
    const std::size_t body = at + static_cast<std::size_t>(size) - kChecksumSize;
    if (GetLe(&b[body], 8) != Checksum(&b[at], body - at)) return std::nullopt;
    auto writes = DecodeWrites(b, at + kEntryHeadSize, body, GetLe(&b[at + 16], 4));
    if (!writes) return std::nullopt;
    return std::pair{JournalEntry{GetLe(&b[at + 8], 8), std::move(*writes)}, at + static_cast<std::size_t>(size)};
}

struct Header {
    std::uint64_t last = 0;
    std::uint64_t tail = kHeaderSize;
    std::uint64_t applied = 0;
};

std::vector<std::uint8_t> ReadAll(const File& journal) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(journal.Size()));
    if (!bytes.empty() && !journal.ReadAt(0, bytes)) bytes.clear();  // cut to nothing meanwhile
    return bytes;
}

std::optional<Header> ReadHeader(const File& journal) {
    std::vector<std::uint8_t> b(kHeaderSize);
    if (journal.Size() < kHeaderSize || !journal.ReadAt(0, b)) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), b.begin())) return std::nullopt;
    return Header{GetLe(&b[8], 8), GetLe(&b[16], 8), GetLe(&b[24], 8)};
}

void WriteHeader(File& journal, const Header& h) {
    std::vector<std::uint8_t> b;
    PutLe(b, h.last, 8);
    PutLe(b, h.tail, 8);
    PutLe(b, h.applied, 8);
    journal.WriteAt(kLastAt, b);
}

// The last entry whose writes are durable in each file.
struct Marks {
    std::uint64_t gangFile = 0;
    std::uint64_t configFile = 0;
    std::uint64_t Of(JournalTarget t) const { return t == JournalTarget::GangFile ? gangFile : configFile; }
};

// The files' parts written in place; they stay open for the sync. A file
// that is no longer there has nothing to receive its part.
std::vector<std::pair<JournalTarget, File>> WriteInPlace(const std::vector<JournalWrite>& writes) {
    std::vector<std::pair<JournalTarget, File>> files;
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
        if (f) files.emplace_back(target, std::move(*f));
    }
    return files;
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

// A change's writes in place, CONFIG.LCK held for one to CONFIG.KOR; with
// `durable`, only those to a file where entry `number` may not be durable.
void Apply(const std::vector<JournalWrite>& all, std::uint64_t number, const Marks& durable = {}) {
    std::vector<JournalWrite> writes;
    for (const JournalWrite& w : all)
        if (number > durable.Of(w.target)) writes.push_back(w);
    std::optional<FileLock> config;
    if (std::any_of(writes.begin(), writes.end(),
                    [](const JournalWrite& w) { return w.target == JournalTarget::ConfigFile; })) {
        config = FileLock::Acquire(kConfigLockName, LockMode::Exclusive);
        if (!config) throw FatalIoError{EAGAIN, "lock " + std::string(kConfigLockName)};
    }
    WriteInPlace(writes);
}

std::optional<FileLock> LockDurableMark() {
    return FileLock::AcquireByte(kJournalFileName, LockMode::Exclusive, kDurableLockByte);
}

Marks ReadMarks(const FileLock& mark) {
    std::uint8_t b[16] = {};
    const ssize_t n = ::pread(mark.fd(), b, sizeof b, kDurableAt);
    if (n < 0) Fail("read", kJournalFileName);
    if (n != sizeof b) return {};
    return {GetLe(b, 8), GetLe(b + 8, 8)};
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
    if (::pwrite(mark->fd(), b.data(), b.size(), kDurableAt) != static_cast<ssize_t>(b.size()))
        Fail("write", kJournalFileName);
}

Marks Durable() {
    const auto mark = LockDurableMark();
    return mark ? ReadMarks(*mark) : Marks{};
}

// A header for an empty log, after what an older version left was rolled
// forward.
Header Start(File& journal) {
    const std::vector<std::uint8_t> bytes = ReadAll(journal);
    if (bytes.size() >= kSingleMagic.size() && std::equal(kSingleMagic.begin(), kSingleMagic.end(), bytes.begin()) &&
        bytes.size() >= 8 + 4 + kChecksumSize) {
        const std::size_t body = bytes.size() - kChecksumSize;
        if (GetLe(&bytes[body], 8) == Checksum(bytes.data(), body))
            if (const auto writes = DecodeWrites(bytes, 12, body, GetLe(&bytes[8], 4))) {
                Apply(*writes, 1);
                SyncDataFiles();
            }
    }
    // The log's room is written once, so that a commit's sync overwrites
    // blocks the file already has instead of growing it (which would cost
    // the filesystem's own journal a commit as well).
    std::vector<std::uint8_t> fresh(kMagic.begin(), kMagic.end());
    fresh.resize(kLogBound, 0);
    fresh[16] = static_cast<std::uint8_t>(kHeaderSize);
    journal.TruncateTo(0);
    journal.WriteAt(0, fresh);
    journal.SyncData();
    return Header{};
}

Header Open(File& journal) {
    if (const auto h = ReadHeader(journal)) return *h;
    return Start(journal);
}

// The whole entries from the start of the log, each numbered one after the
// last, and where they end.
std::pair<std::vector<JournalEntry>, std::size_t> Entries(const std::vector<std::uint8_t>& bytes) {
    std::vector<JournalEntry> entries;
    std::size_t at = kHeaderSize;
    while (auto e = DecodeEntryAt(bytes, at)) {
        if (!entries.empty() && e->first.number != entries.back().number + 1) break;
        entries.push_back(std::move(e->first));
        at = e->second;
    }
    return {std::move(entries), at};
}

// Rolls forward the entries a node synced but did not live to apply.
void SettleOpen(File& journal, Header& h) {
    if (h.applied >= h.last) return;
    // It may have died before its own sync.
    journal.SyncData();
    const auto [entries, end] = Entries(ReadAll(journal));
    for (const JournalEntry& e : entries)
        if (e.number > h.applied && e.number <= h.last) Apply(e.writes, e.number);
    if (!entries.empty()) h.last = std::min(h.last, entries.back().number);
    h.tail = std::min<std::uint64_t>(h.tail, end);
    h.applied = h.last;
    WriteHeader(journal, h);
}

// With every entry durable in place, the log holds nothing it needs.
void CutBack(File& journal, Header& h) {
    const Marks m = Durable();
    if (m.gangFile < h.last || m.configFile < h.last) {
        SyncDataFiles(m.gangFile < h.last, m.configFile < h.last);
        MarkDurable(h.last, true, true);
    }
    // What lies after the first new entry is no longer its log: an older
    // entry has a lower number, and zeros are no entry.
    h.tail = kHeaderSize;
    WriteHeader(journal, h);
}

std::optional<File> OpenExisting() {
    errno = 0;
    auto journal = File::TryOpen(kJournalFileName, File::Mode::ReadWrite);
    if (!journal && errno != ENOENT) Fail("open", kJournalFileName);
    return journal;
}

// Whether the journal shows a change that is not all in place (read
// without the gang lock, a commit under way shows as one).
bool Unapplied() {
    auto journal = File::TryOpen(kJournalFileName, File::Mode::ReadOnly);
    if (!journal || journal->Size() == 0) return false;
    const auto h = ReadHeader(*journal);
    journal->Close();
    return !h || h->applied < h->last;
}

bool MayWrite(std::string_view name) {
    const auto path = FindGameFile(name);
    return !path || ::access(path->c_str(), W_OK) == 0;
}

enum class Settled { Done, Busy, ReadOnly };

Settled SettleIfWaiting() {
    if (!Unapplied()) return Settled::Done;
    if (!MayWrite(kJournalFileName) || !MayWrite(kGangFileName) || !MayWrite(kConfigFileName)) return Settled::ReadOnly;
    const auto lock = FileLock::AcquireWherePossible(kGangLockName, LockMode::Exclusive, LockWaitBound());
    if (!lock) return Settled::Busy;
    if (!lock->held()) return Settled::ReadOnly;
    SettleJournal(*lock);
    return Settled::Done;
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
    if (journal.size() < kHeaderSize || !std::equal(kMagic.begin(), kMagic.end(), journal.begin())) return std::nullopt;
    return JournalState{GetLe(&journal[8], 8), GetLe(&journal[24], 8), GetLe(&journal[kDurableAt], 8),
                        GetLe(&journal[kDurableAt + 8], 8)};
}

std::vector<std::uint8_t> EncodeJournalFile(const JournalState& state, const std::vector<JournalEntry>& entries) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    std::vector<std::uint8_t> log;
    for (const JournalEntry& e : entries) {
        const std::vector<std::uint8_t> entry = EncodeJournalEntry(e.number, e.writes);
        log.insert(log.end(), entry.begin(), entry.end());
    }
    PutLe(out, state.last, 8);
    PutLe(out, static_cast<std::uint64_t>(kHeaderSize) + log.size(), 8);
    PutLe(out, state.applied, 8);
    PutLe(out, state.gangDurable, 8);
    PutLe(out, state.configDurable, 8);
    out.insert(out.end(), log.begin(), log.end());
    return out;
}

void JournalSync::Add(JournalSync&& other) {
    for (auto& f : other.files_) files_.push_back(std::move(f));
    other.files_.clear();
    gangFile_ = gangFile_ || other.gangFile_;
    configFile_ = configFile_ || other.configFile_;
    entry_ = std::max(entry_, other.entry_);
    other.entry_ = 0;
}

void JournalSync::Finish() {
    if (entry_ == 0) return;
    // Every earlier entry is in place by now: the sync of a file makes
    // their writes there durable too, so its mark may cover them. A later
    // commit's sync may have covered this one already.
    const Marks m = Durable();
    for (auto& [target, f] : files_) {
        if (m.Of(target) < entry_) f.SyncData();
        f.Close();
    }
    files_.clear();
    MarkDurable(entry_, gangFile_, configFile_);
    entry_ = 0;
}

JournalSync CommitWrites(const std::vector<JournalWrite>& writes) {
    if (writes.empty()) return {};
    const bool existed = FindGameFile(kJournalFileName).has_value();
    File journal = File::Open(kJournalFileName, File::Mode::CreateReadWrite);
    Header h = Open(journal);
    SettleOpen(journal, h);
    const std::vector<std::uint8_t> entry = EncodeJournalEntry(h.last + 1, writes);
    if (h.tail > static_cast<std::uint64_t>(kHeaderSize) && h.tail + entry.size() > kLogBound) CutBack(journal, h);
    journal.WriteAt(static_cast<std::int64_t>(h.tail), entry);
    h.last += 1;
    h.tail += entry.size();
    WriteHeader(journal, h);
    // From this sync on the change outlasts a power cut.
    journal.SyncData();
    // A new journal's name must outlast it as well as its bytes.
    if (!existed) SyncDirectoryOf(journal.name());
    JournalSync sync;
    sync.files_ = WriteInPlace(writes);
    for (const JournalWrite& w : writes) {
        sync.gangFile_ = sync.gangFile_ || w.target == JournalTarget::GangFile;
        sync.configFile_ = sync.configFile_ || w.target == JournalTarget::ConfigFile;
    }
    sync.entry_ = h.last;
    h.applied = h.last;
    WriteHeader(journal, h);
    journal.Close();
    return sync;
}

void SettleJournal(const FileLock&) {
    if (!Unapplied()) return;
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
        if (h.applied < h.last) SettleOpen(*journal, h);
        journal->Close();
        return;
    }
    bool gangFile = false;
    bool configFile = false;
    for (const JournalEntry& e : entries) {
        for (const JournalWrite& w : e.writes) {
            if (e.number <= durable.Of(w.target)) continue;
            (w.target == JournalTarget::GangFile ? gangFile : configFile) = true;
        }
        Apply(e.writes, e.number, durable);
    }
    // A file no entry since its mark wrote has nothing to sync.
    SyncDataFiles(gangFile, configFile);
    h.last = last;
    h.tail = end;
    h.applied = h.last;
    WriteHeader(*journal, h);
    MarkDurable(h.last, true, true);
    journal->Close();
}

void EmptyJournal(const FileLock&) {
    auto journal = OpenExisting();
    if (!journal) return;
    Header h = Open(*journal);
    SettleOpen(*journal, h);
    CutBack(*journal, h);
    journal->SyncData();
    journal->Close();
}

void SettleWaitingJournal() { SettleIfWaiting(); }

std::optional<FileLock> LockGangFileShared() {
    for (;;) {
        auto lock = FileLock::Acquire(kGangLockName, LockMode::Shared);
        // Under the shared lock no commit is under way: an unapplied change
        // was left by a node that died.
        if (!lock || !Unapplied()) return lock;
        lock->Release();
        switch (SettleIfWaiting()) {
            case Settled::Done: continue;
            case Settled::Busy: return std::nullopt;
            case Settled::ReadOnly: return FileLock::Acquire(kGangLockName, LockMode::Shared);
        }
    }
}

std::optional<FileLock> LockGangFileExclusive() {
    auto lock = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (lock) SettleJournal(*lock);
    return lock;
}

}  // namespace kv
