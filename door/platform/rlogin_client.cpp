/*
 * Opens an rlogin call to another server and makes sense of its answer. ConnectTcp yields a
 * non-blocking socket, RloginHandshakeBytes the bytes to send on it, and RloginAnswerReader
 * decides from what comes back whether the call was taken, keeping early screen bytes for the
 * caller. Sending and receiving the stream is left to the code that owns the socket. The handshake
 * is checked with the server side's own reader, so both ends share one set of rules.
 */
#include "door/platform/rlogin_client.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

#include "door/base/shown_text.h"
#include "door/platform/terminal.h"

namespace kv {

namespace {

void AddBigEndian16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v & 0xFF));
}

bool SameHandshake(const RloginHandshake& a, const RloginHandshake& b) {
    return a.clientUser == b.clientUser && a.serverUser == b.serverUser && a.terminalType == b.terminalType &&
           a.speed == b.speed;
}

// Closes a descriptor on every way out but the one that hands it on.
class OwnedFd {
public:
    explicit OwnedFd(int fd) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    // Leaves -1 behind, so the destructor has nothing to close and the descriptor belongs to
    // whoever took it.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

using Clock = std::chrono::steady_clock;

// Waits for a non-blocking connect on fd to finish by `until`: 0, or the
// error it ended with (ETIMEDOUT when the time ran out first).
int AwaitConnect(int fd, Clock::time_point until) {
    for (;;) {
        // Checked on every turn: a signal interrupts poll or makes the wake descriptor readable,
        // and both lead back here to throw.
        ThrowIfSignalled();
        // Rounded up, so a last fraction of a millisecond is still waited for instead of becoming
        // a poll of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p[2] = {{fd, POLLOUT, 0}, {SignalWakeFd(), POLLIN, 0}};
        const int r = ::poll(p, SignalWakeFd() >= 0 ? 2 : 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) return errno;
        // No events on p[0] means that only the wake descriptor stirred, or that time ran out.
        if (r <= 0 || p[0].revents == 0) continue;
        int error = 0;
        socklen_t len = sizeof error;
        // A failed connect wakes poll as well; SO_ERROR tells success (0) from the reason it
        // failed.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return errno;
        return error;
    }
}

// getaddrinfo takes an IPv6 address without the brackets. The length test keeps a lone "[" from
// being cut.
std::string Unbracketed(const std::string& host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

}  // namespace

std::string RloginTerminalType(bool ansi, bool utf8) {
    if (!ansi) return "dumb";
    return utf8 ? "ansi-utf8" : "ansi";
}

bool RloginServerIsUtf8(bool ansi, bool utf8) { return RloginTerminalIsUtf8(RloginTerminalType(ansi, utf8)); }

RloginHello RloginHandshakeBytes(const RloginHandshake& hs) {
    RloginHello hello;
    std::string& b = hello.bytes;
    b.push_back('\0');
    b += hs.clientUser;
    b.push_back('\0');
    b += hs.serverUser;
    b.push_back('\0');
    b += hs.terminalType;
    if (!hs.speed.empty()) b += "/" + hs.speed;
    b.push_back('\0');
    // What the server's reader makes of the bytes is what they mean.
    RloginHandshakeReader reader;
    // Reading the bytes back catches what joining them hides: a NUL inside a user name would shift
    // the later fields, and a '/' in the terminal type would move its tail into the speed.
    // Overlong fields and control bytes come back as Bad with the reader's own words.
    const RloginHandshakeReader::State state = reader.Feed(b);
    if (state == RloginHandshakeReader::State::Bad) {
        hello.fault = reader.Fault();
    } else if (state != RloginHandshakeReader::State::Done || !reader.Rest().empty() ||
               !SameHandshake(reader.handshake(), hs)) {
        hello.fault = "a field holds a NUL, or the terminal type a '/'";
    }
    // A faulty handshake leaves no bytes, so it can't be sent by mistake.
    if (!hello.fault.empty()) b.clear();
    return hello;
}

// For 25 rows and 80 columns the twelve bytes are FFh FFh 's' 's' 00h 19h 00h 50h and four zeros.
std::string RloginWindowMessage(WindowSize w) {
    std::string m = "\xff\xffss";
    AddBigEndian16(m, w.rows);
    AddBigEndian16(m, w.columns);
    AddBigEndian16(m, 0);
    AddBigEndian16(m, 0);
    return m;
}

// LF ends the line and CR is dropped. Past kRefusalMax further bytes are discarded, but the LF is
// still watched for, so a long line ends properly.
void RloginAnswerReader::RefusalByte(char c) {
    if (c == '\n') state_ = State::Refused;
    else if (c != '\r' && refusal_.size() < kRefusalMax) refusal_.push_back(IsControlByte(c) ? kShownForControl : c);
}

RloginAnswerReader::State RloginAnswerReader::Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && state_ == State::More; ++i) {
        const char c = bytes[i];
        switch (stage_) {
            case Stage::First:
                if (c == '\0') {
                    stage_ = Stage::AfterNul;
                } else {
                    stage_ = Stage::Refusing;
                    // The 1 that rlogind puts before its message is no part of the text; another
                    // first byte already is.
                    if (c != '\x01') RefusalByte(c);
                }
                break;
            case Stage::AfterNul:
                rest_.push_back(c);
                // Bytes stay in rest_ while they match the start of the lead. After the NUL, "kor"
                // leaves the state at More, "kox" is accepted with those three bytes kept, and the
                // complete lead moves into the refusal text.
                if (rest_.size() == kRloginRefusalLead.size()) {
                    // The whole lead: the server's refusal line.
                    stage_ = Stage::Refusing;
                    for (const char r : rest_) RefusalByte(r);
                    rest_.clear();
                } else if (kRloginRefusalLead.substr(0, rest_.size()) != rest_) {
                    state_ = State::Accepted;
                    rest_.append(bytes.substr(i + 1));
                    // Must return here: the append after the loop would add the whole of bytes to
                    // rest_ a second time.
                    return state_;
                }
                break;
            case Stage::Refusing: RefusalByte(c); break;
        }
    }
    // Reached as Accepted only when an earlier call settled the answer, so all of these bytes are
    // the caller's.
    if (state_ == State::Accepted) rest_.append(bytes);
    return state_;
}

