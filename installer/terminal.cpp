/*
 * Drives an ANSI terminal: output is gathered as escape sequences and text in Terminal::pending,
 * and the keyboard is read byte by byte in raw mode. Every key read flushes first, so the user
 * sees the prompt or echo before the program waits. The original keyboard modes live in file-level
 * variables, and CloseTerminal, normal exit and the signal handler all restore them through
 * RestoreModes. Failed reads and writes throw SetupError.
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

namespace korsetup {
namespace {

// The keyboard's modes before the installer changed them; a signal handler
// needs them without any object around.
termios gSavedModes{};
// Descriptor whose modes are saved, or -1 when there is nothing to restore.
int gSavedFd = -1;

constexpr char kRestoreScreen[] = "\x1b[0m\x1b[?25h";

void RestoreModes() {
    if (gSavedFd >= 0) {
        ::tcsetattr(gSavedFd, TCSAFLUSH, &gSavedModes);
        // Makes further calls do nothing, so CloseTerminal followed by the exit handler restores
        // just once.
        gSavedFd = -1;
    }
}

// Exits with 128 plus the signal number, 130 for SIGINT. _exit skips the atexit handlers, so the
// modes are restored here directly.
extern "C" void OnSignal(int sig) {
    // The size less one leaves out the closing NUL.
    [[maybe_unused]] ssize_t ignored = ::write(1, kRestoreScreen, sizeof kRestoreScreen - 1);
    RestoreModes();
    ::_exit(128 + sig);
}

// PC colour order (blue before red) to ANSI order.
constexpr std::array<int, 8> kAnsiColour{0, 4, 2, 6, 1, 5, 3, 7};

// Unicode of code page 437 bytes 80h..FFh.
constexpr std::array<std::uint16_t, 128> kCp437{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Encodes one 16-bit code point in one to three bytes: 0x00C7 becomes C3 87, and the box corner
// 0x2554 becomes E2 95 94.
void AppendUtf8(std::string& out, std::uint16_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The first variable that is set and not empty decides alone: LC_ALL=C gives false even when LANG
// names UTF-8.
bool LocaleIsUtf8() {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v != nullptr && *v != '\0') {
            const std::string s(v);
            return s.find("UTF-8") != std::string::npos || s.find("utf8") != std::string::npos ||
                   s.find("utf-8") != std::string::npos || s.find("UTF8") != std::string::npos;
        }
    }
    return false;
}

// Sends both colours each time, because the leading 0 that ends a blink also resets them.
// Foreground 14 on background 1 gives "\x1b[0;93;44m"; foreground 42 on 0 gives "\x1b[0;5;92;40m".
void SendColours(Terminal& t) {
    const int fg = t.foreground & 15;
    const bool blink = t.foreground > 15;
    // Bit 3 selects the bright range from 90, and the low three bits go through the colour order
    // table.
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
        // A signal that interrupts the wait starts it again with the full time.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) throw SetupError{errno, "keyboard"};
        if (r == 0) return false;
        const ssize_t n = ::read(t.in, &b, 1);
        if (n == 1) return true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // A read of 0 bytes is the end of input and sets no errno, so EIO is reported.
        throw SetupError{n == 0 ? EIO : errno, "keyboard input ended"};
    }
}

// The rest of a cursor or function key sequence after ESC, so that an
// arrow key is one key and never lands in a path.
void SkipEscapeSequence(Terminal& t) {
    std::uint8_t b = 0;
    // Silence for 30 ms means the Esc key was pressed by itself.
    if (!ReadByte(t, b, 30)) return;
    // Any other byte after ESC, as Alt with a letter sends, is dropped along with it.
    if (b != '[' && b != 'O') return;
    // Parameters are skipped up to the final byte, 0x40 to 0x7E: in ESC [ 3 ~ the "~" ends it. A
    // pause of 30 ms ends it too.
    while (ReadByte(t, b, 30))
        if (b >= 0x40 && b <= 0x7E) return;
}

}  // namespace

// Installs the signal handlers even when input is no terminal; the modes are changed only when it
// is one.
void OpenTerminal(Terminal& t) {
    t.utf8 = LocaleIsUtf8();
    const char* fast = std::getenv("KORSETUP_FAST");
    t.fast = fast != nullptr && std::strcmp(fast, "1") == 0;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
    termios modes{};
    if (::isatty(t.in) && ::tcgetattr(t.in, &modes) == 0) {
        // The modes are stored before the descriptor, since a signal arriving in between must not
        // restore modes that are not there yet.
        gSavedModes = modes;
        gSavedFd = t.in;
        std::atexit(RestoreModes);
        // Raw mode also turns off the newline translations: Enter arrives as CR, and output needs
        // CR LF to return to the first column.
        cfmakeraw(&modes);
        // Ctrl-C still ends the installer; the handler restores the terminal.
        modes.c_lflag |= ISIG;
        // A read returns as soon as one byte is there; time limits come from poll.
        modes.c_cc[VMIN] = 1;
        modes.c_cc[VTIME] = 0;
        ::tcsetattr(t.in, TCSAFLUSH, &modes);
    }
}

// Swallows a screen error so that the keyboard is restored in any case.
void CloseTerminal(Terminal& t) {
    try {
        Flush(t);
    } catch (const SetupError&) {
        // The screen is gone; the modes are still put back below.
    }
    RestoreModes();
}

// Writes all pending text, carrying on after partial writes, and empties the buffer.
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
            // Dropped before the throw, so that a later flush does not send the same text again.
            t.pending.clear();
            throw SetupError{n < 0 ? errno : EIO, "screen"};
        }
        done += static_cast<std::size_t>(n);
    }
    t.pending.clear();
}

// Both numbers count from 1; the sequence takes the row first.
void GotoXY(Terminal& t, int column, int row) {
    t.pending += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

void SetForeground(Terminal& t, int colour) {
    t.foreground = colour & 0xFF;
    SendColours(t);
}

// Only eight backgrounds exist, so higher bits are dropped.
void SetBackground(Terminal& t, int colour) {
    t.background = colour & 7;
    SendColours(t);
}

void ClearScreen(Terminal& t) { t.pending += "\x1b[2J\x1b[1;1H"; }

void ClearToEndOfLine(Terminal& t) { t.pending += "\x1b[K"; }

// On a UTF-8 terminal bytes from 80h up are translated through the table; elsewhere they go out
// unchanged.
void Write(Terminal& t, std::string_view text) {
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 0x80 && t.utf8) AppendUtf8(t.pending, kCp437[b - 0x80]);
        else t.pending.push_back(ch);
    }
}

void HideCursor(Terminal& t) { t.pending += "\x1b[?25l"; }

void ShowCursor(Terminal& t) { t.pending += "\x1b[?25h"; }

void Pause(Terminal& t, int ms) {
    // Counted before the early return, so fast mode adds up the same total.
    t.pausedMs += ms;
    Flush(t);
    if (t.fast || ms <= 0) return;
    timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep stores the time left, so an interrupted pause goes on instead of starting over.
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void Tone(Terminal& t, int /*hertz*/, int ms) { Pause(t, ms); }

