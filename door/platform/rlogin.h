#pragma once
// The rlogin line (RFC 1282): the handshake a client opens with, the window
// size it sends in the data, and reading the handshake off a socket within a
// time limit. The line carries raw bytes both ways; nothing else is encoded.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

// A field may hold up to this many bytes. The RFC gives no number; BSD's
// rlogind has 64-byte buffers, more than a user name, a `[TAG]name` of 40
// characters, a BBS's secret or a terminal type ever needs.
inline constexpr std::size_t kRloginFieldMax = 64;

struct RloginHandshake {
    std::string clientUser;
    std::string serverUser;
    std::string terminalType;  // before the '/'
    std::string speed;         // after it; empty when the client sent none
};

// The terminal type's verdicts: ANSI unless "dumb" or empty; UTF-8 for
// "xterm..." and a "utf8" or "utf-8" suffix, code page 437 otherwise.
bool RloginTerminalTakesAnsi(std::string_view terminalType);
bool RloginTerminalIsUtf8(std::string_view terminalType);

// Reads the handshake incrementally: bytes may arrive split anyhow, and the
// caller's first keys may come in the same segment as its end.
class RloginHandshakeReader {
public:
    enum class State { More, Done, Bad };

    // Takes bytes until the handshake is complete or broken; bytes past its
    // end are kept in Rest(), never dropped.
    State Feed(std::string_view bytes);
    State state() const { return state_; }
    const RloginHandshake& handshake() const { return hs_; }
    const std::string& Rest() const { return rest_; }
    // Why a Bad handshake is bad, in words for the log and the peer.
    const std::string& Fault() const { return fault_; }

private:
    void Fail(std::string why);
    State state_ = State::More;
    int field_ = -1;  // -1: the leading NUL; 0, 1, 2: the three strings
    std::string current_;
    RloginHandshake hs_;
    std::string rest_;
    std::string fault_;
};

struct WindowSize {
    std::uint16_t rows = 25;
    std::uint16_t columns = 80;
};

// Takes the client's window size message (FFh FFh 's' 's', then rows,
// columns, x and y pixels, each 16-bit big-endian) out of the caller's
// bytes wherever it comes; everything else passes unchanged.
class RloginInput {
public:
    // Writes the bytes that are the caller's keys to out (0 to 4 of them)
    // and returns how many.
    int Feed(std::uint8_t b, std::uint8_t (&out)[4]);
    // The latest window size the client sent, if any.
    std::optional<WindowSize> window() const { return window_; }

private:
    int held_ = 0;       // bytes of the marker seen: 1 to 4
    int sizeBytes_ = 0;  // bytes of the size after the marker
    std::uint8_t size_[8] = {};
    std::optional<WindowSize> window_;
};

// How reading the handshake off the line went.
struct RloginArrival {
    enum class Outcome { Done, Bad, TimedOut, Closed, Failed };
    Outcome outcome = Outcome::Failed;
    RloginHandshake handshake;
    std::string rest;   // the caller's first keys
    std::string fault;  // Bad: what is wrong; Failed: the system's words
};
RloginArrival ReadRloginHandshake(int fd, std::chrono::milliseconds limit);

// The server's answers on the line. The NUL that accepts the handshake
// goes out at the head of the call's first screen (TerminalChannels puts
// it there): sent alone, it crossed a port forward as a segment of its
// own, and the screen behind it waited for the peer's delayed ACK. The
// window size is asked for with the urgent byte once that screen is out
// (AskRloginWindow). Each throws FatalIoError on a write that fails.
void ReadyRloginLine(int fd);
void AskRloginWindow(int fd);

// A refusal is the NUL too, then one plain line, kRloginRefusalLead and the
// reason and CR LF, and maybe a line of `note` (what the caller may do
// next): BSD's byte 1 before the words shows as a glyph on some BBSes and
// makes Debian's rlogin drop the words for a note of its own. A played
// call's first screen never starts with the lead (it starts with a clear,
// a colour or a blank line), so the client end tells the two apart by the
// first line (RloginAnswerReader).
inline constexpr std::string_view kRloginRefusalLead = "korvash: ";
std::string RloginRefusal(std::string_view reason, std::string_view note);
void RefuseRlogin(int fd, std::string_view reason, std::string_view note);
// Ends a refused line at once: what was sent goes out ahead of the close
// and what the peer sent meanwhile is dropped. Never throws.
void CloseRloginLine(int fd) noexcept;

// The line's ends as addresses: the peer (IPv4-mapped IPv6 written as
// IPv4) and the local port the connection came in on.
struct SocketEnds {
    std::string peer;  // "127.0.0.1"
    std::uint16_t peerPort = 0;
    std::uint16_t localPort = 0;
};
// Nothing when fd is not a connected TCP socket.
std::optional<SocketEnds> TcpEnds(int fd);

// Waits up to `limit` for the peer to send something or go; true when a
// byte arrived (it is read and dropped).
bool WaitForPeerKey(int fd, std::chrono::milliseconds limit);

}  // namespace kv
