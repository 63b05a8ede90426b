#include "door/data/backup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>

#include "door/base/errors.h"
#include "door/data/journal.h"
#include "door/formats/game_files.h"
#include "door/formats/gang_record.h"
#include "door/formats/mail_record.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"

namespace kv {

namespace {

// What a copy holds but for the three shared files; only the sysop
// changes these.
constexpr std::string_view kSysopFiles[] = {
    kServerFileName,    kDocumentationFileName, kLogoAnsiFileName,   kLogoTextFileName,
    kTitleAnsiFileName, kTitleTextFileName,     kSupplyAnsiFileName, kSupplyTextFileName,
};

struct Copied {
    std::string name;  // as the game directory spells it
    std::vector<std::uint8_t> bytes;
};

[[noreturn]] void Fail(const std::string& what) { throw FatalIoError{errno != 0 ? errno : EIO, what}; }

std::string Inside(const std::string& dir, std::string_view name) {
    return dir.back() == '/' ? dir + std::string(name) : dir + "/" + std::string(name);
}

// The name a file has in the game directory (names match in any case
// there), so that a restore puts it back over the very same file.
std::string NameHere(std::string_view name) { return FindGameFile(name).value_or(std::string(name)); }

BackupResult Refused(BackupOutcome outcome, std::string why) {
    BackupResult r;
    r.outcome = outcome;
    r.refusal = std::move(why);
    return r;
}

// Makes `dir` and every missing folder above it, each name synced into
// the folder that holds it.
void MakeFolders(const std::string& dir) {
    for (std::size_t at = 1; at <= dir.size(); ++at) {
        if (at != dir.size() && dir[at] != '/') continue;
        const std::string part = dir.substr(0, at);
        struct stat st {};
        if (::stat(part.c_str(), &st) == 0) continue;
        errno = 0;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) Fail("make folder " + part);
        SyncDirectoryOf(part);
    }
}

// Why the copy may not go into `dir`, if it may not: it is no folder, it is
// the game directory, or a name the copy writes there is a link (through
// which the copy would write some other file, a game file even) or no
// plain file.
std::optional<BackupResult> RefuseFolder(const std::string& dir) {
    struct stat st {};
    errno = 0;
    if (::stat(dir.c_str(), &st) != 0) Fail("open folder " + dir);
    if (!S_ISDIR(st.st_mode)) return Refused(BackupOutcome::InTheWay, dir + " is not a folder");
    struct stat game {};
    errno = 0;
    if (::stat(".", &game) != 0) Fail("open the game directory");
    if (game.st_dev == st.st_dev && game.st_ino == st.st_ino)
        return Refused(BackupOutcome::GameDir, dir + " is the game directory itself");
    std::vector<std::string> names = {NameHere(kGangFileName), NameHere(kConfigFileName), NameHere(kMailFileName),
                                      std::string(kJournalFileName)};
    for (const std::string_view name : kSysopFiles) names.push_back(NameHere(name));
    for (const std::string& name : names) {
        const std::string path = Inside(dir, name);
        if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        return Refused(BackupOutcome::InTheWay,
                       path + (S_ISLNK(st.st_mode) ? " is a symbolic link" : " is not a plain file"));
    }
    return std::nullopt;
}

// A file of the game directory whole, or nothing when it is not there.
std::optional<std::vector<std::uint8_t>> ReadIfThere(std::string_view name) {
    if (!FindGameFile(name)) return std::nullopt;
    return ReadWholeFile(name);
}

// KORVASH.DAT as a reader holding the gang lock sees it: the changes the
// journal holds that are not yet in place, laid over the file in order.
std::vector<std::uint8_t> GangFileWithJournal() {
    std::vector<std::uint8_t> bytes = ReadWholeFile(kGangFileName);
    if (!FindGameFile(kJournalFileName)) return bytes;
    const File journal = File::Open(kJournalFileName, File::Mode::ReadOnly);
    const auto size = static_cast<std::int64_t>(bytes.size());
    for (const JournalWrite& w : UnappliedGangWrites(journal, true)) {
        // No change names a record past the end of the file.
        if (w.offset < 0 || w.offset >= size) continue;
        const auto n = static_cast<std::ptrdiff_t>(std::min<std::int64_t>(std::ssize(w.bytes), size - w.offset));
        std::copy_n(w.bytes.begin(), n, bytes.begin() + w.offset);
    }
    return bytes;
}

// The gang file, the configuration and the mail at one moment, under
// their readers' locks; a change of any of them waits for the read alone.
// nullopt (with the lock that was busy in `busy`) when a lock stayed busy.
std::optional<std::vector<Copied>> ReadSharedFiles(std::string& busy) {
    // A change to CONFIG.KOR a node left unfinished is finished first, as
    // every reader of the configuration finishes it.
    SettleWaitingJournal();
    const auto gangLock = LockGangFileShared();
    if (!gangLock) busy = kGangLockName;
    const auto configLock = gangLock ? FileLock::Acquire(kConfigLockName, LockMode::Shared) : std::nullopt;
    if (gangLock && !configLock) busy = kConfigLockName;
    const auto mailLock = configLock ? FileLock::Acquire(kMailLockName, LockMode::Shared) : std::nullopt;
    if (configLock && !mailLock) busy = kMailLockName;
    if (!mailLock) return std::nullopt;
    std::vector<Copied> files;
    files.push_back({NameHere(kGangFileName), GangFileWithJournal()});
    files.push_back({NameHere(kConfigFileName), ReadWholeFile(kConfigFileName)});
    if (auto mail = ReadIfThere(kMailFileName)) files.push_back({NameHere(kMailFileName), std::move(*mail)});
    return files;
}

void RemovePlainFile(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    errno = 0;
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail("delete " + path);
    SyncDirectoryOf(path);
}

void WriteCopy(const std::string& dir, const std::vector<Copied>& files) {
    // A journal beside the copy would be rolled forward over it.
    RemovePlainFile(Inside(dir, kJournalFileName));
    std::vector<std::string> paths;
    paths.reserve(files.size());
    for (const Copied& f : files) paths.push_back(Inside(dir, f.name));
    std::vector<Replacement> replacements;
    for (std::size_t i = 0; i < files.size(); ++i) replacements.push_back({paths[i], files[i].bytes});
    ReplaceFiles(replacements);
    for (const std::string_view name : kSysopFiles) {
        const std::string here = NameHere(name);
        const bool copied = std::any_of(files.begin(), files.end(), [&](const Copied& f) { return f.name == here; });
        if (!copied) RemovePlainFile(Inside(dir, here));
    }
}

std::string WithoutTrailingSlashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

BackupResult WriteBackup(const std::string& folder) {
    if (folder.empty()) return Refused(BackupOutcome::InTheWay, "no folder named");
    if (!FindGameFile(kGangFileName) || !FindGameFile(kConfigFileName))
        return Refused(BackupOutcome::NotAGame, "no KORVASH.DAT and CONFIG.KOR here: not a game directory");
    const std::string dir = WithoutTrailingSlashes(folder);
    MakeFolders(dir);
    if (auto refused = RefuseFolder(dir)) return *refused;
    std::string busy;
    std::optional<std::vector<Copied>> files = ReadSharedFiles(busy);
    if (!files) return Refused(BackupOutcome::Busy, "game files busy (" + busy + " held past the lock wait)");
    for (const std::string_view name : kSysopFiles)
        if (auto bytes = ReadIfThere(name)) files->push_back({NameHere(name), std::move(*bytes)});
    WriteCopy(dir, *files);

    BackupResult r;
    const auto gangRecords = static_cast<std::int64_t>(files->at(0).bytes.size() / kGangRecordSize);
    r.gangs = static_cast<std::int32_t>(std::max<std::int64_t>(gangRecords - 1, 0));
    for (const Copied& f : *files) {
        if (f.name == NameHere(kMailFileName)) r.messages = static_cast<std::int64_t>(f.bytes.size() / kMailRecordSize);
        r.files.push_back(f.name);
        r.bytes += std::ssize(f.bytes);
    }
    return r;
}

}  // namespace kv
