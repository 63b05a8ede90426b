#pragma once
// Incremental decoders for the two input streams. Both keep their state
// between reads, so a sequence split across reads decodes the same as one
// that arrives whole.
#include <cstdint>
#include <deque>
#include <span>
#include <string>

namespace kv {

// The sysop's terminal: escape sequences of special keys become the PC form,
// a 0 byte followed by the scan code; DEL becomes backspace. An ESC that
// nothing follows is the ESC key, but only the caller of the decoder can
// know that nothing followed: it calls EscapeTimeout() after a short quiet
// spell while InSequence() is true.
class KeyDecoder {
public:
    void Feed(std::uint8_t b);
    void Feed(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t b : bytes) Feed(b);
    }
    void EscapeTimeout();
    bool InSequence() const { return state_ != State::Normal; }

    bool Ready() const { return !out_.empty(); }
    std::uint8_t Take();
    // Everything decoded so far, for tests.
    std::string TakeAll();

private:
    enum class State { Normal, Escape, Csi, Ss3 };
    void Plain(std::uint8_t b);
    void FinishCsi(std::uint8_t final);
    void Extended(std::uint8_t scan);

    State state_ = State::Normal;
    std::string params_;
    bool linuxFunctionKey_ = false;  // the console's ESC [ [ A .. E
    std::deque<std::uint8_t> out_;
};

// The caller's line, made safe: Enter arrives as CR whatever the client sends
// (CR LF, CR NUL, lone LF), DEL is backspace, escape sequences are dropped
// whole, and no other control byte but CR and backspace gets through.
class RemoteInputFilter {
public:
    // The byte to hand to the readers, or -1 when the byte is dropped.
    int Feed(std::uint8_t b);

private:
    enum class State { Normal, Escape, Csi, Ss3 };
    int Plain(std::uint8_t b);

    State state_ = State::Normal;
    bool afterCr_ = false;
    int sequenceLength_ = 0;
};

}  // namespace kv
