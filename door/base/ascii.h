#pragma once
// Case folding of the ASCII letters only: the names it serves (encodings,
// terminal types) are ASCII, and the C library's folding would follow the
// process's locale.
#include <string>
#include <string_view>

namespace kv {

inline std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace kv
