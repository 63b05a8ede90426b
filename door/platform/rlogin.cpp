/*
 * Handles the answering end of an rlogin call on a connected socket. Arriving bytes go through
 * RloginHandshakeReader until it is Done or Bad, and what followed the last NUL is handed on as
 * the caller's first keys; RloginInput then sifts window size messages out of the key stream, byte
 * by byte. Both keep their place between calls, so it doesn't matter how TCP splits the data.
 * Failed writes throw FatalIoError, while the functions that read the socket tell the outcome in
 * their result.
 */
#include "door/platform/rlogin.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "door/base/ascii.h"
#include "door/base/errors.h"
#include "door/base/shown_text.h"

namespace kv {

namespace {

// Indexed by field_ once the leading NUL is past, so the order must stay that of the fields on the
// wire.
constexpr const char* kFieldNames[] = {"client user", "server user", "terminal type"};

bool EndsWith(std::string_view v, std::string_view tail) {
    return v.size() >= tail.size() && v.substr(v.size() - tail.size()) == tail;
}

// send() may take only part of the bytes, so the loop goes on with what is left. MSG_NOSIGNAL
// turns a closed peer into EPIPE, and a return of 0 sets no errno, hence the substitute code.
void SendAll(int fd, std::string_view bytes, int flags, const char* what) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw FatalIoError{n < 0 ? errno : kErrReadPastEnd, what};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::uint16_t BigEndian16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

bool RloginTerminalTakesAnsi(std::string_view terminalType) {
    return !terminalType.empty() && AsciiLower(terminalType) != "dumb";
}

// The type is lowered first, so "XTerm-256color" and "ANSI-UTF8" both count, while plain "ansi"
// does not.
bool RloginTerminalIsUtf8(std::string_view terminalType) {
    const std::string t = AsciiLower(terminalType);
    return t.rfind("xterm", 0) == 0 || EndsWith(t, "utf8") || EndsWith(t, "utf-8");
}

// Bad is final: Feed's loop runs only in state More, so bytes fed later are ignored and the first
// fault stands.
void RloginHandshakeReader::Fail(std::string why) {
    state_ = State::Bad;
    fault_ = std::move(why);
}

RloginHandshakeReader::State RloginHandshakeReader::Feed(std::string_view bytes) {
    // Once the handshake is complete, whatever else is fed belongs to the caller and joins Rest()
    // in order.
    if (state_ == State::Done) {
        rest_.append(bytes);
        return state_;
    }
    for (std::size_t i = 0; i < bytes.size() && state_ == State::More; ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (field_ < 0) {
            if (b != 0) {
                Fail("the handshake does not start with a NUL");
                break;
            }
            field_ = 0;
            continue;
        }
        if (b == 0) {
            if (field_ == 0) hs_.clientUser = std::move(current_);
            else if (field_ == 1) hs_.serverUser = std::move(current_);
            else {
                // Splits at the first '/' only: "ansi/38400" gives "ansi" and "38400". With no
                // slash, find() returns npos, so substr takes the whole string and speed stays
                // empty.
                const std::size_t slash = current_.find('/');
                hs_.terminalType = current_.substr(0, slash);
                if (slash != std::string::npos) hs_.speed = current_.substr(slash + 1);
                state_ = State::Done;
                rest_.assign(bytes.substr(i + 1));
                break;
            }
            // current_ was just moved from, which leaves its content unspecified; it must be
            // emptied before the next field collects into it.
            current_.clear();
            ++field_;
            continue;
        }
        if (IsControlByte(bytes[i])) {
            Fail(std::string("a control byte in the ") + kFieldNames[field_]);
            break;
        }
        // Tested before the byte is added, so a field of 64 bytes passes and the 65th breaks the
        // handshake. Terminal type, slash and speed share one such limit, being one field on the
        // wire.
        if (current_.size() >= kRloginFieldMax) {
            Fail(std::string("the ") + kFieldNames[field_] + " is longer than " + std::to_string(kRloginFieldMax) +
                 " bytes");
            break;
        }
        current_.push_back(static_cast<char>(b));
    }
    return state_;
}

// held_ counts matched marker bytes; at 4 the next eight bytes are the size and none of them
// reaches the caller. A partial match is held back until a later byte settles it: FFh FFh 's' 'x'
// returns nothing three times, then all four bytes at once, which is why out needs room for 4.
int RloginInput::Feed(std::uint8_t b, std::uint8_t (&out)[4]) {
    static constexpr std::uint8_t kMarker[4] = {0xFF, 0xFF, 's', 's'};
    if (held_ == 4) {
        size_[sizeBytes_++] = b;
        if (sizeBytes_ == 8) {
            // Only the first two of the four numbers are used: 00h 19h 00h 50h is 25 rows, 80
            // columns. Resetting both counters lets a later message replace this size.
            window_ = WindowSize{BigEndian16(size_), BigEndian16(size_ + 2)};
            held_ = 0;
            sizeBytes_ = 0;
        }
        return 0;
    }
    if (b == kMarker[held_]) {
        ++held_;
        return 0;
    }
    // Not the marker after all: what was held is the caller's, except that
    // FFh FFh FFh may still be the start of one.
    int n = 0;
    // The oldest FFh is released and the newest two stay held, so held_ remains 2 and an 's' 's'
    // that follows still completes the marker.
    if (held_ == 2 && b == 0xFF) {
        out[n++] = 0xFF;
        return n;
    }
    for (int i = 0; i < held_; ++i) out[n++] = kMarker[i];
    held_ = 0;
    // Here b can be FFh only after FFh FFh 's'; it may open a new marker, so it is held rather
    // than passed on.
    if (b == 0xFF) held_ = 1;
    else out[n++] = b;
    return n;
}

RloginArrival ReadRloginHandshake(int fd, std::chrono::milliseconds limit) {
    using clock = std::chrono::steady_clock;
    // The end time is fixed once, so a client that trickles its bytes can't stretch the limit.
    const auto until = clock::now() + limit;
    RloginHandshakeReader reader;
    RloginArrival a;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
        if (left <= 0) {
            a.outcome = RloginArrival::Outcome::TimedOut;
            return a;
        }
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0) {
            if (errno == EINTR) continue;
            a.outcome = RloginArrival::Outcome::Failed;
            a.fault = std::strerror(errno);
            return a;
        }
        // Back to the top, where the remaining time decides whether this is a timeout.
        if (r == 0) continue;
        char buf[512];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // A reset means the peer went away, so it is reported as Closed like an end of file,
            // though with the system's words in fault.
            a.outcome = errno == ECONNRESET ? RloginArrival::Outcome::Closed : RloginArrival::Outcome::Failed;
            a.fault = std::strerror(errno);
            return a;
        }
        if (n == 0) {
            a.outcome = RloginArrival::Outcome::Closed;
            return a;
        }
        switch (reader.Feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
            case RloginHandshakeReader::State::More: continue;
            case RloginHandshakeReader::State::Bad:
                a.outcome = RloginArrival::Outcome::Bad;
                a.fault = reader.Fault();
                return a;
            case RloginHandshakeReader::State::Done:
                a.outcome = RloginArrival::Outcome::Done;
                a.handshake = reader.handshake();
                a.rest = reader.Rest();
                return a;
        }
    }
}

