#include "door/data/mail_file.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/data/record_file.h"
#include "door/formats/codec.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

namespace {

using MailFile = RecordFile<MailCodec>;
constexpr std::int64_t kRecord = MailFile::kSize;

MailFile OpenMailFile() { return MailFile(File::Open(kMailFileName, File::Mode::CreateReadWrite)); }

// A message's record carries no checksum, and a power cut in the middle of
// its append may leave part of it, or its full length of zeros, at the end
// of MAIL.KOR. So before a message is written, its place and a checksum of
// its bytes are written and synced to the first bytes of MAIL.LCK (a lock
// file, never replaced), and the mark is cleared, synced, once the message
// and its file are. A mark found set belongs to an append that did not
// finish: its record, when it is the file's last and its bytes differ, is
// no message and is cut off, under the exclusive lock, before anything else
// is done to the file. A record before others is never judged by a mark.
constexpr std::size_t kMarkSize = 24;
using MarkBytes = std::array<std::uint8_t, kMarkSize>;

std::uint64_t Fnv1a(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const std::uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ULL;
    }
    return h;
}

struct AppendMark {
    std::int64_t offset = 0;
    std::uint64_t sum = 0;
};

// What MAIL.LCK's first bytes hold: nothing (zeros, or a lock file too
// short), a mark, or bytes of neither (a mark torn while it was written,
// before its append began).
struct MarkFound {
    bool anything = false;
    std::optional<AppendMark> mark;
};

[[noreturn]] void MarkFailed(const char* what) {
    throw FatalIoError{errno != 0 ? errno : EIO, std::string(what) + " " + std::string(kMailLockName)};
}

MarkBytes EncodeMark(const AppendMark& m) {
    MarkBytes b{};
    codec::PutU64(b, 0, static_cast<std::uint64_t>(m.offset));
    codec::PutU64(b, 8, m.sum);
    codec::PutU64(b, 16, Fnv1a(std::span<const std::uint8_t>(b.data(), 16)));
    return b;
}

MarkFound ReadMark(const FileLock& lock) {
    MarkBytes b{};
    ssize_t n;
    do {
        errno = 0;
        n = ::pread(lock.fd(), b.data(), b.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) MarkFailed("read");
    MarkFound found;
    for (const std::uint8_t c : b) found.anything = found.anything || c != 0;
    const AppendMark m{static_cast<std::int64_t>(codec::GetU64(b, 0)), codec::GetU64(b, 8)};
    if (found.anything && EncodeMark(m) == b) found.mark = m;
    return found;
}

// Written and synced before this returns; a lock file made for this call
// gets its name synced too, so the mark outlasts a power cut.
void WriteMark(const FileLock& lock, const MarkBytes& b) {
    struct stat st {};
    if (::fstat(lock.fd(), &st) != 0) MarkFailed("stat");
    ssize_t n;
    do {
        errno = 0;
        n = ::pwrite(lock.fd(), b.data(), b.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n != static_cast<ssize_t>(b.size())) MarkFailed("write");
    errno = 0;
    if (::fdatasync(lock.fd()) != 0) MarkFailed("sync");
    if (st.st_size < static_cast<off_t>(kMarkSize)) SyncDirectoryOf(GameFilePath(kMailLockName));
}

void ClearMark(const FileLock& lock) { WriteMark(lock, MarkBytes{}); }

// Where the whole messages of `f` end: at its last whole record, or before
// it when that is the torn append `mark` names.
std::int64_t WholeEnd(const MailFile& f, const std::optional<AppendMark>& mark) {
    const std::int64_t size = f.file().Size();
    const std::int64_t end = size - size % kRecord;
    if (!mark || mark->offset % kRecord != 0 || mark->offset + kRecord != end) return end;
    MailBytes bytes{};
    if (!f.file().ReadAt(mark->offset, bytes)) return end;
    return Fnv1a(bytes) == mark->sum ? end : mark->offset;
}

bool NeedsSettling(const FileLock& lock, const MailFile& f) {
    return f.file().Size() % kRecord != 0 || ReadMark(lock).anything;
}

// Under the exclusive lock: a torn append left by a crash is cut off, for
// good, and its mark cleared.
void SettleTornAppend(const FileLock& lock, MailFile& f) {
    const MarkFound found = ReadMark(lock);
    const std::int64_t end = WholeEnd(f, found.mark);
    if (end < f.file().Size()) {
        f.file().TruncateTo(end);
        f.SyncData();
    }
    if (found.anything) ClearMark(lock);
}

MailRead Pick(const MailFile& f, const MailAddressee& isMine) {
    MailRead read;
    for (auto& m : f.ReadAll())
        if (isMine(m)) read.mine.push_back(std::move(m));
    return read;
}

}  // namespace

MailRead ReadMailFor(const MailAddressee& isMine) {
    {
        const auto lock = FileLock::Acquire(kMailLockName, LockMode::Shared);
        if (!lock) return {FileOutcome::Busy, {}};
        MailFile f = OpenMailFile();
        // Whole records only: a torn tail left by a crash is not a message.
        if (!NeedsSettling(*lock, f)) return Pick(f, isMine);
    }
    // A crash left an append unfinished: it is settled first.
    const auto lock = FileLock::Acquire(kMailLockName, LockMode::Exclusive);
    if (!lock) return {FileOutcome::Busy, {}};
    MailFile f = OpenMailFile();
    SettleTornAppend(*lock, f);
    return Pick(f, isMine);
}

FileOutcome DeleteShownMail(const std::vector<MailRecord>& shown, const MailAddressee& isMine) {
    const auto lock = FileLock::Acquire(kMailLockName, LockMode::Exclusive);
    if (!lock) return FileOutcome::Busy;
    MailFile mail = OpenMailFile();
    SettleTornAppend(*lock, mail);
    std::vector<bool> removed(shown.size(), false);
    std::vector<MailRecord> kept;
    for (auto& m : mail.ReadAll()) {
        bool drop = false;
        if (isMine(m)) {
            for (std::size_t j = 0; j < shown.size() && !drop; ++j) {
                if (!removed[j] && shown[j] == m) {
                    removed[j] = true;
                    drop = true;
                }
            }
        }
        if (drop) continue;
        kept.push_back(std::move(m));
    }
    mail.Close();
    ReplaceFile(kMailFileName, MailFile::Bytes(kept), kMailTempName);
    return FileOutcome::Ok;
}

FileOutcome AppendMail(const MailRecord& m) {
    const auto lock = FileLock::Acquire(kMailLockName, LockMode::Exclusive);
    if (!lock) return FileOutcome::Busy;
    MailFile f = OpenMailFile();
    SettleTornAppend(*lock, f);
    const std::int64_t at = f.file().Size();
    WriteMark(*lock, EncodeMark({at, Fnv1a(EncodeMail(m))}));
    f.Append(m);
    f.Sync();
    // The file may have been made just now, here or by a look at the
    // mailbox: its name must outlast a power cut as well as the message.
    if (at == 0) SyncDirectoryOf(f.file().name());
    f.Close();
    ClearMark(*lock);
    return FileOutcome::Ok;
}

void EmptyMailFile() {
    EmptyFileDurably(kMailFileName);
    // No append is under way: the caller holds the mail's lock.
    File lockFile = File::Open(kMailLockName, File::Mode::ReadWrite);
    const MarkBytes none{};
    lockFile.WriteAt(0, none);
    lockFile.SyncData();
    lockFile.Close();
}

}  // namespace kv