// A line closed before its first byte stays at More, which is neither an acceptance nor a refusal.
RloginAnswerReader::State RloginAnswerReader::Close() {
    if (state_ == State::More && stage_ == Stage::Refusing) state_ = State::Refused;
    return Settle();
}

// Bytes held as a possible lead are already in rest_, so accepting loses none of them. A refusal
// still under way is left at More.
RloginAnswerReader::State RloginAnswerReader::Settle() {
    if (state_ == State::More && stage_ == Stage::AfterNul) state_ = State::Accepted;
    return state_;
}

TcpConnection ConnectTcp(const std::string& host, const std::string& port, std::chrono::milliseconds limit) {
    TcpConnection c;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port must be digits; a service name is an error rather than a lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string name = Unbracketed(host);
    if (const int r = ::getaddrinfo(name.c_str(), port.c_str(), &hints, &found); r != 0) {
        c.fault = r == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(r);
        return c;
    }
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
    const auto until = Clock::now() + limit;
    int error = EADDRNOTAVAIL;
    for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
        // Non-blocking, so that connect returns at once and the wait can watch the time and
        // signals. Leaving a turn of the loop closes a socket that did not connect.
        OwnedFd fd(::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) {
            error = errno;
            continue;
        }
        error = ::connect(fd.get(), a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        // An interrupted connect carries on in the kernel, so it is awaited like one in progress,
        // not started again.
        if (error == EINPROGRESS || error == EINTR) error = AwaitConnect(fd.get(), until);
        // The addresses share one end time, and the fault reported is that of the last one tried.
        if (error != 0) continue;
        const int on = 1;
        ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        c.fd = fd.Release();
        return c;
    }
    c.fault = std::strerror(error);
    return c;
}

// With no urgent byte waiting, or one already taken, recv fails and the result is empty; only an
// interrupted call is repeated.
std::optional<std::uint8_t> ReadUrgentByte(int fd) {
    for (;;) {
        char b = 0;
        const ssize_t n = ::recv(fd, &b, 1, MSG_OOB);
        if (n == 1) return static_cast<std::uint8_t>(b);
        if (n < 0 && errno == EINTR) continue;
        return std::nullopt;
    }
}

}  // namespace kv