// Returns the typed bytes in the terminal's own encoding, without the line end. CR and LF both end
// it, which covers a raw terminal and piped input.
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
            // Removes the lead byte after the loop took the continuation bytes, or the single byte
            // of a plain character.
            line.pop_back();
            // Steps back, overwrites the character with a blank and steps back again.
            t.pending += "\b \b";
            continue;
        }
        if (b == 27) {
            SkipEscapeSequence(t);
            continue;
        }
        // Control bytes and anything beyond 255 bytes are ignored without an echo.
        if (b < 32 || line.size() >= 255) continue;
        line.push_back(static_cast<char>(b));
        // Echoed as it came, not through Write, which would treat it as code page 437.
        t.pending.push_back(static_cast<char>(b));
    }
}

void ReadKey(Terminal& t) {
    std::uint8_t b = 0;
    ReadByte(t, b, -1);
    // Without this the tail of an arrow key would be read as the next answer.
    if (b == 27) SkipEscapeSequence(t);
}

char DetectDisplayType() {
    // Being set is enough, even to an empty value, and it outranks TERM.
    if (std::getenv("COLORTERM") != nullptr) return 'C';
    const char* term = std::getenv("TERM");
    if (term == nullptr) return 'M';
    const std::string name(term);
    // Tested before the families, so "xterm-mono" counts as monochrome.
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
