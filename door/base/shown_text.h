#pragma once
// Names read from the game's files (gang and leader names, mail) may hold
// any byte some tool wrote there. Shown to a caller or written to a
// bulletin, a control byte would drive the reader's terminal, so it is shown
// as '?': one byte for one, so columns stay where they were, and what is
// stored (and matched) is never changed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv {

inline bool IsControlByte(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return b < 0x20 || b == 0x7F;
}

inline constexpr char kShownForControl = '?';

// `text` with each control byte (00h to 1Fh, 7Fh) replaced by '?'.
inline std::string ShownText(std::string_view text) {
    std::string out(text);
    std::replace_if(out.begin(), out.end(), IsControlByte, kShownForControl);
    return out;
}

}  // namespace kv
