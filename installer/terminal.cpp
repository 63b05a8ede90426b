/*
 * Runs a text screen and keyboard over plain file descriptors. Output calls append text and escape
 * sequences to one pending string, which Flush writes out; keyboard reads and pauses flush first,
 * so a prompt is visible before the program waits. OpenTerminal saves the keyboard modes in
 * file-wide variables, and CloseTerminal, the exit hook and the signal handler put them back
 * through one shared routine. A failed read or write throws SetupError.
 */
#include "installer/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "door/base/console_text.h"

namespace korsetup {
namespace {

// The keyboard's modes before the installer changed them; a signal handler
// needs them without any object around.
termios gSavedModes{};
int gSavedFd = -1;

constexpr char kRestoreScreen[] = "\x1b[0m\x1b[?25h";

void RestoreModes() {
    if (gSavedFd >= 0) {
        ::tcsetattr(gSavedFd, TCSAFLUSH, &gSavedModes);
        // With the descriptor cleared, a second call does nothing, so CloseTerminal followed by
        // the exit hook restores the modes once.
        gSavedFd = -1;
    }
}

// Calls only write, tcsetattr and _exit, which may be used inside a signal handler; pending text
// stays unwritten. The exit status follows the shell's habit: SIGINT, number 2, gives 130.
extern "C" void OnSignal(int sig) {
    [[maybe_unused]] ssize_t ignored = ::write(1, kRestoreScreen, sizeof kRestoreScreen - 1);
    RestoreModes();
    ::_exit(128 + sig);
}

// PC colour order (blue before red) to ANSI order.
constexpr std::array<int, 8> kAnsiColour{0, 4, 2, 6, 1, 5, 3, 7};

// The process environment in the form the locale test takes.
const char* ProcessEnvironment(const char* name) { return std::getenv(name); }

// The sequence starts with a reset, which ends an earlier blink but also drops both colours, so
// foreground and background must go out together on every change.
void SendColours(Terminal& t) {
    const int fg = t.foreground & 15;
    const bool blink = t.foreground > 15;
    // Bit 3 selects the bright codes and the low three bits the hue: colour 12 has low bits 4,
    // which map to 1, giving 90 + 1 = 91, bright red.
    const int fgCode = (fg & 8 ? 90 : 30) + kAnsiColour[static_cast<std::size_t>(fg & 7)];
    const int bgCode = 40 + kAnsiColour[static_cast<std::size_t>(t.background & 7)];
    t.pending +=
        "\x1b[0;" + std::string(blink ? "5;" : "") + std::to_string(fgCode) + ";" + std::to_string(bgCode) + "m";
}

// One byte from the keyboard; false when `waitMs` passed first (-1 waits).
bool ReadByte(Terminal& t, std::uint8_t& b, int waitMs) {
    Flush(t);
    for (;;) {
        pollfd p{t.in, POLLIN, 0};
        const int r = ::poll(&p, 1, waitMs);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw SetupError{errno, "keyboard"};
        if (r == 0) return false;
        const ssize_t n = ::read(t.in, &b, 1);
        if (n == 1) return true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of zero bytes means the input has ended. It sets no errno, so EIO is reported,
        // and trying again would loop forever.
        throw SetupError{n == 0 ? EIO : errno, "keyboard input ended"};
    }
}

// The rest of a cursor or function key sequence after ESC, so that an
// arrow key is one key and never lands in a path.
void SkipEscapeSequence(Terminal& t) {
    std::uint8_t b = 0;
    // A lone Esc is followed by silence, so 30 ms without a byte ends the skip. An up arrow sends
    // ESC [ A: '[' passes the next test and 'A', 0x41, ends the sequence.
    if (!ReadByte(t, b, 30)) return;
    if (b != '[' && b != 'O') return;
    while (ReadByte(t, b, 30))
        if (b >= 0x40 && b <= 0x7E) return;
}

}  // namespace

void OpenTerminal(Terminal& t) {
    t.utf8 = kv::LocaleIsUtf8(ProcessEnvironment);
    const char* fast = std::getenv("KORSETUP_FAST");
    t.fast = fast != nullptr && std::strcmp(fast, "1") == 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
    termios modes{};
    // When input is not a terminal there are no modes to save; gSavedFd stays -1 and restoring
    // does nothing.
    if (::isatty(t.in) && ::tcgetattr(t.in, &modes) == 0) {
        // The modes are copied before the descriptor is set because the signal handler is already
        // installed and takes a descriptor of 0 or more to mean that the saved modes are valid.
        gSavedModes = modes;
        gSavedFd = t.in;
        std::atexit(RestoreModes);
        cfmakeraw(&modes);
        // Ctrl-C still ends the installer; the handler restores the terminal.
        modes.c_lflag |= ISIG;
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        ::tcsetattr(t.in, TCSAFLUSH, &modes);
    }
}

void CloseTerminal(Terminal& t) {
    try {
        Flush(t);
    } catch (const SetupError&) {
        // The screen is gone; the modes are still put back below.
    }
    RestoreModes();
}

void Flush(Terminal& t) {
    if (t.out < 0) return;
    std::size_t done = 0;
    while (done < t.pending.size()) {
        const ssize_t n = ::write(t.out, t.pending.data() + done, t.pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A terminal left non-blocking by whatever ran before: wait for room.
            pollfd p{t.out, POLLOUT, 0};
            if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (n <= 0) {
            // Dropped before the throw, so that the flush in CloseTerminal does not try the same
            // text on a failed screen again.
            t.pending.clear();
            throw SetupError{n < 0 ? errno : EIO, "screen"};
        }
        // A write may take only part of the text; the next round goes on from the first unsent
        // byte.
        done += static_cast<std::size_t>(n);
    }
    t.pending.clear();
}

void GotoXY(Terminal& t, int column, int row) {
    t.pending += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void SetForeground(Terminal& t, int colour) {
    t.foreground = colour & 0xFF;
    SendColours(t);
}

void SetBackground(Terminal& t, int colour) {
    t.background = colour & 7;
    SendColours(t);
}

void ClearScreen(Terminal& t) { t.pending += "\x1b[2J\x1b[1;1H"; }

void ClearToEndOfLine(Terminal& t) { t.pending += "\x1b[K"; }

void Write(Terminal& t, std::string_view text) {
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 0x80 && t.utf8) t.pending += kv::Cp437Utf8(b);
        else t.pending.push_back(ch);
    }
}

void HideCursor(Terminal& t) { t.pending += "\x1b[?25l"; }

void ShowCursor(Terminal& t) { t.pending += "\x1b[?25h"; }

void Pause(Terminal& t, int ms) {
    t.pausedMs += ms;
    Flush(t);
    if (t.fast || ms <= 0) return;
    // 1500 ms becomes 1 s and 500,000,000 ns. An interrupted nanosleep stores the time left in the
    // same variable, so the pause continues instead of starting over.
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void Tone(Terminal& t, int /*hertz*/, int ms) { Pause(t, ms); }

std::string ReadLine(Terminal& t) {
    std::string line;
    for (;;) {
        std::uint8_t b = 0;
        ReadByte(t, b, -1);
        if (b == '\r' || b == '\n') return line;
        if (b == 8 || b == 127) {
            if (line.empty()) continue;
            // A UTF-8 character typed on the terminal goes as a whole.
            while (t.utf8 && line.size() > 1 && (static_cast<std::uint8_t>(line.back()) & 0xC0) == 0x80)
                line.pop_back();
            // For a two-byte character such as C3 A9, the loop above removes A9 and this removes
            // C3, so one backspace takes one character.
            line.pop_back();
            t.pending += "\b \b";
            continue;
        }
        if (b == 27) {
            SkipEscapeSequence(t);
            continue;
        }
        // Bytes beyond 255 are dropped before the echo, so the screen never shows more than the
        // returned line holds.
        if (b < 32 || line.size() >= 255) continue;
        line.push_back(static_cast<char>(b));
        // Echoed as typed and not through Write, which would take the bytes of a UTF-8 character
        // for code page 437.
        t.pending.push_back(static_cast<char>(b));
    }
}

void ReadKey(Terminal& t) {
    std::uint8_t b = 0;
    ReadByte(t, b, -1);
    if (b == 27) SkipEscapeSequence(t);
}

char DetectDisplayType() {
    if (std::getenv("COLORTERM") != nullptr) return 'C';
    const char* term = std::getenv("TERM");
    if (term == nullptr) return 'M';
    const std::string name(term);
    // Tested before the colour families, since a name such as xterm-mono also contains "xterm".
    if (name.find("mono") != std::string::npos || name == "dumb" || name.empty()) return 'M';
    static const char* const kColourFamilies[] = {"xterm", "screen",   "tmux",      "linux", "rxvt",
                                                  "ansi",  "color",    "cygwin",    "putty", "konsole",
                                                  "gnome", "vte",      "alacritty", "kitty", "foot",
                                                  "st-",   "syncterm", "wezterm",   "pcansi"};
    for (const char* family : kColourFamilies)
        if (name.find(family) != std::string::npos) return 'C';
    return 'M';
}

}  // namespace korsetup
