/*
 * Carries one caller's session to a remote game server over rlogin and relays bytes until an end
 * goes. The command line is parsed, the drop file read and the caller's line opened; then the
 * secret is checked, the handshake built and the server dialled. A single poll loop serves both
 * the wait for the server's answer and the relay after it, sharing one queue of bytes not yet
 * sent. Refusals before the relay starts are shown to the caller and give status 1, while broken
 * lines and bad settings travel as FatalIoError.
 */
#include "door/program/gateway.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door/base/console_text.h"
#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/data/server_file.h"
#include "door/platform/files.h"
#include "door/platform/line_codec.h"
#include "door/platform/rlogin_client.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/program/startup.h"
#include "door/runtime/drop_file.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

// A server that stops reading gets no more than this held for it; the
// caller's keys wait in the line meanwhile.
constexpr std::size_t kHeldForServer = std::size_t{64} * 1024;
constexpr std::int32_t kUnknownSpeed = 38400;

bool IsPort(const std::string& text) {
    // Five digits at most keep n at 99999 or less, so the sum can't overflow; 65536 passes here
    // and fails the range test below.
    if (text.empty() || text.size() > 5) return false;
    int n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 65535;
}

bool IsTag(const std::string& text) {
    if (text.empty() || text.size() > kBbsTagMax) return false;
    // Plain ASCII ranges, whatever the locale. They also keep brackets out of the tag, so the
    // "[TAG]" put before the alias has one clear end.
    for (const char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// The caller's screen size when the line is a terminal that knows it.
WindowSize CallersWindow(int fd) {
    WindowSize w{24, 80};
    winsize ws{};
    // The ioctl can succeed and still report 0 rows or columns, as on a line whose size was never
    // set; 24 x 80 then stands.
    if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        w.rows = ws.ws_row;
        w.columns = ws.ws_col;
    }
    return w;
}

// Rounds up, so a limit under a second never reads as 0 s: 1500 ms gives (1500 + 999) / 1000 = 2
// s.
std::string Seconds(std::chrono::milliseconds limit) { return std::to_string((limit.count() + 999) / 1000) + " s"; }

// The secret the server is sent: the file's one line, else KORVASH_SECRET.
std::string Secret(const Settings& settings, const GatewayOptions& o) {
    std::string secret;
    if (!o.secretFile.empty()) {
        // As ssh does with a private key: a secret anyone may read is none.
        struct stat st {};
        if (::stat(o.secretFile.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0)
            throw FatalIoError{EACCES, o.secretFile + " can be read by every account: chmod o-r it"};
        const std::vector<std::uint8_t> bytes = ReadWholeFile(o.secretFile);
        secret.assign(bytes.begin(), bytes.end());
        // Takes off one line ending, LF or CR LF, and nothing more: "abc\r\n" gives "abc", while
        // spaces and earlier line breaks stay part of the secret.
        if (!secret.empty() && secret.back() == '\n') secret.pop_back();
        if (!secret.empty() && secret.back() == '\r') secret.pop_back();
        // A named file that is empty is an error; it does not fall back to KORVASH_SECRET.
        if (secret.empty()) throw FatalIoError{EINVAL, o.secretFile + " holds no secret"};
    } else if (settings.secret) {
        secret = *settings.secret;
    }
    // A trial handshake with the other fields empty, so that a fault found here is the secret's.
    // Having no secret at all is allowed if the trial accepts an empty one.
    const RloginHello probe = RloginHandshakeBytes({secret, "", "", ""});
    if (!probe.fault.empty()) throw FatalIoError{EINVAL, "the game server's secret can't be sent: " + probe.fault};
    return secret;
}

// The call goes no further: one line on the caller's screen, which stays
// for the time limit or until a key, and one in the node's log.
int Decline(TerminalChannels& io, const Settings& settings, const std::string& server, const std::string& what) {
    const std::string log = "korvash: the game server at " + server + " " + what + "\n";
    std::fputs(log.c_str(), stderr);
    std::fflush(stderr);
    io.WriteText("\r\nThe game server " + what + "\r\nPress a key to return to the BBS.", true);
    io.AwaitRemoteKey(settings.rloginTimeout);
    return 1;
}

// The call's bytes between the caller's line (through the channels, which
// write it, telnet and all) and the game server's socket.
class Relay {
public:
    // The relay borrows both descriptors and closes neither. The window size is measured once,
    // here, and each later window request is answered with that size.
    Relay(TerminalChannels& io, int server, bool translate)
        : io_(io), server_(server), caller_(io.RemoteFd()), translate_(translate), window_(CallersWindow(caller_)) {}

    void Send(std::string_view bytes) {
        toServer_ += bytes;
        SendSome();
    }
    // Until the server answers the handshake: what went wrong, in words
    // after "The game server ", or nothing when it took the call.
    std::optional<std::string> AwaitAnswer(std::chrono::milliseconds limit);
    // Both ways until the server ends the call; a caller who goes ends it
    // as a hang-up (FatalIoError).
    void Run();

private:
    struct Ready {
        bool server = false;
        bool caller = false;
    };
    struct ServerRead {
        enum class Outcome { Data, Again, Closed, Failed } outcome = Outcome::Again;
        std::string bytes;
        int error = 0;
    };
    Ready Poll(bool withCaller, int timeoutMs);
    ServerRead ReadServer();
    void SendSome();
    void ToCaller(std::string_view bytes);
    void FromCaller();

    TerminalChannels& io_;
    int server_;
    int caller_;
    bool translate_;
    WindowSize window_;
    TelnetInput telnetIn_;
    Utf8Input utf8In_;
    std::string toServer_;
};

Relay::Ready Relay::Poll(bool withCaller, int timeoutMs) {
    // POLLOUT is asked for only while bytes wait. An idle socket is nearly always writable, and
    // poll would return at once each time round.
    const auto serverEvents = static_cast<short>(POLLIN | POLLPRI | (toServer_.empty() ? 0 : POLLOUT));
    // poll skips a negative descriptor, so -1 leaves the caller unread while the server has yet to
    // answer or 64 KiB or more wait for it. The limit is tested before a read, so the queue can
    // pass it by one read's worth.
    pollfd p[3] = {{server_, serverEvents, 0},
                   {withCaller && toServer_.size() < kHeldForServer ? caller_ : -1, POLLIN, 0},
                   {SignalWakeFd(), POLLIN, 0}};
    ThrowIfSignalled();
    const int r = ::poll(p, 3, timeoutMs);
    if (r < 0 && errno != EINTR) throw FatalIoError{errno, "wait for the game server"};
    // Checked again after the wait, for a signal that came during it. An interrupted poll with
    // nothing to throw returns "not ready", and the caller of Poll goes round again.
    ThrowIfSignalled();
    if (r <= 0) return {};
    // The server asks for the window size by an urgent byte outside the normal stream. The reply
    // only joins the queue here; SendSome below starts it on its way.
    if ((p[0].revents & POLLPRI) != 0) {
        const std::optional<std::uint8_t> control = ReadUrgentByte(server_);
        if (control && (*control & kRloginWindowRequest) != 0) toServer_ += RloginWindowMessage(window_);
    }
    SendSome();
    // A hang-up or error counts as ready, so that the next read finds out what happened. Urgent
    // data alone does not.
    return {(p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0, p[1].revents != 0};
}

Relay::ServerRead Relay::ReadServer() {
    ServerRead got;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::recv(server_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            got.outcome = ServerRead::Outcome::Data;
            got.bytes.assign(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            got.outcome = ServerRead::Outcome::Closed;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            got.outcome = ServerRead::Outcome::Failed;
            got.error = errno;
        }
        return got;
    }
}

void Relay::SendSome() {
    while (!toServer_.empty()) {
        // Needs a non-blocking socket: a full one gives EAGAIN, and the rest stays queued until
        // Poll sees POLLOUT. MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error
        // where SIGPIPE would end the process.
        const ssize_t n = ::send(server_, toServer_.data(), toServer_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            toServer_.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        throw FatalIoError{n < 0 ? errno : kErrReadPastEnd, "write to the game server"};
    }
}

void Relay::ToCaller(std::string_view bytes) {
    if (bytes.empty()) return;
    if (!translate_) {
        io_.WriteText(bytes, true);
    } else {
        io_.WriteText(Cp437TextUtf8(bytes), true);
    }
    io_.Flush();
}

void Relay::FromCaller() {
    char buf[512];
    ssize_t n;
    do {
        n = ::read(caller_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    // End of input is a hang-up; the last argument marks the error as the caller's going, not a
    // fault of the door.
    if (n == 0) throw FatalIoError{kErrReadPastEnd, "the caller's line closed", true};
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        throw FatalIoError{errno, "read from the caller's line", LineIsGone(errno)};
    }
    for (ssize_t i = 0; i < n; ++i) {
        // Widened through an unsigned byte because the decoders return a negative number for "no
        // byte yet": E9h must be 233, not -23.
        int b = static_cast<std::uint8_t>(buf[i]);
        // Telnet is taken off before UTF-8 is decoded, since its commands may sit between the
        // bytes of one character. Both decoders are members, so a sequence cut by the end of buf
        // goes on with the next read.
        if (io_.Telnet() && (b = telnetIn_.Feed(static_cast<std::uint8_t>(b))) < 0) continue;
        if (translate_ && (b = utf8In_.Feed(static_cast<std::uint8_t>(b))) < 0) continue;
        toServer_.push_back(static_cast<char>(b));
    }
    SendSome();
}

std::optional<std::string> Relay::AwaitAnswer(std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole answer. A server that trickles bytes does not extend it, as each
    // round waits only for what is left.
    const auto until = Clock::now() + limit;
    RloginAnswerReader answer;
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and end the wait
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        RloginAnswerReader::State state = RloginAnswerReader::State::More;
        if (left <= 0) {
            // Time is up, but the bytes so far may already make an answer. Only a reader still
            // wanting more is a timeout; other states go on to the switch below, as they do after
            // Close.
            state = answer.Settle();
            if (state == RloginAnswerReader::State::More) return "did not answer within " + Seconds(limit);
        } else if (!Poll(false, static_cast<int>(left)).server) {
            continue;
        } else {
            const ServerRead got = ReadServer();
            switch (got.outcome) {
                case ServerRead::Outcome::Again: continue;
                case ServerRead::Outcome::Failed: return "broke the line: " + std::string(std::strerror(got.error));
                case ServerRead::Outcome::Closed:
                    state = answer.Close();
                    if (state == RloginAnswerReader::State::More) return "closed the line without an answer";
                    break;
                case ServerRead::Outcome::Data: state = answer.Feed(got.bytes); break;
            }
        }
        switch (state) {
            case RloginAnswerReader::State::More: continue;
            case RloginAnswerReader::State::Refused: return "refused the call: " + answer.Refusal();
            // What came in the same read after the answer is already the game's output, so it goes
            // to the screen before the relay starts.
            case RloginAnswerReader::State::Accepted: ToCaller(answer.Rest()); return std::nullopt;
        }
    }
}

void Relay::Run() {
    for (;;) {
        const Ready ready = Poll(true, -1);
        if (ready.server) {
            // The server is read before the caller. When it has closed, the call ends normally and
            // keys not yet sent are dropped.
            const ServerRead got = ReadServer();
            if (got.outcome == ServerRead::Outcome::Closed) return;
            if (got.outcome == ServerRead::Outcome::Failed) throw FatalIoError{got.error, "read from the game server"};
            ToCaller(got.bytes);
        }
        if (ready.caller) FromCaller();
    }
}

// Closes the server's socket on every way out.
class ServerSocket {
public:
    explicit ServerSocket(int fd) : fd_(fd) {}
    ~ServerSocket() { Close(); }
    ServerSocket(const ServerSocket&) = delete;
    ServerSocket& operator=(const ServerSocket&) = delete;
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        // Makes a second Close do nothing. Without it the destructor could close a descriptor
        // number that had since been given to something else.
        fd_ = -1;
    }

private:
    int fd_;
};

int Gateway(TerminalChannels& io, const Settings& settings, const std::vector<std::string>& args) {
    const GatewayArgs parsed = ParseGatewayArgs(args);
    Session s(io);
    s.settings = settings;
    ReadDropFile(s);
    // Whatever the drop file's markers, the caller is on the line: a
    // sysop at the BBS's own console is on stdio.
    io.OpenForCall(s.drop, false);
    // A bad command line is reported only now, with the caller's line open.
    if (!parsed.options) throw FatalIoError{EINVAL, parsed.fault};
    const GatewayOptions& o = *parsed.options;
    const std::string secret = Secret(settings, o);
    const bool utf8 = RemoteEncodingIsUtf8(settings.encoding);
    const std::string server = o.host + ":" + o.port;
    const RloginHello hello = RloginHandshakeBytes(GatewayHandshake(s.drop, utf8, o.tag, secret));
    // The secret has passed its trial and the tag is letters and digits, so a fault left here is
    // put down to the alias.
    if (!hello.fault.empty()) return Decline(io, settings, server, "can't take this alias: " + hello.fault);
    const TcpConnection c = ConnectTcp(o.host, o.port, settings.rloginTimeout);
    if (c.fd < 0) return Decline(io, settings, server, "can't be reached: " + c.fault);
    ServerSocket line(c.fd);
    // Translation is needed only when the caller's screen is UTF-8 and the server won't send UTF-8
    // itself.
    Relay relay(io, c.fd, utf8 && !RloginServerIsUtf8(IsAnsiCall(s.drop), utf8));
    relay.Send(hello.bytes);
    if (const std::optional<std::string> why = relay.AwaitAnswer(settings.rloginTimeout)) {
        // The server's end (and its slot for this BBS) is let go before
        // the caller's wait.
        line.Close();
        return Decline(io, settings, server, *why);
    }
    relay.Run();
    return 0;
}

}  // namespace

GatewayArgs ParseGatewayArgs(const std::vector<std::string>& args) {
    GatewayArgs r;
    // The comma form sets the fault and returns r with no options, which is how RunGateway's side
    // tells a refused command line.
    if (args.size() < 2 || args[0] != "--connect") return r.fault = "--connect needs HOST:PORT", r;
    const std::string& target = args[1];
    // The last colon parts host from port, so "[::1]:5601" gives "[::1]" and "5601". A bare
    // "::1:5601" would give "::1", which the bracket test below turns away.
    const std::size_t colon = target.rfind(':');
    GatewayOptions o;
    if (colon == std::string::npos || colon == 0) return r.fault = "--connect " + target + ": not HOST:PORT", r;
    o.host = target.substr(0, colon);
    o.port = target.substr(colon + 1);
    if (!IsPort(o.port)) return r.fault = "--connect " + target + ": the port is not a number from 1 to 65535", r;
    if (o.host.find(':') != std::string::npos && (o.host.front() != '[' || o.host.back() != ']'))
        return r.fault = "--connect " + target + ": an IPv6 address goes in brackets, as in [::1]:5601", r;
    // Switches go in pairs of name and value; a repeated one replaces the earlier value.
    for (std::size_t i = 2; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (name != "--tag" && name != "--secret-file")
            return r.fault = "unknown switch " + name + " (--tag TAG, --secret-file FILE)", r;
        if (i + 1 >= args.size()) return r.fault = name + " needs a value", r;
        const std::string& value = args[i + 1];
        if (name == "--secret-file") {
            o.secretFile = value;
        } else if (IsTag(value)) {
            o.tag = value;
        } else {
            return r.fault = "--tag: 1 to " + std::to_string(kBbsTagMax) + " letters or digits", r;
        }
    }
    r.options = std::move(o);
    return r;
}

RloginHandshake GatewayHandshake(const DropFileInfo& drop, bool utf8, const std::string& tag,
                                 const std::string& secret) {
    RloginHandshake hs;
    hs.clientUser = secret;
    // Tag ALPHA and caller Red Fox give "[ALPHA]Red Fox".
    hs.serverUser = tag.empty() ? drop.callerName : "[" + tag + "]" + drop.callerName;
    hs.terminalType = RloginTerminalType(IsAnsiCall(drop), utf8);
    const std::int32_t speed = LineSpeed(drop);
    hs.speed = std::to_string(speed > 0 ? speed : kUnknownSpeed);
    return hs;
}

int RunGateway(const Settings& settings, const std::vector<std::string>& args) {
    // The server sends the caller's character set itself (or the relay
    // translates it), so the line carries the server's bytes as they come;
    // and a gateway has no sysop's mirror unless one is named.
    Settings line = settings;
    // Cleared only in the copy the channels get. Gateway is handed the untouched settings, as it
    // needs the encoding to choose the terminal type and the translation.
    line.encoding.reset();
    if (!line.console) line.console = "none";
    TerminalChannels io(line);
    return RunProgram(io, [&] {
        InstallSignalHandlers();
        return Gateway(io, settings, args);
    });
}

}  // namespace kv
