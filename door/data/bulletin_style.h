#pragma once
// What the bulletins written beside each other share: their colours, the
// rule above and below a table, and the sinks one table's lines go to (the
// ANSI text, and with it the web page).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/base/shown_text.h"
#include "door/data/score_page.h"

namespace kv::bulletin {

inline constexpr std::string_view kEol = "\r\n";

inline constexpr std::string_view kBlue = "\x1b[1;34;40m";
inline constexpr std::string_view kWhite = "\x1b[1;37;40m";
inline constexpr std::string_view kYellow = "\x1b[1;33;40m";
inline constexpr std::string_view kCyan = "\x1b[0;36;40m";

// "<", double bars with the title in them, ">": 80 columns, the title
// after the 29th bar.
inline std::string Rule(std::string_view title) {
    constexpr char kDoubleBar = '\xCD';
    constexpr std::size_t kWidth = 80;
    constexpr std::size_t kLeftBars = 29;
    std::string r = "<";
    r.append(kLeftBars, kDoubleBar);
    r += title;
    r.append(kWidth - 2 - kLeftBars - title.size(), kDoubleBar);
    r += ">";
    return r;
}

// The ANSI text takes the colour sequences as they are.
struct AnsiSink {
    std::string& out;
    void Colour(std::string_view sgr) { out += sgr; }
    void Text(std::string_view t) { out += ShownText(t); }  // a stored name never drives a terminal
    void Pad(std::int64_t n) {
        if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
    }
    void EndLine() { out += kEol; }
};

// A table's lines go to the ANSI text and the web page at once.
struct BothSinks {
    AnsiSink ansi;
    ScorePageWriter page;
    void Colour(std::string_view sgr) {
        ansi.Colour(sgr);
        page.Colour(sgr);
    }
    void Text(std::string_view t) {
        ansi.Text(t);
        page.Text(t);
    }
    void Pad(std::int64_t n) {
        ansi.Pad(n);
        page.Pad(n);
    }
    void EndLine() {
        ansi.EndLine();
        page.EndLine();
    }
};

}  // namespace kv::bulletin
