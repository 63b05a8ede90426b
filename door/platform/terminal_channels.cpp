/*
 * Moves a call's bytes between the game and three ends: the caller's line, the sysop's console and
 * the local keyboard. OpenForCall settles which descriptors these are, with OpenConsole and
 * UseRloginLine able to fix parts of that beforehand. Output then gathers in one burst per
 * channel, and the reading methods call Flush first, so nothing stays held while the game waits.
 * Bytes from the line pass through the rlogin, telnet and UTF-8 decoders it needs and then one
 * filter; keyboard bytes have a decoder of their own. A failing line throws and so ends the call,
 * while a failing console is mostly just dropped. After EndCall output is best effort.
 */
#include "door/platform/terminal_channels.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/base/ascii.h"
#include "door/base/console_text.h"
#include "door/base/errors.h"
#include "door/platform/terminal.h"

namespace kv {

namespace {

// How long an ESC from the sysop's terminal waits for the rest of a sequence
// before it counts as the ESC key.
constexpr int kEscapeWaitMs = 50;

// Returns -1 for anything but one to nine digits. The length cap keeps n at 999999999 or less,
// which fits a 32-bit int, so the sum cannot overflow; "12" gives 0 * 10 + 1, then 1 * 10 + 2.
int ParseDescriptor(const std::string& digits) {
    if (digits.empty() || digits.size() > 9) return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The pattern is never used as a printf format, so a percent sign without a d after it is copied
// as it stands. "/dev/ttyS%d" with port 2 gives "/dev/ttyS2".
std::string DevicePath(const std::string& pattern, int port) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 'd') {
            out += std::to_string(port);
            // Steps onto the 'd'; the loop's own increment then passes it.
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// F_GETFD only reads the descriptor's flags, so the probe changes nothing, and it fails for a
// number that is not open.
bool IsOpen(int fd) { return fd >= 0 && ::fcntl(fd, F_GETFD) >= 0; }

bool IsSocket(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A DOOR32.SYS handle is a number the host wrote; it is only taken when it
// is an open descriptor of the kind the file says (a host that runs doors on
// stdio may still write its own socket number there).
bool UsableHandle(const DropFileInfo& drop) {
    if (drop.commType != 1 && drop.commType != 2) return false;
    if (drop.commHandle < 0 || drop.commHandle > 0xFFFF || !IsOpen(drop.commHandle)) return false;
    // Type 2 must be a socket, while type 1 may be a terminal or a socket. OpenForCall looks at
    // the descriptor again to choose between telnet and serial set-up.
    if (drop.commType == 2) return IsSocket(drop.commHandle);
    return ::isatty(drop.commHandle) || IsSocket(drop.commHandle);
}

// The result is ignored because a descriptor that refuses the option still works as a line, only
// with the kernel's own delays.
void SetNoDelay(int fd) {
    // A burst goes out the moment the door stops to wait or to work; the
    // bursts are the coalescing, so the kernel must not hold one back.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// open(2), retried when a signal interrupts it, unless the signal ends the call.
int OpenDevice(const std::string& path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags, mode);
        // Any failure but EINTR comes back as -1 with errno untouched, and the callers build their
        // error from it.
        if (fd >= 0 || errno != EINTR) return fd;
        ThrowIfSignalled();
    }
}

// Writes all of text to fd as far as it goes; false when it did not.
bool WriteAll(int fd, std::string_view text) noexcept {
    // A short write goes on from where it stopped: of 10 bytes with 6 taken, the next call offers
    // the last 4. A result of 0 counts as failure, so the loop cannot spin without progress.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Flush and FillRemote use this to set callerGone, which separates a hang-up from a real I/O
// fault.
bool LineIsGone(int error) {
    return error == EPIPE || error == ECONNRESET || error == EIO || error == ENXIO || error == ETIMEDOUT;
}

// The setting outranks the drop file. Only when it is unset is the drop file's handle looked at,
// and a handle that does not qualify quietly leaves the default, stdio.
RemoteChoice ChooseRemote(const Settings& settings, const DropFileInfo& drop) {
    RemoteChoice c;
    if (!settings.com) {
        if (UsableHandle(drop)) {
            c.kind = RemoteChoice::Kind::Descriptor;
            c.fd = drop.commHandle;
        }
        return c;
    }
    const std::string& com = *settings.com;
    if (com == "stdio") return c;
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (com.rfind("fd:", 0) == 0) {
        const int fd = ParseDescriptor(com.substr(3));
        if (fd < 0) throw FatalIoError{EINVAL, "KORVASH_COM=" + com};
        // A descriptor named in the settings gets no fallback to stdio, unlike one from the drop
        // file: if it is not open, the call fails here.
        if (::fcntl(fd, F_GETFD) < 0) throw FatalIoError{errno, "remote descriptor " + com.substr(3)};
        c.kind = RemoteChoice::Kind::Descriptor;
        c.fd = fd;
        return c;
    }
    c.kind = RemoteChoice::Kind::Device;
    c.path = DevicePath(com, drop.comPort);
    return c;
}

bool RemoteEncodingIsUtf8(const std::optional<std::string>& encoding) {
    if (!encoding || encoding->empty()) return false;
    // The comparison ignores case, but the error below quotes the value as it was written.
    const std::string v = AsciiLower(*encoding);
    if (v == "utf8" || v == "utf-8") return true;
    if (v == "cp437") return false;
    throw FatalIoError{EINVAL, "KORVASH_ENCODING=" + *encoding + " (utf8 or cp437)"};
}

bool ConsoleIsUtf8(const Settings& settings, bool terminal) {
    // An explicit encoding holds for files and terminals alike; the locale is asked only without
    // one, and then only for a terminal.
    if (settings.consoleEncoding && !settings.consoleEncoding->empty()) {
        const std::string v = AsciiLower(*settings.consoleEncoding);
        if (v == "utf8" || v == "utf-8") return true;
        if (v == "cp437") return false;
        throw FatalIoError{EINVAL, "KORVASH_CONSOLE_ENCODING=" + *settings.consoleEncoding + " (utf8 or cp437)"};
    }
    // A terminal in a locale that names no character set is a minimal
    // system or a login that dropped LANG; today's terminals are UTF-8.
    return terminal && (settings.localeUtf8 || settings.localePlain);
}

bool IsTcpSocket(int fd) {
    if (!IsSocket(fd)) return false;
    int type = 0;
    socklen_t len = sizeof type;
    // The stream type rules out UDP, and the address family below rules out Unix-domain sockets,
    // which can also be streams.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage addr{};
    socklen_t alen = sizeof addr;
    // The socket's own address is asked for, not the peer's, because a peer that has already hung
    // up may have none to give.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &alen) != 0) return false;
    return addr.ss_family == AF_INET || addr.ss_family == AF_INET6;
}

// savedModes_ is taken in the initialiser list, ahead of any MakeRaw by this object, so the
// destructor can undo exactly the changes made since.
TerminalChannels::TerminalChannels(Settings settings)
    : settings_(std::move(settings)), savedModes_(SavedTerminalModes()) {
    SetFlushedChannels(this);
}

TerminalChannels::~TerminalChannels() {
    // Another object may have registered itself since; its registration must survive this one's
    // end.
    if (FlushedChannels() == this) SetFlushedChannels(nullptr);
    // The modes go back before the closes below, while the descriptors are still there to take
    // them.
    RestoreTerminalsSince(savedModes_);
    // Only descriptors opened here are closed; inherited ones and stdio stay open. An owned line
    // uses one descriptor both ways, so one close is enough.
    if (ownRemote_ && remoteIn_ >= 0) ::close(remoteIn_);
    if (ownConsole_ && consoleFd_ >= 0) ::close(consoleFd_);
}

void TerminalChannels::OpenConsole() {
    // Text held while the console is Pending belongs on stderr, so it has to go out before the
    // state changes.
    Flush();
    if (!settings_.console) return;  // settled by the call type
    if (*settings_.console == "none") {
        consoleState_ = ConsoleState::None;
        return;
    }
    OpenNamedConsole(*settings_.console);
}

void TerminalChannels::OpenNamedConsole(const std::string& path) {
    struct stat st {};
    // A character device is opened for reading too, since a terminal serves as the keyboard as
    // well. Any other path is appended to, and created when it does not exist.
    const bool isDevice = ::stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    const int fd = isDevice ? OpenDevice(path, O_RDWR | O_NOCTTY | O_CLOEXEC)
                            : OpenDevice(path, O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0644);
    // Braced initialisers are evaluated left to right, so errno is read before building the string
    // could change it.
    if (fd < 0) throw FatalIoError{errno, "open console " + path};
    consoleFd_ = fd;
    ownConsole_ = true;
    consoleState_ = ConsoleState::Open;
    consoleName_ = path;
    const bool terminal = ::isatty(fd);
    consoleUtf8_ = ConsoleIsUtf8(settings_, terminal);
    // A device that is no terminal, such as /dev/null, becomes a console without a keyboard.
    if (terminal) {
        MakeRaw(fd);
        keyboardFd_ = fd;
    }
}

// ownConsole_ stays false, so standard output is never closed here. The keyboard is left to
// OpenForCall, which treats standard input differently for local and remote calls.
void TerminalChannels::UseStdioConsole() {
    consoleFd_ = STDOUT_FILENO;
    consoleState_ = ConsoleState::Open;
    MakeRaw(STDIN_FILENO);
    MakeRaw(STDOUT_FILENO);
    consoleName_ = "on standard output";
    consoleUtf8_ = ConsoleIsUtf8(settings_, ::isatty(STDOUT_FILENO));
}

void TerminalChannels::OpenForCall(const DropFileInfo& drop, bool localMode) {
    Flush();
    // Set before anything below can throw. If opening the line fails, ReportToCaller then finds
    // remoteOut_ still at -1 and gives up instead of choosing a line by itself.
    lineSettled_ = true;
    // A console the settings name is that console, even where start-up's
    // step that opens it was left out.
    if (consoleState_ == ConsoleState::Pending && settings_.console) OpenConsole();
    localMode_ = localMode;
    if (localMode) {
        if (consoleState_ == ConsoleState::Pending) UseStdioConsole();
        // This replaces a keyboard that a named console may have set: a local call reads standard
        // input whatever terminal shows its output.
        keyboardFd_ = STDIN_FILENO;
        MakeRaw(STDIN_FILENO);
        return;
    }

    // UseRloginLine has already set the descriptors and the encoding, so KORVASH_ENCODING and
    // ChooseRemote are not consulted. telnet_ stays false, and a byte 255 goes out single.
    if (rlogin_) {
        clearWithAnsi_ = remoteUtf8_ && IsAnsiCall(drop);
        SetNoDelay(remoteIn_);
        if (consoleState_ == ConsoleState::Pending) consoleState_ = ConsoleState::None;
        return;
    }

    remoteUtf8_ = RemoteEncodingIsUtf8(settings_.encoding);
    // Terminals with UTF-8 take no form feed as a clear; an ANSI caller's
    // gets the ANSI clear instead.
    clearWithAnsi_ = remoteUtf8_ && IsAnsiCall(drop);

    const RemoteChoice choice = ChooseRemote(settings_, drop);
    switch (choice.kind) {
        case RemoteChoice::Kind::Stdio:
            remoteIn_ = STDIN_FILENO;
            remoteOut_ = STDOUT_FILENO;
            break;
        case RemoteChoice::Kind::Descriptor: remoteIn_ = remoteOut_ = choice.fd; break;
        case RemoteChoice::Kind::Device: {
            // Without O_NONBLOCK the open of a modem line would wait for a
            // carrier; the call is already up.
            const int fd = OpenDevice(choice.path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
            if (fd < 0) throw FatalIoError{errno, "open " + choice.path};
            // The descriptor is stored and marked as owned before the fcntl calls that may throw,
            // so the destructor closes it in that case too.
            remoteIn_ = remoteOut_ = fd;
            ownRemote_ = true;
            // Non-blocking mode was wanted for the open alone. Clearing just that bit keeps the
            // descriptor's other flags.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)
                throw FatalIoError{errno, "set up " + choice.path};
            break;
        }
    }

    // The socket test comes first and covers every kind of choice, so a host that passes its TCP
    // socket as standard input gets telnet as well.
    if (IsTcpSocket(remoteIn_)) {
        telnet_ = true;
        SetNoDelay(remoteIn_);
    } else if (choice.kind == RemoteChoice::Kind::Stdio) {
        MakeRaw(STDIN_FILENO);
        MakeRaw(STDOUT_FILENO);
    } else {
        MakeSerialRaw(remoteIn_, LineSpeed(drop));
    }

    // The caller's bytes occupy standard input and output here, so a console on them would mix
    // into the call. A console named by the settings is already Open and stays.
    if (choice.kind == RemoteChoice::Kind::Stdio) {
        if (consoleState_ == ConsoleState::Pending) consoleState_ = ConsoleState::None;
        return;
    }
    if (consoleState_ == ConsoleState::Pending) {
        UseStdioConsole();
        // Without a terminal on standard input keyboardFd_ keeps its value of -1, and the console
        // only shows the call.
        if (::isatty(STDIN_FILENO)) keyboardFd_ = STDIN_FILENO;
    }
}

void TerminalChannels::UseRloginLine(int fd, std::string firstKeys, bool utf8) {
    rlogin_ = true;
    lineSettled_ = true;
    askWindow_ = true;
    remoteIn_ = remoteOut_ = fd;
    remoteUtf8_ = utf8;
    // These bytes have already left the socket; FillRemote hands them out before it reads any
    // more.
    preRead_ = std::move(firstKeys);
    // The byte goes straight into the burst, so sentSinceKey_ stays false. Flush holds it back for
    // as long as it is alone.
    remoteBurst_.Add(std::uint8_t{0});
}

bool TerminalChannels::AwaitRemoteKey(std::chrono::milliseconds limit) noexcept {
    try {
        Flush();
    } catch (const FatalIoError&) {
        return false;
    }
    if (remoteIn_ < 0) return false;
    // Bytes already taken off the descriptor would not wake a wait on it, so what is in hand is
    // checked first.
    if (rloginOutPos_ < rloginOutLen_ || remotePos_ < remoteLen_ || !preRead_.empty()) return true;
    return WaitForPeerKey(remoteIn_, limit);
}

void TerminalChannels::WriteReport(std::string_view line) noexcept {
    try {
        // When the console does not take the whole report, control falls through to stderr so that
        // the report is not lost.
        if (consoleState_ == ConsoleState::Open && WriteAll(consoleFd_, "\r\n" + std::string(line) + "\r\n")) return;
        WriteAll(STDERR_FILENO, std::string(line) + "\n");
    } catch (...) {
        // Out of memory on the way out: nothing more can be said.
    }
}

bool TerminalChannels::ReportToCaller(std::string_view line) noexcept {
    if (!lineSettled_ && !ended_) {
        // The host's line is known before the drop file is read.
        try {
            const std::optional<std::string>& com = settings_.com;
            if (com && (*com == "stdio" || com->rfind("fd:", 0) == 0)) {
                // An empty drop file is enough: with the setting at stdio or "fd:", ChooseRemote
                // returns before it uses any of its fields. A device path would need the port
                // number, so it is left out above.
                const RemoteChoice choice = ChooseRemote(settings_, DropFileInfo{});
                remoteIn_ = choice.kind == RemoteChoice::Kind::Stdio ? STDIN_FILENO : choice.fd;
                remoteOut_ = choice.kind == RemoteChoice::Kind::Stdio ? STDOUT_FILENO : choice.fd;
                localMode_ = false;
                lineSettled_ = true;
            }
        } catch (...) {
            return false;
        }
    }
    if (localMode_ || remoteOut_ < 0 || ended_) return false;
    try {
        // AddRemote applies whatever encoding and telnet doubling the line has been set up with.
        for (const char c : "\r\n" + std::string(line) + "\r\n") AddRemote(static_cast<std::uint8_t>(c));
    } catch (...) {
        return false;
    }
    remoteBurst_.WriteOutAtExit(remoteOut_);
    return remoteBurst_.empty();
}

void TerminalChannels::AwaitEnterAfterReport() noexcept {
    // Without an idle limit a silent caller could hold the program here forever, so there is no
    // wait at all.
    if (settings_.idleLimit.count() <= 0 || localMode_ || remoteOut_ < 0 || ended_) return;
    try {
        for (const char c : std::string(kFatalEnterPrompt)) AddRemote(static_cast<std::uint8_t>(c));
        remoteBurst_.WriteOutAtExit(remoteOut_);
        if (!remoteBurst_.empty()) return;
        // A hang-up, the line's end, a signal or the idle limit throws.
        for (;;) {
            // Reading through ReadRemote keeps telnet commands from being taken for Enter. Other
            // keys are read and dropped.
            const std::uint8_t key = ReadRemote();
            if (key == '\r' || key == '\n') return;
        }
    } catch (...) {
        // The call is over either way.
    }
}

void TerminalChannels::EndCall() noexcept {
    // This has to come first, while remoteOut_ still names the line. What the line does not take
    // is thrown away below, and the -1 makes later writes to it do nothing.
    FlushAtExit();
    ended_ = true;
    remoteOut_ = -1;
    remoteBurst_ = Burst{};
}

void TerminalChannels::WriteSysopNote(std::string_view line) {
    if (consoleState_ == ConsoleState::Open) {
        // The note joins the burst, so it appears after the text already held there.
        consoleBurst_.Add("\r\n" + std::string(line) + "\r\n");
        FlushIfFull();
        return;
    }
    WriteAll(STDERR_FILENO, std::string(line) + "\n");
}

void TerminalChannels::ConsoleFailed(const FatalIoError& e) noexcept {
    try {
        WriteAll(STDERR_FILENO, "korvash: the console " + consoleName_ + " failed (" + ErrorText(e.code) +
                                    "); the call goes on without it\n");
    } catch (...) {
    }
    // Compared before consoleFd_ is reset. A terminal that was both console and keyboard is lost
    // as both; with the stdio console the two descriptors differ and the keyboard stays.
    if (keyboardFd_ == consoleFd_) keyboardFd_ = -1;
    if (ownConsole_ && consoleFd_ >= 0) ::close(consoleFd_);
    ownConsole_ = false;
    consoleFd_ = -1;
    consoleState_ = ConsoleState::None;
    // Anything left in the burst would make the next Flush write to descriptor -1.
    consoleBurst_ = Burst{};
}

void TerminalChannels::AddRemote(std::uint8_t byte) {
    // One byte becomes a whole UTF-8 sequence: 82h, an e with acute accent, goes out as C3h A9h.
    // Bytes below 80h are the same in both encodings.
    if (remoteUtf8_ && byte >= 0x80) {
        // Never 255 on the wire, so telnet needs no doubling here.
        remoteBurst_.Add(Cp437Utf8(byte));
    } else if (clearWithAnsi_ && byte == '\f') {
        remoteBurst_.Add("\x1b[2J\x1b[H");
    } else {
        // A single 255 would start a telnet command at the other end, so a 255 meant as data is
        // sent twice.
        if (telnet_ && byte == kTelnetIac) remoteBurst_.Add(kTelnetIac);
        remoteBurst_.Add(byte);
    }
}

void TerminalChannels::AddConsole(std::uint8_t byte) {
    if (byte >= 0x80 && consoleUtf8_ && consoleState_ == ConsoleState::Open) consoleBurst_.Add(Cp437Utf8(byte));
    else consoleBurst_.Add(byte);
}

void TerminalChannels::WriteRemote(std::uint8_t byte) {
    if (remoteOut_ < 0) return;  // a local call has no line
    sentSinceKey_ = true;
    AddRemote(byte);
    FlushIfFull();
}

void TerminalChannels::WriteText(std::string_view text, bool toRemote) {
    if (toRemote && remoteOut_ >= 0) {
        if (!text.empty()) sentSinceKey_ = true;
        // Byte by byte is needed only where a byte can turn into something else; the other
        // branches copy whole runs.
        if (remoteUtf8_ || clearWithAnsi_) {
            for (char c : text) AddRemote(static_cast<std::uint8_t>(c));
        } else if (telnet_) {
            // Whole runs up to each 255, which goes out doubled.
            std::string_view rest = text;
            for (std::size_t at; (at = rest.find(static_cast<char>(kTelnetIac))) != std::string_view::npos;) {
                // The run includes the 255 itself, and the next line adds its double. "a", 255,
                // "b" goes out as "a" 255, then 255, then "b".
                remoteBurst_.Add(rest.substr(0, at + 1));
                remoteBurst_.Add(kTelnetIac);
                rest.remove_prefix(at + 1);
            }
            remoteBurst_.Add(rest);
        } else {
            remoteBurst_.Add(text);
        }
    }
    // Pending counts as a console here: its text is held and goes to stderr at the next Flush. The
    // console gets the text whether or not toRemote is set.
    if (consoleState_ != ConsoleState::None) {
        if (consoleUtf8_) {
            for (char c : text) AddConsole(static_cast<std::uint8_t>(c));
        } else {
            consoleBurst_.Add(text);
        }
    }
    FlushIfFull();
}

void TerminalChannels::FlushIfFull() {
    // Either burst reaching the limit sends both, which keeps the two screens roughly in step.
    if (remoteBurst_.size() >= kBurstLimit || consoleBurst_.size() >= kBurstLimit) Flush();
}

void TerminalChannels::Flush() {
    if (ended_) {
        FlushAtExit();
        return;
    }
    // The rlogin NUL alone waits for the first screen, to go out with it.
    const bool loneNul = askWindow_ && remoteBurst_.size() == 1;
    if (!remoteBurst_.empty() && !loneNul) {
        try {
            remoteBurst_.WriteOut(remoteOut_, "write to the caller's line");
            if (askWindow_) {
                // Cleared before the request is sent, so a request that throws is not repeated by
                // a later Flush.
                askWindow_ = false;
                AskRloginWindow(remoteOut_);
            }
        } catch (FatalIoError& e) {
            // An error that arrives with a signal pending is not newly counted as a hang-up. The
            // exception is caught by reference, so the bare throw carries the changed flag on.
            e.callerGone = e.callerGone || (PendingSignal() == 0 && LineIsGone(e.code));
            throw;
        }
    }
    if (consoleBurst_.empty()) return;
    if (consoleState_ == ConsoleState::Pending) {
        // Before the console is settled the local screen is stderr, written
        // as well as it goes.
        consoleBurst_.WriteOutAtExit(STDERR_FILENO);
        return;
    }
    try {
        consoleBurst_.WriteOut(consoleFd_, "write to the console");
    } catch (const FatalIoError& e) {
        // The console of a local call at a terminal is the caller's own
        // screen; any other is a mirror, never the call's lifeline.
        if (PendingSignal() != 0 || (localMode_ && ::isatty(consoleFd_))) throw;
        ConsoleFailed(e);
    }
}

void TerminalChannels::FlushAtExit() noexcept {
    remoteBurst_.WriteOutAtExit(remoteOut_);
    consoleBurst_.WriteOutAtExit(consoleState_ == ConsoleState::Open ? consoleFd_ : STDERR_FILENO);
}

void TerminalChannels::FillRemote() {
    if (!preRead_.empty()) {
        // At most one buffer is handed out per call: 600 bytes held give 512 now and 88 next time.
        remoteLen_ = preRead_.copy(reinterpret_cast<char*>(remoteBuf_), sizeof remoteBuf_);
        remotePos_ = 0;
        preRead_.erase(0, remoteLen_);
        return;
    }
    using namespace std::chrono;
    const milliseconds idle = settings_.idleLimit;
    // Fixed once per call, so interrupted polls and empty wake-ups do not lengthen the caller's
    // time.
    const auto deadline = steady_clock::now() + idle;
    for (;;) {
        ThrowIfSignalled();
        int timeout = -1;
        if (idle.count() > 0) {
            // Rounding up matters near the end: 0.4 ms left would otherwise become a timeout of 0
            // and the loop would spin. left is taken before the check below, so it is at least 1
            // whenever that check passes.
            const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
            if (steady_clock::now() >= deadline)
                throw FatalIoError{kErrIdle, "the caller sent nothing for " + IdleText(settings_.idleLimit)};
            // The cap keeps the value within an int. A limit of three hours is waited out in polls
            // of an hour at most, each followed by another turn of the loop.
            timeout = static_cast<int>(std::min<long long>(left, 60LL * 60 * 1000));
        }
        // The second entry wakes the poll for a signal that lands after the check above. Without
        // such a descriptor only the first entry is polled.
        pollfd p[2] = {{remoteIn_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
        if (::poll(p, SignalWakeFd() >= 0 ? 2 : 1, timeout) < 0) {
            if (errno == EINTR) continue;
            throw FatalIoError{errno, "wait for the caller's line"};
        }
        ThrowIfSignalled();
        // Zero means a timeout or the signal descriptor. A hang-up sets a bit here even without
        // POLLIN, and the read then reports it.
        if (p[0].revents == 0) continue;
        const ssize_t n = ::read(remoteIn_, remoteBuf_, sizeof remoteBuf_);
        if (n > 0) {
            remotePos_ = 0;
            remoteLen_ = static_cast<std::size_t>(n);
            return;
        }
        if (n == 0) throw FatalIoError{kErrReadPastEnd, "the caller's line closed", true};
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        throw FatalIoError{errno, "read from the caller's line", LineIsGone(errno)};
    }
}

std::uint8_t TerminalChannels::ReadRemote() {
    // The caller must see the prompt before the game waits for an answer to it.
    Flush();
    if (remoteIn_ < 0) throw FatalIoError{kErrReadPastEnd, "no caller's line"};
    for (;;) {
        ThrowIfSignalled();
        // Uses up the bytes in hand before FillRemote waits for more. The decoders are members, so
        // a sequence split between two reads is still decoded as one.
        for (;;) {
            int b;
            // One raw byte may release several from the rlogin decoder; these are used before the
            // next raw byte is fed, which would overwrite them.
            if (rloginOutPos_ < rloginOutLen_) {
                b = rloginOut_[rloginOutPos_++];
            } else if (remotePos_ < remoteLen_) {
                b = remoteBuf_[remotePos_++];
                if (rlogin_) {
                    rloginOutLen_ = rloginIn_.Feed(static_cast<std::uint8_t>(b), rloginOut_);
                    rloginOutPos_ = 0;
                    continue;
                }
            } else {
                break;
            }
            // Telnet comes first because its commands contain bytes of 80h and up, which would
            // upset the UTF-8 decoder. A negative result means the byte was consumed without
            // giving a character yet.
            if (telnet_ && (b = telnetIn_.Feed(static_cast<std::uint8_t>(b))) < 0) continue;
            if (remoteUtf8_ && (b = utf8In_.Feed(static_cast<std::uint8_t>(b))) < 0) continue;
            b = remoteFilter_.Feed(static_cast<std::uint8_t>(b));
            if (b >= 0) {
                sentSinceKey_ = false;
                return static_cast<std::uint8_t>(b);
            }
        }
        FillRemote();
    }
}

void TerminalChannels::WriteConsole(std::uint8_t byte) {
    if (consoleState_ == ConsoleState::None) return;
    AddConsole(byte);
    FlushIfFull();
}

void TerminalChannels::ClearConsole() {
    if (consoleState_ != ConsoleState::Open) return;
    // The background is set to black first because many terminals erase with the current
    // background colour.
    consoleBurst_.Add("\x1b[40m\x1b[2J\x1b[H");
    FlushIfFull();
}

// An error of 0 stands for end of input. On a remote call losing the keyboard only ends local
// keys.
void TerminalChannels::KeyboardGone(int error) {
    keyboardFd_ = -1;
    // With no caller on a line the keyboard is all there is to read.
    if (localMode_) {
        if (error == 0) throw FatalIoError{kErrReadPastEnd, "the local keyboard closed"};
        throw FatalIoError{error, "read from the local keyboard"};
    }
}

void TerminalChannels::PumpKeyboard(int timeoutMs) {
    using namespace std::chrono;
    if (keyboardFd_ < 0) return;
    if (keys_.InSequence()) {
        const auto waited = duration_cast<milliseconds>(steady_clock::now() - lastKeyByte_).count();
        // The wait has already run out, so the ESC is settled before anything newer is read, and
        // later bytes cannot be joined to it.
        if (waited >= kEscapeWaitMs) {
            keys_.EscapeTimeout();
            return;
        }
        const int left = kEscapeWaitMs - static_cast<int>(waited);
        // Shortens the wait to what the ESC has left: after 20 ms a timeout of -1 becomes 30. A
        // shorter timeout, such as 0, is kept.
        if (timeoutMs < 0 || timeoutMs > left) timeoutMs = left;
    }
    pollfd p[2] = {{keyboardFd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    const int r = ::poll(p, SignalWakeFd() >= 0 ? 2 : 1, timeoutMs);
    ThrowIfSignalled();
    if (r < 0) {
        if (errno == EINTR) return;
        throw FatalIoError{errno, "wait for the local keyboard"};
    }
    if (p[0].revents == 0) {
        // The time is checked again because the poll may have ended early, by a short timeout or
        // the signal descriptor.
        if (keys_.InSequence() &&
            duration_cast<milliseconds>(steady_clock::now() - lastKeyByte_).count() >= kEscapeWaitMs)
            keys_.EscapeTimeout();
        return;
    }
    std::uint8_t buf[64];
    const ssize_t n = ::read(keyboardFd_, buf, sizeof buf);
    if (n > 0) {
        keys_.Feed(std::span<const std::uint8_t>(buf, static_cast<std::size_t>(n)));
        // The wait starts afresh with each read, so a sequence arriving in pieces has 50 ms for
        // each gap.
        lastKeyByte_ = steady_clock::now();
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // errno means nothing after a read of 0 bytes, so end of input is passed on as 0.
    KeyboardGone(n == 0 ? 0 : errno);
}

bool TerminalChannels::LocalKeyWaiting() {
    Flush();
    ThrowIfSignalled();
    // A timeout of 0 never sleeps. A lone ESC therefore shows up only in a call made once its 50
    // ms have passed.
    if (!keys_.Ready()) PumpKeyboard(0);
    return keys_.Ready();
}

// WaitLocalKey returns only when a key is ready or throws, so Take is never reached without one.
std::uint8_t TerminalChannels::ReadLocalKey() {
    Flush();
    while (!keys_.Ready()) WaitLocalKey();
    return keys_.Take();
}

void TerminalChannels::WaitLocalKey() {
    Flush();
    for (;;) {
        ThrowIfSignalled();
        if (keys_.Ready()) return;
        if (keyboardFd_ < 0) {
            if (localMode_) throw FatalIoError{kErrReadPastEnd, "no local keyboard"};
            // Nothing can ever arrive; sleep until the host ends the call.
            pollfd p{SignalWakeFd(), POLLIN, 0};
            ::poll(&p, SignalWakeFd() >= 0 ? 1 : 0, -1);
            continue;
        }
        // Despite the -1 this returns early while an ESC is undecided, and the loop then looks
        // again.
        PumpKeyboard(-1);
    }
}

TimeOfDay TerminalChannels::Now() {
    // Asking for the time is a flush point too, so a loop that only watches the clock leaves no
    // text held.
    Flush();
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t secs = ts.tv_sec;
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    TimeOfDay t;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    // A hundredth is 10000000 ns: 987654321 ns gives 98, and the result stays within 0 to 99.
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
}

}  // namespace kv
