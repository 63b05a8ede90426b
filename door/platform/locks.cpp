#include "door/platform/locks.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/platform/bursts.h"
#include "door/platform/files.h"
#include "door/platform/terminal.h"

namespace kv {

namespace {

std::chrono::milliseconds g_lockWait = kDefaultLockWait;

// A directory or lock file this user may not write.
bool IsRefused(int err) { return err == EACCES || err == EPERM || err == EROFS; }

// While a wait lasts, its timer ticks this often. Each tick interrupts the
// blocked fcntl, which then looks at the clock and at the signals that end
// a call: a tick or a hang-up that lands in the instant before the fcntl
// begins to block is seen at the next tick instead of never. The lock
// itself is granted by the kernel the moment its holder lets go.
constexpr std::chrono::milliseconds kTick{100};

int TickSignal() { return SIGRTMIN; }

// Does nothing: its only work is to interrupt the wait (no SA_RESTART).
void OnTick(int) {}

void InstallTickHandler() {
    static bool installed = false;  // a forked child inherits the handler
    if (installed) return;
    struct sigaction sa {};
    sa.sa_handler = OnTick;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    if (::sigaction(TickSignal(), &sa, nullptr) != 0) throw FatalIoError{errno, "lock wait timer"};
    installed = true;
}

timespec ToTimespec(std::chrono::nanoseconds d) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    return {static_cast<time_t>(secs.count()), static_cast<long>((d - secs).count())};
}

// A timer of the waiting thread's own, made for one wait: a forked child
// has none of its parent's timers, and another thread's signal would not
// interrupt this thread's fcntl.
class TickTimer {
public:
    // The last tick falls on the end of the wait.
    explicit TickTimer(std::chrono::milliseconds wait) {
        InstallTickHandler();
        sigevent ev{};
        ev.sigev_notify = SIGEV_THREAD_ID;
        ev.sigev_signo = TickSignal();
        ev._sigev_un._tid = ::gettid();  // sigev_notify_thread_id, which glibc 2.36 does not name
        if (::timer_create(CLOCK_MONOTONIC, &ev, &id_) != 0) throw FatalIoError{errno, "lock wait timer"};
        itimerspec ticks{};
        const auto first = wait % kTick;
        ticks.it_value = ToTimespec(first.count() > 0 ? first : kTick);
        ticks.it_interval = ToTimespec(kTick);
        if (::timer_settime(id_, 0, &ticks, nullptr) != 0) {
            const int err = errno;
            ::timer_delete(id_);
            throw FatalIoError{err, "lock wait timer"};
        }
    }
    ~TickTimer() { ::timer_delete(id_); }
    TickTimer(const TickTimer&) = delete;
    TickTimer& operator=(const TickTimer&) = delete;

private:
    timer_t id_{};
};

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
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return lock;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) throw FatalIoError{errno, "lock " + path};
    if (wait.count() <= 0) return std::nullopt;
    // Blocks on the lock itself, so the wait ends the moment the holder lets
    // go; the timer bounds it.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const TickTimer timer(wait);
    for (;;) {
        ThrowIfSignalled();
        if (::fcntl(fd, F_OFD_SETLKW, &fl) == 0) return lock;
        if (errno != EINTR) throw FatalIoError{errno, "lock " + path};
        ThrowIfSignalled();
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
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

std::optional<FileLock> FileLock::TryAcquireByte(std::string_view lockName, LockMode mode, std::int64_t offset) {
    return Take(lockName, mode, std::chrono::milliseconds{0}, false, offset, 1);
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
