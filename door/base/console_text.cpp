/*
 * Translates code page 437 bytes to UTF-8 through two tables, each encoded once on first use, and
 * searches the upper-half glyphs in reverse to find the byte for a code point. Single-glyph
 * lookups return views into those static tables, so they allocate nothing and stay valid until the
 * program exits. The locale tests let the first variable that is set and not empty decide, and
 * look no further.
 */
#include "door/base/console_text.h"

#include <array>
#include <cerrno>
#include <string>
#include <unistd.h>

#include "door/base/errors.h"

namespace kv {

namespace {

// Position is meaning: entry i is the glyph of byte 80h + i, so 00E9 at index 2 belongs to 82h.
// Both directions of the conversion rely on this order.
constexpr std::array<char32_t, 128> kHighHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The glyphs the PC shows for the control bytes 00h to 1Fh; 7Fh is the house.
constexpr std::array<char32_t, 33> kControls = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x2302,
};

// Encodes up to three bytes per glyph, which covers code points to FFFFh; a higher one would need
// a fourth branch. The bytes are not NUL-terminated text, so readers must use `length`.
template <std::size_t N>
struct Utf8Table {
    std::array<std::array<char, 4>, N> bytes{};
    std::array<std::uint8_t, N> length{};
    explicit Utf8Table(const std::array<char32_t, N>& glyphs) {
        for (std::size_t i = 0; i < N; ++i) {
            const char32_t c = glyphs[i];
            auto& b = bytes[i];
            if (c < 0x80) {
                b[0] = static_cast<char>(c);
                length[i] = 1;
            } else if (c < 0x800) {
                // 00E9 becomes C3 A9: the top bits give C0 | 3, the low six give 80 | 29h.
                b[0] = static_cast<char>(0xC0 | (c >> 6));
                b[1] = static_cast<char>(0x80 | (c & 0x3F));
                length[i] = 2;
            } else {
                // 2588 becomes E2 96 88, from the parts 2, 16h and 08h.
                b[0] = static_cast<char>(0xE0 | (c >> 12));
                b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
                b[2] = static_cast<char>(0x80 | (c & 0x3F));
                length[i] = 3;
            }
        }
    }
};

const Utf8Table<128>& Table() {
    static const Utf8Table<128> table(kHighHalf);
    return table;
}

const Utf8Table<33>& ControlTable() {
    static const Utf8Table<33> table(kControls);
    return table;
}

bool NamesUtf8(std::string v) {
    for (char& c : v)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A match anywhere in the name is enough, so both en_US.UTF-8 and C.utf8 count.
    return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
}

}  // namespace

std::string_view Cp437Utf8(std::uint8_t b) {
    const auto& t = Table();
    // B0h gives index 48, the light shade. A byte below 80h would turn into a huge index outside
    // the table, so callers must test first.
    const auto i = static_cast<std::size_t>(b - 0x80);
    return std::string_view(t.bytes[i].data(), t.length[i]);
}

std::string Cp437TextUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // char may be signed, in which case a byte such as E9h would be negative and fail the
        // comparison with 80h.
        const auto b = static_cast<std::uint8_t>(c);
        if (b >= 0x80) out += Cp437Utf8(b);
        else out += c;
    }
    return out;
}

std::string_view Cp437ControlUtf8(std::uint8_t b) {
    const auto& t = ControlTable();
    // 7Fh needs its own slot, since masking it would give 31, the glyph of 1Fh. The mask keeps
    // other bytes inside the table.
    const std::size_t i = b == 0x7F ? 32 : static_cast<std::size_t>(b & 0x1F);
    return std::string_view(t.bytes[i].data(), t.length[i]);
}

// ASCII and the control glyphs are not searched: 'A' and 263A both give -1.
int Cp437FromCodePoint(char32_t c) {
    for (std::size_t i = 0; i < kHighHalf.size(); ++i)
        if (kHighHalf[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

bool LocaleIsUtf8(const char* (*getenv)(const char*)) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(name);
        // An empty value counts as unset, but a set one ends the search: LC_ALL=C gives false even
        // when LANG names UTF-8.
        if (v != nullptr && *v != '\0') return NamesUtf8(v);
    }
    return false;
}

bool LocaleIsPlain(const char* (*getenv)(const char*)) {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = getenv(name);
        if (v == nullptr || *v == '\0') continue;
        const std::string_view l(v);
        // The cut at the suffix makes C.UTF-8 plain as well, so this and LocaleIsUtf8() can both
        // be true, and a caller must choose which to ask first.
        const std::string_view base = l.substr(0, l.find_first_of(".@"));
        return base == "C" || base == "POSIX";
    }
    return true;
}

void WriteErrorLine(std::string_view line) {
    const std::string text = std::string(line) + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno, so EIO stands in; retrying it could loop forever. A
        // short write carries on from `done`.
        if (n <= 0) throw FatalIoError{n < 0 ? errno : EIO, "write standard error"};
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace kv
