/*
 * Two state machines turn raw input bytes into key bytes, one byte at a time. Both go from Normal
 * through Escape into Csi or Ss3, fall back to Normal when the sequence ends, and hand a byte that
 * breaks a sequence to their own Plain, so that it counts for itself. KeyDecoder translates
 * sequences and queues its results in out_, since one input byte can yield two output bytes;
 * RemoteInputFilter drops sequences and returns its single result directly.
 */
#include "door/platform/key_decoder.h"

#include <cstdlib>

namespace kv {

namespace {

constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kDel = 127;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kCr = 13;
// Bounds the parameter bytes of one CSI sequence in both decoders, so an unfinished one can't
// swallow input without end.
constexpr std::size_t kLongestSequence = 16;

// PC scan codes.
constexpr std::uint8_t kF1 = 0x3B, kF6 = 0x40, kF11 = 0x85, kF12 = 0x86;
constexpr std::uint8_t kUp = 0x48, kDown = 0x50, kLeft = 0x4B, kRight = 0x4D;
constexpr std::uint8_t kHome = 0x47, kEnd = 0x4F, kPageUp = 0x49, kPageDown = 0x51;
constexpr std::uint8_t kInsert = 0x52, kDelete = 0x53;

// With IsFinal this covers 20h to 7Eh. Control bytes, DEL and bytes from 80h up are neither, and
// so break off a CSI sequence.
bool IsParameterOrIntermediate(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool IsFinal(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }

// Letter keys shared by CSI and SS3 forms (ESC [ A and ESC O A).
int LetterKey(std::uint8_t final) {
    switch (final) {
        case 'A': return kUp;
        case 'B': return kDown;
        case 'C': return kRight;
        case 'D': return kLeft;
        case 'H': return kHome;
        case 'F': return kEnd;
        case 'P': return kF1;
        case 'Q': return kF1 + 1;
        case 'R': return kF1 + 2;
        case 'S': return kF1 + 3;
        default: return -1;
    }
}

// ESC [ n ~ as the VT220 numbered its keys.
int TildeKey(long n) {
    // The numbering skips 16 and 22, hence separate runs: 15 gives 3Bh + 4 = 3Fh, 17 gives 40h, 21
    // gives 44h. F11 and F12 have scan codes outside that run.
    switch (n) {
        case 1:
        case 7: return kHome;
        case 2: return kInsert;
        case 3: return kDelete;
        case 4:
        case 8: return kEnd;
        case 5: return kPageUp;
        case 6: return kPageDown;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: return kF1 + static_cast<int>(n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21: return kF6 + static_cast<int>(n - 17);
        case 23: return kF11;
        case 24: return kF12;
        default: return -1;
    }
}

}  // namespace

void KeyDecoder::Extended(std::uint8_t scan) {
    // One key is two queued bytes, so a reader that takes the 0 must take the scan code as well.
    out_.push_back(0);
    out_.push_back(scan);
}

void KeyDecoder::Plain(std::uint8_t b) {
    if (b == kEsc) {
        state_ = State::Escape;
    } else if (b == kDel) {
        out_.push_back(kBackspace);
    } else if (b != 0) {
        // A raw NUL would read as the start of an extended key.
        out_.push_back(b);
    }
}

// Unknown keys leave `key` at -1 and vanish without output. For '~' the number ends at the first
// non-digit: "3;5" reads as 3, Delete, and empty parameters read as 0, no key.
void KeyDecoder::FinishCsi(std::uint8_t final) {
    state_ = State::Normal;
    int key = -1;
    if (linuxFunctionKey_) {
        if (final >= 'A' && final <= 'E') key = kF1 + (final - 'A');
    } else if (final == '~') {
        // strtol, not atoi: a number beyond int is no key, never undefined.
        key = TildeKey(std::strtol(params_.c_str(), nullptr, 10));
    } else {
        key = LetterKey(final);
    }
    if (key >= 0) Extended(static_cast<std::uint8_t>(key));
}

void KeyDecoder::Feed(std::uint8_t b) {
    switch (state_) {
        case State::Normal: Plain(b); return;
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
                // Cleared on entry, because a sequence given up halfway leaves its parameters
                // behind.
                params_.clear();
                linuxFunctionKey_ = false;
            } else if (b == 'O') {
                state_ = State::Ss3;
            } else {
                // ESC and the byte are two keys. ESC ESC [ A queues 27, then 0 and 48h, as the
                // second ESC opens a sequence of its own.
                out_.push_back(kEsc);
                state_ = State::Normal;
                Plain(b);
            }
            return;
        case State::Ss3:
            // Reset before Plain runs: if the byte is an ESC, Plain sets Escape, which a later
            // reset would undo.
            state_ = State::Normal;
            if (b < 0x20 || b == kDel) {
                Plain(b);
            } else if (b == 'M') {
                out_.push_back(kCr);  // keypad Enter in application mode
            } else if (int key = LetterKey(b); key >= 0) {
                Extended(static_cast<std::uint8_t>(key));
            }
            return;
        case State::Csi:
            // Tested before IsFinal, since '[' (5Bh) is itself in the range of final bytes.
            if (b == '[' && params_.empty() && !linuxFunctionKey_) {
                linuxFunctionKey_ = true;
            } else if (IsParameterOrIntermediate(b) && !linuxFunctionKey_ && params_.size() < kLongestSequence) {
                params_.push_back(static_cast<char>(b));
            } else if (IsFinal(b)) {
                FinishCsi(b);
            } else {
                // Not a sequence after all (a control byte, or far too long):
                // give it up and take the byte for itself.
                state_ = State::Normal;
                Plain(b);
            }
            return;
    }
}

void KeyDecoder::EscapeTimeout() {
    // Only a lone ESC becomes a key; a half-read CSI or SS3 sequence is discarded.
    if (state_ == State::Escape) out_.push_back(kEsc);
    state_ = State::Normal;
}

std::uint8_t KeyDecoder::Take() {
    // The queue must not be empty here: check Ready() first.
    const std::uint8_t b = out_.front();
    out_.pop_front();
    return b;
}

std::string KeyDecoder::TakeAll() {
    std::string s(out_.begin(), out_.end());
    out_.clear();
    return s;
}

int RemoteInputFilter::Plain(std::uint8_t b) {
    // The flag lasts for one byte only: CR LF LF gives CR, nothing, CR.
    const bool afterCr = afterCr_;
    afterCr_ = false;
    if (b == kCr) {
        afterCr_ = true;
        return kCr;
    }
    if ((b == '\n' || b == 0) && afterCr) return -1;
    if (b == '\n') return kCr;
    if (b == kDel || b == kBackspace) return kBackspace;
    if (b == kEsc) {
        state_ = State::Escape;
        return -1;
    }
    if (b < 32) return -1;
    return b;
}

int RemoteInputFilter::Feed(std::uint8_t b) {
    switch (state_) {
        case State::Normal: return Plain(b);
        case State::Escape:
            if (b == '[') {
                state_ = State::Csi;
                sequenceLength_ = 0;
                return -1;
            }
            if (b == 'O') {
                state_ = State::Ss3;
                return -1;
            }
            // Unlike KeyDecoder, the ESC itself is dropped here and only the byte after it is
            // kept.
            state_ = State::Normal;
            return Plain(b);
        case State::Ss3:
            state_ = State::Normal;
            if (b < 0x20 || b == kDel) return Plain(b);
            return -1;
        case State::Csi:
            if (b == '[' && sequenceLength_ == 0) {
                sequenceLength_ = 1;  // the Linux console's ESC [ [ A
                return -1;
            }
            if (IsFinal(b)) {
                state_ = State::Normal;
                return -1;
            }
            // Sixteen such bytes are swallowed; a seventeenth ends the sequence and is passed on
            // as input.
            if (IsParameterOrIntermediate(b) && ++sequenceLength_ <= static_cast<int>(kLongestSequence)) return -1;
            state_ = State::Normal;
            return Plain(b);
    }
    return -1;
}

}  // namespace kv
