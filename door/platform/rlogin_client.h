#pragma once
// The client's end of the rlogin line (RFC 1282), for a door that hands its
// caller on to a game server: the handshake it opens with, the server's
// answer, the urgent control byte that asks for the window size and the
// window size message sent back. The shapes are the server's own
// (door/platform/rlogin.h): a handshake is only sent when the server's
// reader would take it, field for field.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/platform/rlogin.h"

namespace kv {

// The control byte in the server's urgent data that asks for the window
// size. The others (flush output, raw and cooked mode) mean nothing to a
// door's caller and are dropped.
inline constexpr std::uint8_t kRloginWindowRequest = 0x80;

// The terminal type that makes the server's verdicts (RloginTerminalTakesAnsi,
// RloginTerminalIsUtf8) what the caller has: "ansi", "ansi-utf8" or "dumb".
// There is no type for a UTF-8 terminal without ANSI: it is "dumb", code
// page 437, and the client's end translates (RloginServerIsUtf8 says which).
std::string RloginTerminalType(bool ansi, bool utf8);
bool RloginServerIsUtf8(bool ansi, bool utf8);

// The handshake's bytes (NUL, client user, NUL, server user, NUL, terminal
// type '/' speed, NUL; no '/' when the speed is empty), or, when the
// server's reader would refuse them, why, in its words. A fault never
// holds a field's bytes: the client user may be a secret.
struct RloginHello {
    std::string bytes;
    std::string fault;
};
RloginHello RloginHandshakeBytes(const RloginHandshake& hs);

// The window size message: FFh FFh 's' 's', then rows, columns and the two
// pixel sizes (0), each 16-bit big-endian.
std::string RloginWindowMessage(WindowSize w);

// Reads the server's answer to the handshake: the NUL that accepts it, or
// a refusal. A refusal is the NUL and then a first line that starts with
// kRloginRefusalLead (RloginRefusal's shape; a played call's first screen
// never does), or, from another server, a first byte other than NUL (byte
// 1 as rlogind sends it) and one line. Bytes may arrive split anyhow.
class RloginAnswerReader {
public:
    enum class State { More, Accepted, Refused };
    // The longest refusal line kept; the rest of a longer one is dropped.
    static constexpr std::size_t kRefusalMax = 200;

    State Feed(std::string_view bytes);
    // The server closed the line: a refusal without its line end is whole,
    // and a screen that had only begun like one is the caller's.
    State Close();
    // The server sent the NUL and then too little to tell for too long
    // (a server that waits for a key first): the call was taken.
    State Settle();
    State state() const { return state_; }
    // Accepted: the server's bytes that came with the NUL, for the caller.
    const std::string& Rest() const { return rest_; }
    // Refused: the server's line, control bytes shown as '?'.
    const std::string& Refusal() const { return refusal_; }

private:
    enum class Stage { First, AfterNul, Refusing };
    void RefusalByte(char c);
    State state_ = State::More;
    Stage stage_ = Stage::First;
    std::string rest_;  // after the NUL: the bytes held while they may be the lead
    std::string refusal_;
};

// A TCP connection to host (a name or an address; an IPv6 address may be
// in brackets) and port, made within `limit`, non-blocking and without
// Nagle's delay. fd is -1 when none was made; fault then says why.
// A signal that ends the call ends the wait too (FatalIoError).
struct TcpConnection {
    int fd = -1;
    std::string fault;
};
TcpConnection ConnectTcp(const std::string& host, const std::string& port, std::chrono::milliseconds limit);

// The urgent byte the peer sent, taken out of band; nothing when there is
// none (any more).
std::optional<std::uint8_t> ReadUrgentByte(int fd);

}  // namespace kv
