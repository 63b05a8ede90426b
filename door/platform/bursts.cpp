/*
 * Moves held bytes to a descriptor, with one loop for normal running and one for the way out. Both
 * write from sent_ onward and report progress through Sent, so a retry or a later call resumes at
 * the first unsent byte. The first waits as long as it takes and throws on failure; the second has
 * a deadline and never throws.
 */
#include "door/platform/bursts.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/platform/channels.h"
#include "door/platform/terminal.h"

namespace kv {

namespace {

Channels* g_flushed = nullptr;

void WaitWritable(int fd) {
    // The wake descriptor, when there is one, ends an otherwise endless wait. The result of poll
    // is ignored because the caller simply tries its write again.
    pollfd p[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
    ::poll(p, SignalWakeFd() >= 0 ? 2 : 1, -1);
    ThrowIfSignalled();
}

}  // namespace

void Burst::Sent(std::size_t n) {
    sent_ += n;
    // With 10 bytes held and 4 taken, sent_ is 4 and size() is 6; taking those 6 empties the
    // buffer and resets both.
    if (sent_ == bytes_.size()) {
        bytes_.clear();
        sent_ = 0;
    }
}

void Burst::WriteOut(int fd, const char* what) {
    while (!empty()) {
        ThrowIfSignalled();
        const ssize_t n = ::write(fd, bytes_.data() + sent_, size());
        if (n > 0) {
            Sent(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            WaitWritable(fd);
            continue;
        }
        // A write that returns 0 sets no errno, so EIO stands in.
        throw FatalIoError{n < 0 ? errno : EIO, what};
    }
}

void Burst::WriteOutAtExit(int fd) noexcept {
    if (empty() || fd < 0) return;
    // Without O_NONBLOCK a write to a reader that stopped reading would
    // block until the host kills the process; the flags are put back after.
    const int flags = ::fcntl(fd, F_GETFL);
    const bool setNonBlocking =
        flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    // Fixed once, so repeated short waits share a single allowance.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitWaitMs);
    while (!empty()) {
        const ssize_t n = ::write(fd, bytes_.data() + sent_, size());
        if (n > 0) {
            Sent(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) break;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    }
    if (setNonBlocking) ::fcntl(fd, F_SETFL, flags);
}

void SetFlushedChannels(Channels* channels) { g_flushed = channels; }

Channels* FlushedChannels() { return g_flushed; }

void FlushChannels() {
    if (g_flushed != nullptr) g_flushed->Flush();
}

}  // namespace kv
