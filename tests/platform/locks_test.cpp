// Waiting for a lock another process holds: the wait ends when the holder
// lets go, not at the next of a series of sleeps; it is bounded; and a
// hang-up ends it the way it ends every other wait of a call.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/formats/game_files.h"
#include "door/platform/locks.h"
#include "door/platform/terminal.h"
#include "tests/support/game_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using kv::FileLock;
using kv::LockMode;
using std::chrono::milliseconds;

constexpr std::string_view kLock = kv::kGangLockName;

class ScopedLockWait {
public:
    explicit ScopedLockWait(milliseconds wait) { kv::SetLockWaitBound(wait); }
    ~ScopedLockWait() { kv::SetLockWaitBound(kv::kDefaultLockWait); }
    ScopedLockWait(const ScopedLockWait&) = delete;
    ScopedLockWait& operator=(const ScopedLockWait&) = delete;
};

// Another node: takes the lock, says so on a pipe, and lets go `holdMs`
// later, writing the moment it does (steady clock, in nanoseconds) just
// before it closes the lock.
class Holder {
public:
    explicit Holder(int holdMs) {
        int ready[2], released[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(released), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            auto lock = FileLock::TryAcquire(kLock, LockMode::Exclusive);
            const char ok = lock ? 'y' : 'n';
            if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
            if (holdMs < 0) {
                for (;;) ::pause();
            }
            ::usleep(static_cast<useconds_t>(holdMs) * 1000);
            const long long at = Clock::now().time_since_epoch().count();
            if (::write(released[1], &at, sizeof at) != sizeof at) ::_exit(2);
            lock->Release();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(released[1]);
        released_ = released[0];
        char ok = 0;
        EXPECT_EQ(::read(ready[0], &ok, 1), 1);
        ::close(ready[0]);
        EXPECT_EQ(ok, 'y');
    }
    ~Holder() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        ::close(released_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    Clock::time_point ReleasedAt() const {
        long long at = 0;
        EXPECT_EQ(::read(released_, &at, sizeof at), static_cast<ssize_t>(sizeof at));
        return Clock::time_point(Clock::duration(at));
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int released_ = -1;
};

// Released 64 ms into the wait: a waiter that slept 1, 2, 4 ... 32 ms
// between tries would try next at 113 ms. The best of a few rounds, so a
// busy machine does not decide it.
TEST(LockWait, EndsWhenTheHolderLetsGo) {
    kvtest::ScopedGameDir dir;
    const ScopedLockWait bound(milliseconds(5000));
    Clock::duration best = Clock::duration::max();
    for (int round = 0; round < 5; ++round) {
        Holder other(64);
        auto lock = FileLock::Acquire(kLock, LockMode::Exclusive);
        const Clock::time_point had = Clock::now();
        ASSERT_TRUE(lock);
        best = std::min(best, had - other.ReleasedAt());
    }
    EXPECT_LT(best, milliseconds(10));
}

TEST(LockWait, IsBoundedAndZeroMeansOneAttempt) {
    kvtest::ScopedGameDir dir;
    const Holder other(-1);
    for (const int boundMs : {0, 250, 1000}) {
        const ScopedLockWait bound{milliseconds(boundMs)};
        const Clock::time_point start = Clock::now();
        EXPECT_FALSE(FileLock::Acquire(kLock, LockMode::Exclusive)) << boundMs;
        const auto waited = Clock::now() - start;
        EXPECT_GE(waited, milliseconds(boundMs)) << boundMs;
        EXPECT_LT(waited, milliseconds(boundMs + 150)) << boundMs;
    }
    // Shared is refused while another node holds it exclusively, too.
    const ScopedLockWait bound{milliseconds(0)};
    EXPECT_FALSE(FileLock::Acquire(kLock, LockMode::Shared));
}

// In a child with the door's signal handlers (they would stay in this
// process for good): SIGHUP or SIGTERM in the middle of a long wait ends it
// at once with the call's own error.
TEST(LockWait, AHangUpEndsTheWaitAtOnce) {
    kvtest::ScopedGameDir dir;
    const Holder other(-1);
    for (const int sig : {SIGHUP, SIGTERM}) {
        int waiting[2];
        ASSERT_EQ(::pipe(waiting), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            kv::InstallSignalHandlers();
            kv::SetLockWaitBound(milliseconds(60000));
            if (::write(waiting[1], "w", 1) != 1) ::_exit(2);
            try {
                (void)FileLock::Acquire(kLock, LockMode::Exclusive);
            } catch (const kv::FatalIoError& e) {
                ::_exit(e.code == 128 + sig ? 0 : 3);
            }
            ::_exit(4);
        }
        char c = 0;
        ASSERT_EQ(::read(waiting[0], &c, 1), 1);
        ::close(waiting[0]);
        ::close(waiting[1]);
        ::usleep(150 * 1000);  // well into the wait
        const Clock::time_point sent = Clock::now();
        ::kill(child, sig);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_LT(Clock::now() - sent, milliseconds(1000)) << sig;
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0) << sig;
    }
}

}  // namespace