void ReadyRloginLine(int fd) {
    // The call's bursts are whole screens; holding one back for the ACK of
    // the last would only delay it.
    const int on = 1;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        throw FatalIoError{errno, "set up the caller's line"};
}

void AskRloginWindow(int fd) {
    // A client that cannot take urgent data (a port forward) just never
    // answers; the call goes on at 80 x 25.
    const char ask = static_cast<char>(0x80);
    SendAll(fd, std::string_view(&ask, 1), MSG_OOB, "ask for the window size");
}

// The NUL is built by count because a "\0" literal would convert to an empty string. The reason
// "full" gives NUL, "korvash: full", CR LF.
std::string RloginRefusal(std::string_view reason, std::string_view note) {
    std::string bytes(1, '\0');
    bytes += kRloginRefusalLead;
    bytes += reason;
    bytes += "\r\n";
    if (!note.empty()) {
        bytes += note;
        bytes += "\r\n";
    }
    return bytes;
}

void RefuseRlogin(int fd, std::string_view reason, std::string_view note) {
    SendAll(fd, RloginRefusal(reason, note), 0, "refuse the rlogin call");
}

// Shutting down the sending side lets queued bytes go out before the end of stream. The receive
// queue is then emptied because closing a socket with unread data makes Linux send a reset, which
// could cost the peer the refusal. At most 64 reads of 512 bytes, none of them waiting, keep a
// talkative peer from holding the door here. The descriptor is left open.
void CloseRloginLine(int fd) noexcept {
    ::shutdown(fd, SHUT_WR);
    char buf[512];
    for (int i = 0; i < 64; ++i) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0 && !(n < 0 && errno == EINTR)) break;
    }
}

std::optional<SocketEnds> TcpEnds(int fd) {
    sockaddr_storage peer{}, local{};
    socklen_t plen = sizeof peer, llen = sizeof local;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &plen) != 0) return std::nullopt;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &llen) != 0) return std::nullopt;
    SocketEnds e;
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        e.peerPort = ntohs(a.sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(peer);
        // In an IPv4-mapped address the IPv4 part is the last four of the sixteen bytes, hence the
        // offset 12.
        if (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr)) ::inet_ntop(AF_INET, &a.sin6_addr.s6_addr[12], text, sizeof text);
        else ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        e.peerPort = ntohs(a.sin6_port);
    } else {
        // Another family, such as a Unix socket, has no port to report.
        return std::nullopt;
    }
    e.peer = text;
    if (local.ss_family == AF_INET) e.localPort = ntohs(reinterpret_cast<const sockaddr_in&>(local).sin_port);
    else if (local.ss_family == AF_INET6) e.localPort = ntohs(reinterpret_cast<const sockaddr_in6&>(local).sin6_port);
    else return std::nullopt;
    return e;
}

// Takes a single byte and leaves the rest in the socket. A timeout, an error and the peer closing
// all give false.
bool WaitForPeerKey(int fd, std::chrono::milliseconds limit) {
    using clock = std::chrono::steady_clock;
    const auto until = clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        char b;
        const ssize_t n = ::read(fd, &b, 1);
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

}  // namespace kv
