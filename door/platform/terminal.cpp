#include "door/platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "door/runtime/errors.h"

namespace kv {

namespace {

struct SavedMode {
    int fd;
    termios mode;
};

constexpr int kMaxSaved = 8;
SavedMode g_saved[kMaxSaved];
int g_savedCount = 0;

volatile std::sig_atomic_t g_signal = 0;
int g_wakePipe[2] = {-1, -1};

void OnSignal(int sig) {
    const int saved = errno;
    if (g_signal == 0) g_signal = sig;
    if (g_wakePipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wakePipe[1], &b, 1);
    }
    errno = saved;
}

}  // namespace

void MakeRaw(int fd) {
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return;  // not a terminal
    if (g_savedCount == kMaxSaved) return;
    g_saved[g_savedCount++] = {fd, t};
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed ahead.
    if (::tcsetattr(fd, TCSANOW, &t) != 0) throw FatalIoError{errno, "set terminal mode"};
}

void RestoreTerminals() {
    while (g_savedCount > 0) {
        const SavedMode& m = g_saved[--g_savedCount];
        ::tcsetattr(m.fd, TCSANOW, &m.mode);
    }
}

void InstallSignalHandlers() {
    if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw FatalIoError{errno, "signal pipe"};
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART
    for (int sig : {SIGHUP, SIGTERM, SIGINT}) ::sigaction(sig, &sa, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(RestoreTerminals);
    }
}

int PendingSignal() { return g_signal; }

void ThrowIfSignalled() {
    switch (g_signal) {
        case 0: return;
        case SIGHUP: throw FatalIoError{kErrHangup, "the line was hung up"};
        case SIGTERM: throw FatalIoError{kErrTerminated, "terminated by the host"};
        default: throw FatalIoError{128 + g_signal, "interrupted"};
    }
}

int SignalWakeFd() { return g_wakePipe[0]; }

}  // namespace kv
