#pragma once
// What the caller's line carries besides the game's own bytes: telnet
// commands on a TCP socket, and UTF-8 for callers whose terminals have no
// code page 437. Both input decoders are incremental: a sequence split
// across reads decodes the same as one that arrives whole.
#include <cstdint>

namespace kv {

// Telnet commands (IAC and what follows it, subnegotiations through IAC SE)
// taken out of the caller's input; IAC IAC is the data byte 255. The door
// answers no negotiation: it only drops it. A subnegotiation that runs past
// kMaxSubnegotiation bytes without its IAC SE is given up, and what follows
// is data again, so a client that never closes one cannot swallow the call.
class TelnetInput {
public:
    // Far more than any option a client sends unasked (terminal type,
    // window size, environment) ever needs.
    static constexpr int kMaxSubnegotiation = 1024;

    // The data byte, or -1 when the byte belongs to a command.
    int Feed(std::uint8_t b);

private:
    enum class State { Data, Command, Option, Sub, SubCommand };
    void StartCommand(std::uint8_t b);
    int CountSubByte();

    State state_ = State::Data;
    int subBytes_ = 0;  // bytes after IAC SB so far
};

// A UTF-8 caller's keys back in code page 437. A character that code page
// 437 cannot show becomes '?', so the caller sees that a key arrived; C1
// control characters and bytes that are not UTF-8 at all are dropped.
class Utf8Input {
public:
    // The code page 437 byte, or -1 while a character is incomplete or
    // when it is dropped.
    int Feed(std::uint8_t b);

private:
    char32_t code_ = 0;
    char32_t least_ = 0;  // the smallest code point the sequence's length may carry
    int pending_ = 0;     // continuation bytes still to come
};

inline constexpr std::uint8_t kTelnetIac = 255;

}  // namespace kv
