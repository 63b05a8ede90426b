#include "door/platform/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <vector>

#include "door/base/errors.h"
#include "door/formats/game_files.h"
#include "door/platform/bursts.h"
#include "door/platform/terminal.h"

namespace kv {

[[noreturn]] static void Fail(const std::string& what) {
    const int e = errno != 0 ? errno : kErrReadPastEnd;
    throw FatalIoError{e, what};
}

namespace {

// The sysop sets this file's permissions for the game's files; new files
// follow it.
constexpr std::string_view kPermissionsModel = kConfigFileName;
constexpr int kMaxLinkHops = 40;

const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a plain file";
}

[[noreturn]] void NotAFile(const std::string& path, mode_t mode) {
    throw FatalIoError{EINVAL, "open " + path + ": " + KindOf(mode) + ", not a plain file"};
}

// Opens without blocking (a FIFO would wait for a writer for good, a modem
// device for a carrier), refuses anything but a plain file (or the folder
// O_DIRECTORY asks for), then makes the descriptor blocking again. A signal
// that ends the call ends a retry too.
int OpenRetrying(const std::string& path, int flags, mode_t mode = 0666) {
    int fd;
    for (;;) {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
        if (fd >= 0 || errno != EINTR) break;
        ThrowIfSignalled();
    }
    if (fd < 0) {
        // A FIFO opened for writing with no reader.
        const int err = errno;
        struct stat st {};
        if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) NotAFile(path, st.st_mode);
        errno = err;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    const bool wanted = S_ISREG(st.st_mode) || ((flags & O_DIRECTORY) != 0 && S_ISDIR(st.st_mode));
    if (!wanted) {
        ::close(fd);
        NotAFile(path, st.st_mode);
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

std::string DirectoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Owner and group where this process may give them: root can give any, a
// sysop's own account only its own groups. EPERM is the one refusal that
// is expected here.
void GiveOwner(int fd, uid_t uid, gid_t gid, const std::string& path) {
    if (::fchown(fd, uid, gid) == 0) return;
    if (errno != EPERM) Fail("chown " + path);
    if (::fchown(fd, static_cast<uid_t>(-1), gid) == 0) return;
    if (errno != EPERM) Fail("chown " + path);
}

void GiveMode(int fd, mode_t mode, const std::string& path) {
    if (::fchmod(fd, mode) != 0) Fail("chmod " + path);
}

bool IsJournal(const std::string& path) {
    const std::string base = path.substr(path.rfind('/') + 1);
    return ::strcasecmp(base.c_str(), std::string(kJournalFileName).c_str()) == 0;
}

// The journal is written by every save: made after the gang file, which it
// changes, and writable by whoever may read it among owner and group, so
// a read-only CONFIG.KOR never makes it read-only.
mode_t JournalMode(mode_t gangFile) {
    const mode_t bits = gangFile & 0666;
    return bits | ((bits & 0440) >> 1);
}

// A file the door makes: its directory's owner and group; in the game
// directory also the model's read and write bits (nothing the door writes
// is a program). The journal's model is the gang file, owner and group
// included. A copy in another folder, such as a web server's, keeps
// the mode the process creates files with, so the game's private mode never
// hides a published bulletin from the program that serves it.
void GiveNewFileItsPlace(int fd, const std::string& path) {
    struct stat dir {};
    if (::stat(DirectoryOf(path).c_str(), &dir) != 0) return;
    GiveOwner(fd, dir.st_uid, dir.st_gid, path);
    struct stat game {};
    if (::stat(".", &game) != 0 || game.st_dev != dir.st_dev || game.st_ino != dir.st_ino) return;
    struct stat model {};
    if (IsJournal(path)) {
        if (::stat(GameFilePath(kGangFileName).c_str(), &model) == 0) {
            GiveOwner(fd, model.st_uid, model.st_gid, path);
        } else if (::stat(GameFilePath(kPermissionsModel).c_str(), &model) != 0) {
            return;
        }
        GiveMode(fd, JournalMode(model.st_mode), path);
        return;
    }
    const std::string modelPath = GameFilePath(kPermissionsModel);
    if (::stat(modelPath.c_str(), &model) == 0) GiveMode(fd, model.st_mode & 0666, path);
}

void SyncDirectory(const std::string& dir) {
    const int fd = OpenRetrying(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0) Fail("open directory " + dir);
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    // Some file systems can't sync a directory; the rename stands anyway.
    if (rc != 0 && err != EINVAL) {
        errno = err;
        Fail("sync directory " + dir);
    }
}

}  // namespace

int OpenGameFile(const std::string& path, int flags) {
    FlushChannels();
    if ((flags & O_CREAT) == 0) return OpenRetrying(path, flags);
    const int existing = OpenRetrying(path, flags & ~(O_CREAT | O_EXCL));
    if (existing >= 0 || errno != ENOENT) return existing;
    const int made = OpenRetrying(path, flags | O_EXCL);
    if (made >= 0) {
        try {
            GiveNewFileItsPlace(made, path);
        } catch (...) {
            ::close(made);
            throw;
        }
        return made;
    }
    // Another node made it meanwhile, or the name is a link to nothing yet.
    if (errno != EEXIST) return -1;
    return OpenRetrying(path, flags & ~O_EXCL);
}

// Every way to a file starts here or at a File member: what the door wrote
// is on the line before it touches a file.
std::optional<std::string> FindGameFile(std::string_view name) {
    FlushChannels();
    const std::string exact(name);
    struct stat st {};
    if (::stat(exact.c_str(), &st) == 0) return exact;
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (dirent* e = ::readdir(dir)) {
        if (::strcasecmp(e->d_name, exact.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::string GameFilePath(std::string_view name) {
    if (auto f = FindGameFile(name)) return *f;
    return std::string(name);
}

std::optional<File> File::TryOpen(std::string_view name, Mode mode) {
    const std::string path = GameFilePath(name);
    int flags = 0;
    switch (mode) {
        case Mode::ReadOnly: flags |= O_RDONLY; break;
        case Mode::ReadWrite: flags |= O_RDWR; break;
        case Mode::CreateReadWrite: flags |= O_RDWR | O_CREAT; break;
        case Mode::TruncateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    const int fd = OpenGameFile(path, flags);
    if (fd < 0) return std::nullopt;
    return File(fd, path);
}

File File::Open(std::string_view name, Mode mode) {
    errno = 0;
    auto f = TryOpen(name, mode);
    if (!f) Fail("open " + std::string(name));
    return std::move(*f);
}

File::File(File&& other) noexcept : fd_(other.fd_), name_(std::move(other.name_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        name_ = std::move(other.name_);
        other.fd_ = -1;
    }
    return *this;
}

File::~File() {
    if (fd_ >= 0) ::close(fd_);
}

std::int64_t File::Size() const {
    FlushChannels();
    struct stat st {};
    errno = 0;
    if (::fstat(fd_, &st) != 0) Fail("stat " + name_);
    return st.st_size;
}

bool File::ReadAt(std::int64_t offset, std::span<std::uint8_t> out) const {
    FlushChannels();
    std::size_t done = 0;
    while (done < out.size()) {
        errno = 0;
        const ssize_t n =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("read " + name_);
        }
        if (n == 0) {
            if (done == 0) return false;
            errno = 0;
            Fail("read " + name_);
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void File::WriteAt(std::int64_t offset, std::span<const std::uint8_t> data) {
    FlushChannels();
    std::size_t done = 0;
    while (done < data.size()) {
        errno = 0;
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write " + name_);
        }
        done += static_cast<std::size_t>(n);
    }
}

void File::Append(std::span<const std::uint8_t> data) { WriteAt(Size(), data); }

void File::TruncateTo(std::int64_t size) {
    FlushChannels();
    for (;;) {
        errno = 0;
        if (::ftruncate(fd_, static_cast<off_t>(size)) == 0) return;
        if (errno != EINTR) Fail("truncate " + name_);
    }
}

void File::SyncData() {
    FlushChannels();
    errno = 0;
    if (::fdatasync(fd_) != 0) Fail("sync " + name_);
}

void File::Sync() {
    FlushChannels();
    errno = 0;
    if (::fsync(fd_) != 0) Fail("sync " + name_);
}

File File::Duplicate() const {
    FlushChannels();
    errno = 0;
    const int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) Fail("open " + name_);
    return File(fd, name_);
}

void File::Close() {
    FlushChannels();
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    errno = 0;
    if (::close(fd) != 0 && errno != EINTR) Fail("close " + name_);
}

std::optional<std::vector<std::uint8_t>> TryReadWholeFile(std::string_view name) {
    auto f = File::TryOpen(name, File::Mode::ReadOnly);
    if (!f) return std::nullopt;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(f->Size()));
    if (!data.empty() && !f->ReadAt(0, data)) data.clear();
    f->Close();
    return data;
}

std::vector<std::uint8_t> ReadWholeFile(std::string_view name) {
    errno = 0;
    auto data = TryReadWholeFile(name);
    if (!data) Fail("open " + std::string(name));
    return std::move(*data);
}

std::string ReplacementTarget(std::string_view name) {
    std::string path = GameFilePath(name);
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
        errno = 0;
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n < 0) Fail("read link " + path);
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : BesidePath(path, link);
    }
    errno = ELOOP;
    Fail("read link " + std::string(name));
}

std::string BesidePath(const std::string& path, std::string_view fileName) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::string(fileName);
    return path.substr(0, slash + 1) + std::string(fileName);
}

namespace {

// A replacement's temporary, written and open, not yet synced.
struct Temporary {
    std::string target;
    std::string path;
    std::optional<File> file;
};

Temporary WriteTemporary(std::string_view name, std::span<const std::uint8_t> data, std::string_view tempName) {
    Temporary t;
    t.target = ReplacementTarget(name);
    // By default a name of this process's own, so that two nodes replacing
    // the same file at once never write into each other's copy.
    const std::string ownName = t.target.substr(t.target.rfind('/') + 1) + "." + std::to_string(::getpid()) + ".new";
    t.path = BesidePath(t.target, tempName.empty() ? std::string_view(ownName) : tempName);
    struct stat old {};
    const bool hadOld = ::stat(t.target.c_str(), &old) == 0;
    // A device, pipe or folder is never replaced by a file (a sysop's
    // /dev/null as a bulletin path must stay /dev/null).
    if (hadOld && !S_ISREG(old.st_mode)) {
        errno = EINVAL;
        Fail("replace " + t.target + ", not a plain file,");
    }
    t.file = File::Open(t.path, File::Mode::TruncateReadWrite);
    try {
        if (hadOld) {
            GiveOwner(t.file->fd(), old.st_uid, old.st_gid, t.path);
            GiveMode(t.file->fd(), old.st_mode & 07777, t.path);
        } else {
            GiveNewFileItsPlace(t.file->fd(), t.path);
        }
        if (!data.empty()) t.file->WriteAt(0, data);
        // The disk starts on it while the others are written; the sync
        // below waits for it.
        ::sync_file_range(t.file->fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    } catch (...) {
        t.file.reset();
        ::unlink(t.path.c_str());
        throw;
    }
    return t;
}

}  // namespace

void ReplaceFile(std::string_view name, std::span<const std::uint8_t> data, std::string_view tempName) {
    FlushChannels();
    Temporary t = WriteTemporary(name, data, tempName);
    try {
        t.file->Sync();
        t.file->Close();
        errno = 0;
        if (::rename(t.path.c_str(), t.target.c_str()) != 0) Fail("rename " + t.path);
    } catch (...) {
        ::unlink(t.path.c_str());
        throw;
    }
    SyncDirectory(DirectoryOf(t.target));
}

void ReplaceFiles(std::span<const Replacement> files) {
    FlushChannels();
    std::vector<Temporary> temps;
    std::size_t renamed = 0;
    try {
        for (const Replacement& r : files) temps.push_back(WriteTemporary(r.name, r.data, {}));
        for (Temporary& t : temps) {
            t.file->Sync();
            t.file->Close();
        }
        for (; renamed < temps.size(); ++renamed) {
            errno = 0;
            if (::rename(temps[renamed].path.c_str(), temps[renamed].target.c_str()) != 0)
                Fail("rename " + temps[renamed].path);
        }
    } catch (...) {
        for (std::size_t i = renamed; i < temps.size(); ++i) ::unlink(temps[i].path.c_str());
        throw;
    }
    std::vector<std::string> dirs;
    for (const Temporary& t : temps) {
        std::string dir = DirectoryOf(t.target);
        if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
    }
    for (const std::string& dir : dirs) SyncDirectory(dir);
}

std::optional<unsigned> NewFileMode(std::string_view name) {
    struct stat model {};
    const bool journal = IsJournal(std::string(name));
    if (journal && ::stat(GameFilePath(kGangFileName).c_str(), &model) == 0) return JournalMode(model.st_mode);
    if (::stat(GameFilePath(kPermissionsModel).c_str(), &model) != 0) return std::nullopt;
    return journal ? JournalMode(model.st_mode) : model.st_mode & 0666;
}

void SyncDirectoryOf(const std::string& path) {
    FlushChannels();
    SyncDirectory(DirectoryOf(path));
}

void RemoveFileIfExists(std::string_view name) {
    auto existing = FindGameFile(name);
    if (!existing) return;
    errno = 0;
    if (::unlink(existing->c_str()) != 0 && errno != ENOENT) Fail("delete " + *existing);
}

bool FolderExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void MakeFolder(const std::string& path) {
    FlushChannels();
    errno = 0;
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST && FolderExists(path)) return;
        Fail("make folder " + path);
    }
    const int fd = OpenRetrying(path, O_RDONLY | O_DIRECTORY);
    if (fd < 0) Fail("open directory " + path);
    // The folder the game directory's account can use whoever made it: the
    // owner, group and mode of the folder it is in.
    struct stat parent {};
    try {
        if (::stat(DirectoryOf(path).c_str(), &parent) != 0) Fail("stat " + DirectoryOf(path));
        GiveOwner(fd, parent.st_uid, parent.st_gid, path);
        GiveMode(fd, parent.st_mode & 0777, path);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    SyncDirectory(DirectoryOf(path));
}

std::vector<std::string> FolderEntries(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = ::opendir(path.c_str());
    if (d == nullptr) {
        if (errno == ENOENT) return names;
        Fail("open directory " + path);
    }
    while (const dirent* e = ::readdir(d)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

void RemoveFolderOfFiles(const std::string& path) {
    FlushChannels();
    for (const std::string& n : FolderEntries(path)) {
        std::string file = path;
        file += '/';
        file += n;
        errno = 0;
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) Fail("delete " + file);
    }
    errno = 0;
    if (::rmdir(path.c_str()) != 0 && errno != ENOENT) Fail("delete folder " + path);
    SyncDirectory(DirectoryOf(path));
}

void RenameDurably(const std::string& from, const std::string& to) {
    FlushChannels();
    errno = 0;
    if (::rename(from.c_str(), to.c_str()) != 0) Fail("rename " + from);
    SyncDirectory(DirectoryOf(to));
}

void RemoveReplacedFileIfExists(std::string_view name) {
    FlushChannels();
    const std::string target = ReplacementTarget(name);
    // A replacement never writes a device, pipe or folder, so there is no
    // such file of ours to delete (a link to /dev/null must keep its node).
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return;
    errno = 0;
    if (::unlink(target.c_str()) != 0 && errno != ENOENT) Fail("delete " + target);
}

}  // namespace kv
