#include "door/data/journal.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/base/game_files.h"
#include "door/data/codec.h"
#include "door/platform/files.h"

namespace kv {

namespace {

constexpr std::string_view kMagic = "KVJNL001";
constexpr std::size_t kHeaderSize = 8 + 4;
constexpr std::size_t kEntryHeaderSize = 1 + 8 + 4;
constexpr std::size_t kChecksumSize = 8;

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

std::uint64_t GetLe(const std::vector<std::uint8_t>& in, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t{in[at + static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

std::string_view TargetName(JournalTarget t) {
    return t == JournalTarget::ConfigFile ? kConfigFileName : kGangFileName;
}

// Writes each file's part in place and syncs it. A file that is no longer
// there has nothing to receive its part.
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
                    throw FatalIoError{errno != 0 ? errno : ENOENT, "open " + std::string(TargetName(target))};
                }
            }
            f->WriteAt(w.offset, w.bytes);
        }
        if (f) {
            f->SyncData();
            f->Close();
        }
    }
}

bool WritesConfig(const std::vector<JournalWrite>& writes) {
    for (const JournalWrite& w : writes)
        if (w.target == JournalTarget::ConfigFile) return true;
    return false;
}

// The open journal, under the gang lock: a whole one is rolled forward,
// then it is emptied.
void SettleOpen(File& journal) {
    const std::int64_t size = journal.Size();
    if (size == 0) return;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    journal.ReadAt(0, bytes);
    if (const auto writes = DecodeJournal(bytes)) {
        std::optional<FileLock> config;
        if (WritesConfig(*writes)) {
            config = FileLock::Acquire(kConfigLockName, LockMode::Exclusive);
            if (!config) throw FatalIoError{EAGAIN, "lock " + std::string(kConfigLockName)};
        }
        WriteInPlace(*writes);
    }
    journal.TruncateTo(0);
    journal.SyncData();
}

bool Waiting() {
    struct stat st {};
    const auto path = FindGameFile(kJournalFileName);
    return path && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

bool MayWrite(std::string_view name) {
    const auto path = FindGameFile(name);
    return !path || ::access(path->c_str(), W_OK) == 0;
}

}  // namespace

std::vector<std::uint8_t> EncodeJournal(const std::vector<JournalWrite>& writes) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    PutLe(out, writes.size(), 4);
    for (const JournalWrite& w : writes) {
        PutLe(out, static_cast<std::uint8_t>(w.target), 1);
        PutLe(out, static_cast<std::uint64_t>(w.offset), 8);
        PutLe(out, w.bytes.size(), 4);
        out.insert(out.end(), w.bytes.begin(), w.bytes.end());
    }
    PutLe(out, Checksum(out.data(), out.size()), 8);
    return out;
}

std::optional<std::vector<JournalWrite>> DecodeJournal(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < kHeaderSize + kChecksumSize) return std::nullopt;
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) return std::nullopt;
    const std::size_t body = bytes.size() - kChecksumSize;
    if (GetLe(bytes, body, 8) != Checksum(bytes.data(), body)) return std::nullopt;
    const std::uint64_t count = GetLe(bytes, 8, 4);
    std::vector<JournalWrite> writes;
    std::size_t at = kHeaderSize;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (body - at < kEntryHeaderSize) return std::nullopt;
        const auto target = static_cast<JournalTarget>(bytes[at]);
        if (target != JournalTarget::GangFile && target != JournalTarget::ConfigFile) return std::nullopt;
        const std::uint64_t offset = GetLe(bytes, at + 1, 8);
        const std::uint64_t length = GetLe(bytes, at + 9, 4);
        at += kEntryHeaderSize;
        if (offset > static_cast<std::uint64_t>(INT64_MAX) || body - at < length) return std::nullopt;
        const auto first = bytes.begin() + static_cast<std::ptrdiff_t>(at);
        writes.push_back({target, static_cast<std::int64_t>(offset),
                          std::vector<std::uint8_t>(first, first + static_cast<std::ptrdiff_t>(length))});
        at += length;
    }
    if (at != body) return std::nullopt;
    return writes;
}

void CommitWrites(const std::vector<JournalWrite>& writes) {
    if (writes.empty()) return;
    const bool existed = FindGameFile(kJournalFileName).has_value();
    File journal = File::Open(kJournalFileName, File::Mode::CreateReadWrite);
    // Left by a node that died before it could be settled under this lock.
    SettleOpen(journal);
    journal.WriteAt(0, EncodeJournal(writes));
    journal.SyncData();
    // A new journal's name must outlast a power cut as well as its bytes.
    if (!existed) SyncDirectoryOf(journal.name());
    WriteInPlace(writes);
    journal.TruncateTo(0);
    journal.SyncData();
    journal.Close();
}

void SettleJournal(const FileLock&) {
    if (!Waiting()) return;
    File journal = File::Open(kJournalFileName, File::Mode::ReadWrite);
    SettleOpen(journal);
    journal.Close();
}

void SettleWaitingJournal() {
    if (!Waiting()) return;
    if (!MayWrite(kJournalFileName) || !MayWrite(kGangFileName) || !MayWrite(kConfigFileName)) return;
    const auto lock = FileLock::AcquireWherePossible(kGangLockName, LockMode::Exclusive, LockWaitBound());
    // Busy: the holder settles it (a commit empties its own journal).
    if (!lock || !lock->held()) return;
    SettleJournal(*lock);
}

std::optional<FileLock> LockGangFileShared() {
    SettleWaitingJournal();
    return FileLock::Acquire(kGangLockName, LockMode::Shared);
}

std::optional<FileLock> LockGangFileExclusive() {
    auto lock = FileLock::Acquire(kGangLockName, LockMode::Exclusive);
    if (lock) SettleJournal(*lock);
    return lock;
}

}  // namespace kv
