#include "door/platform/line_codec.h"

#include "door/base/console_text.h"

namespace kv {

namespace {

constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kDont = 254;

}  // namespace

int TelnetInput::Feed(std::uint8_t b) {
    switch (state_) {
        case State::Data:
            if (b != kTelnetIac) return b;
            state_ = State::Command;
            return -1;
        case State::Command:
            if (b == kTelnetIac) {
                state_ = State::Data;
                return b;
            }
            StartCommand(b);
            return -1;
        case State::Option: state_ = State::Data; return -1;
        case State::Sub:
            if (b == kTelnetIac) state_ = State::SubCommand;
            return CountSubByte();
        case State::SubCommand:
            // IAC IAC inside is a data 255 of the subnegotiation; IAC SE ends
            // it. Anything else means the client never closed it: the byte
            // is then a command of its own.
            if (b == kTelnetIac) {
                state_ = State::Sub;
                return CountSubByte();
            }
            if (b == kSe) {
                state_ = State::Data;
            } else {
                StartCommand(b);
            }
            return -1;
    }
    return -1;
}

void TelnetInput::StartCommand(std::uint8_t b) {
    state_ = b >= kWill && b <= kDont ? State::Option : b == kSb ? State::Sub : State::Data;
    subBytes_ = 0;
}

int TelnetInput::CountSubByte() {
    if (++subBytes_ >= kMaxSubnegotiation) {
        // Given up; an IAC it stopped on still starts a command.
        state_ = state_ == State::SubCommand ? State::Command : State::Data;
    }
    return -1;
}

int Utf8Input::Feed(std::uint8_t b) {
    if (pending_ > 0) {
        if ((b & 0xC0) == 0x80) {
            code_ = (code_ << 6) | (b & 0x3F);
            if (--pending_ > 0) return -1;
            if (code_ < least_ || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF)) return -1;
            if (code_ < 0xA0) return -1;  // C1 controls
            const int cp437 = Cp437FromCodePoint(code_);
            return cp437 >= 0 ? cp437 : '?';
        }
        pending_ = 0;  // a broken sequence is dropped; this byte starts afresh
    }
    if (b < 0x80) return b;
    if (b >= 0xC2 && b <= 0xDF) {
        code_ = b & 0x1F;
        least_ = 0x80;
        pending_ = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        code_ = b & 0x0F;
        least_ = 0x800;
        pending_ = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
        code_ = b & 0x07;
        least_ = 0x10000;
        pending_ = 3;
    }
    return -1;
}

}  // namespace kv
