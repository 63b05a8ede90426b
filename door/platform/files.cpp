#include "door/platform/files.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/platform/bursts.h"
#include "door/runtime/errors.h"

namespace kv {

[[noreturn]] static void Fail(const std::string& what) {
    const int e = errno != 0 ? errno : kErrReadPastEnd;
    throw FatalIoError{e, what};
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
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::ReadOnly: flags |= O_RDONLY; break;
        case Mode::ReadWrite: flags |= O_RDWR; break;
        case Mode::CreateReadWrite: flags |= O_RDWR | O_CREAT; break;
        case Mode::TruncateReadWrite: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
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
        const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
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
        const ssize_t n = ::pwrite(fd_, data.data() + done, data.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            Fail("write " + name_);
        }
        done += static_cast<std::size_t>(n);
    }
}

void File::Append(std::span<const std::uint8_t> data) { WriteAt(Size(), data); }

void File::Truncate(std::int64_t size) {
    FlushChannels();
    errno = 0;
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("truncate " + name_);
}

void File::Sync() {
    FlushChannels();
    errno = 0;
    if (::fsync(fd_) != 0) Fail("sync " + name_);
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

void ReplaceFile(std::string_view name, std::span<const std::uint8_t> data) {
    const std::string target = GameFilePath(name);
    // A name of this process's own, so that two nodes replacing the same
    // file at once never write into each other's copy.
    const std::string temp = target + "." + std::to_string(::getpid()) + ".new";
    {
        File f = File::Open(temp, File::Mode::TruncateReadWrite);
        f.WriteAt(0, data);
        f.Sync();
        f.Close();
    }
    errno = 0;
    if (::rename(temp.c_str(), target.c_str()) != 0) Fail("rename " + temp);
}

void RemoveFileIfExists(std::string_view name) {
    auto existing = FindGameFile(name);
    if (!existing) return;
    errno = 0;
    if (::unlink(existing->c_str()) != 0 && errno != ENOENT) Fail("delete " + *existing);
}

}  // namespace kv
