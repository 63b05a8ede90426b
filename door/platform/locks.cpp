#include "door/platform/locks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/platform/bursts.h"
#include "door/platform/files.h"

namespace kv {

namespace {

std::chrono::milliseconds g_lockWait = kDefaultLockWait;

// A directory or lock file this user may not write.
bool IsRefused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

}  // namespace

std::chrono::milliseconds LockWaitBound() { return g_lockWait; }

void SetLockWaitBound(std::chrono::milliseconds wait) { g_lockWait = wait; }

std::optional<FileLock> FileLock::Take(std::string_view lockName, LockMode mode, std::chrono::milliseconds wait,
                                       bool wherePossible, std::int64_t start, std::int64_t length) {
    FlushChannels();
    const std::string path = GameFilePath(lockName);
    int fd = OpenGameFile(path, O_RDWR | O_CREAT);
    if (fd < 0 && wherePossible && IsRefused(errno)) {
        // A shared lock needs only a descriptor open for reading.
        if (mode == LockMode::Shared) fd = OpenGameFile(path, O_RDONLY);
        if (fd < 0 && (errno == ENOENT || IsRefused(errno))) return FileLock(-1);
    }
    if (fd < 0) throw FatalIoError{errno, "open " + path};
    return Wait(fd, path, mode, wait, start, length);
}

std::optional<FileLock> FileLock::Wait(int fd, const std::string& path, LockMode mode, std::chrono::milliseconds wait,
                                       std::int64_t start, std::int64_t length) {
    FileLock lock(fd);
    struct flock fl {};
    fl.l_type = mode == LockMode::Exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(start);
    fl.l_len = static_cast<off_t>(length);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // Short sleeps between attempts: a holder keeps a lock for a few file
    // operations, so the wait is normally over after the first retry.
    std::chrono::milliseconds pause{1};
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return lock;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EACCES) throw FatalIoError{errno, "lock " + path};
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        std::this_thread::sleep_for(std::min(pause, left + std::chrono::milliseconds{1}));
        pause = std::min(pause * 2, std::chrono::milliseconds{50});
    }
}

std::optional<FileLock> FileLock::Acquire(std::string_view lockName, LockMode mode) {
    return Take(lockName, mode, LockWaitBound(), false);
}

std::optional<FileLock> FileLock::TryAcquire(std::string_view lockName, LockMode mode) {
    return Take(lockName, mode, std::chrono::milliseconds{0}, false);
}

std::optional<FileLock> FileLock::AcquireWherePossible(std::string_view lockName, LockMode mode,
                                                       std::chrono::milliseconds wait) {
    return Take(lockName, mode, wait, true);
}

std::optional<FileLock> FileLock::AcquireByte(std::string_view lockName, LockMode mode, std::int64_t offset) {
    return Take(lockName, mode, LockWaitBound(), false, offset, 1);
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileLock::~FileLock() { Release(); }

// Closing the last descriptor of the open file description drops its lock.
void FileLock::Release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace kv
