/*
 * Keeps a process-wide stack of terminal modes and turns a caught signal into an exception. The
 * raw-mode functions push the mode they find before changing it, and restoring pops from the top,
 * so a terminal changed twice ends in its earliest mode. The signal handler records the signal and
 * writes a byte to a pipe; code that polls the read end wakes and then calls ThrowIfSignalled
 * outside the handler. The pipe exists once InstallSignalHandlers has run.
 */
#include "door/platform/terminal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "door/base/errors.h"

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
    // The write below may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    // The first signal wins: a SIGTERM after a SIGHUP is still reported as the hang-up, until
    // ClearPendingSignal resets it.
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
    // With no slot left the old mode couldn't be put back, so the terminal is left as it is.
    if (g_savedCount == kMaxSaved) return;
    g_saved[g_savedCount++] = {fd, t};
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // TCSANOW keeps what was typed ahead.
    if (::tcsetattr(fd, TCSANOW, &t) != 0) throw FatalIoError{errno, "set terminal mode"};
}

namespace {

speed_t SpeedConstant(int bps) {
    switch (bps) {
        case 300: return B300;
        case 600: return B600;
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        default: return B0;
    }
}

}  // namespace

void MakeSerialRaw(int fd, int bitsPerSecond) {
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0) return;  // not a terminal
    if (g_savedCount == kMaxSaved) return;
    g_saved[g_savedCount++] = {fd, t};
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    t.c_cflag &= ~static_cast<tcflag_t>(CLOCAL);
    t.c_cflag |= CREAD;
    // A modem that connected at 14400 or 33600 talks to the port at a
    // locked rate; only a speed the port can be set to is taken.
    const speed_t speed = SpeedConstant(bitsPerSecond);
    // To termios B0 means dropping the modem lines, so it must not be set; 14400 maps to it and
    // keeps the host's speed.
    if (speed != B0) {
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
    }
    if (::tcsetattr(fd, TCSANOW, &t) != 0) throw FatalIoError{errno, "set serial line mode"};
}

void RestoreTerminals() { RestoreTerminalsSince(0); }

int SavedTerminalModes() { return g_savedCount; }

void RestoreTerminalsSince(int count) {
    // With five modes saved and a count of 2, this restores entries 4, 3 and 2.
    while (g_savedCount > count && g_savedCount > 0) {
        const SavedMode& m = g_saved[--g_savedCount];
        ::tcsetattr(m.fd, TCSANOW, &m.mode);
    }
}

void InstallSignalHandlers() {
    // Non-blocking at both ends: the handler can't hang on a full pipe, and the drain in
    // ClearPendingSignal stops once it is empty.
    if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) throw FatalIoError{errno, "signal pipe"};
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
    // atexit would otherwise add the hook again on a repeated call.
    if (!registered) {
        registered = true;
        std::atexit(RestoreTerminals);
    }
}

int PendingSignal() { return g_signal; }

void ClearPendingSignal() {
    g_signal = 0;
    char buf[16];
    while (g_wakePipe[0] >= 0 && ::read(g_wakePipe[0], buf, sizeof buf) > 0) {
    }
}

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
