#pragma once
// Locks shared by every node playing in one game directory: Linux
// open-file-description locks on whole lock files (KORVASH.LCK ...) that are
// never renamed or replaced, so every node always locks the same inode. A
// lock on a whole file is held for a few file operations, never while
// waiting for a key; a lock on one byte may last a whole call.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

enum class LockMode { Shared, Exclusive };

class FileLock {
public:
    // Waits up to LockWaitBound() for the lock, blocked on the lock itself
    // so that it is had the moment its holder lets go; nullopt when it could
    // not be had in that time. Output held for the caller goes out first. A
    // signal that ends the call (ThrowIfSignalled) ends the wait the same
    // way. Failing to open the lock file is fatal.
    [[nodiscard]] static std::optional<FileLock> Acquire(std::string_view lockName, LockMode mode);
    // One attempt, no waiting.
    [[nodiscard]] static std::optional<FileLock> TryAcquire(std::string_view lockName, LockMode mode);
    // As Acquire, for the one byte at `offset` of the lock file: locks on
    // different bytes of one file never meet. 0 <= offset < 2^62.
    [[nodiscard]] static std::optional<FileLock> AcquireByte(std::string_view lockName, LockMode mode,
                                                             std::int64_t offset);
    // One attempt at that byte, no waiting.
    [[nodiscard]] static std::optional<FileLock> TryAcquireByte(std::string_view lockName, LockMode mode,
                                                                std::int64_t offset);
    // For a step that can do without the lock in a game directory this user
    // can't write (a sysop's read-only view, the clean-up at start): as
    // Acquire, or TryAcquire with `wait` 0, where the lock file exists or
    // can be made, else a FileLock that holds nothing (held() false).
    [[nodiscard]] static std::optional<FileLock> AcquireWherePossible(std::string_view lockName, LockMode mode,
                                                                      std::chrono::milliseconds wait);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    void Release();
    bool held() const { return fd_ >= 0; }
    // The lock file, open for reading and writing: a few bytes of it may
    // carry what the lock's holders keep (the bulletin's rewrite counts, the
    // mark of a mail append under way).
    int fd() const { return fd_; }

private:
    explicit FileLock(int fd) : fd_(fd) {}
    // The whole file when `length` is 0.
    static std::optional<FileLock> Take(std::string_view lockName, LockMode mode, std::chrono::milliseconds wait,
                                        bool wherePossible, std::int64_t start = 0, std::int64_t length = 0);
    static std::optional<FileLock> Wait(int fd, const std::string& path, LockMode mode, std::chrono::milliseconds wait,
                                        std::int64_t start = 0, std::int64_t length = 0);
    int fd_ = -1;
};

// How long a step waits for a lock another node holds (0 = a single
// attempt): the bound start-up set from the settings, else 5 s.
std::chrono::milliseconds LockWaitBound();
// Start-up sets the bound once for the run; the lock functions know no
// session, so it is kept here.
void SetLockWaitBound(std::chrono::milliseconds wait);

}  // namespace kv
