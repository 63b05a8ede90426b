#include "door/data/score_page.h"

#include <array>
#include <cstdio>

#include "door/base/console_text.h"
#include "door/formats/game_files.h"

namespace kv {

namespace {

// The PC's sixteen text colours, in ANSI order (bright ones 8 to 15).
constexpr std::array<std::string_view, 16> kVgaPalette = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};
constexpr int kDefaultColour = 7;

// Takes the byte unsigned: as a signed char, values from 0x80 up would be negative and count as
// control codes.
bool NeedsChange(std::uint8_t b) {
    return b < 0x20 || b >= 0x7F || b == '&' || b == '<' || b == '>' || b == '"' || b == '\'';
}

// Appends code page 437 text as escaped UTF-8; runs of plain ASCII go in
// whole.
void AppendText(std::string& out, std::string_view cp437) {
    std::size_t i = 0;
    while (i < cp437.size()) {
        std::size_t run = i;
        while (run < cp437.size() && !NeedsChange(static_cast<std::uint8_t>(cp437[run]))) ++run;
        // The run may be empty, as between two special bytes in a row. For "A<B" this adds A, the
        // switch adds the entity, and the next pass adds B and stops.
        out.append(cp437, i, run - i);
        if (run == cp437.size()) break;
        const auto b = static_cast<std::uint8_t>(cp437[run]);
        switch (b) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += b >= 0x80 ? Cp437Utf8(b) : Cp437ControlUtf8(b);
        }
        i = run + 1;
    }
}

constexpr std::array<std::string_view, 16> kOpenSpan = {
    "<span class=\"c0\">",  "<span class=\"c1\">",  "<span class=\"c2\">",  "<span class=\"c3\">",
    "<span class=\"c4\">",  "<span class=\"c5\">",  "<span class=\"c6\">",  "<span class=\"c7\">",
    "<span class=\"c8\">",  "<span class=\"c9\">",  "<span class=\"c10\">", "<span class=\"c11\">",
    "<span class=\"c12\">", "<span class=\"c13\">", "<span class=\"c14\">", "<span class=\"c15\">",
};

// The palette index an SGR sequence leaves: 0 resets, 1 brightens, 30 to
// 37 pick the colour; the rest (background, blinking) are not shown.
int ColourOf(std::string_view sgr, int current) {
    // Splits the index into brightness and base colour so that each parameter can change one
    // alone. From 7, ESC[1;34;40m sets bright, then base 4, ignores 40 and gives 12; ESC[0;36;40m
    // gives 6.
    bool bright = current >= 8;
    int base = current % 8;
    int n = 0;
    bool any = false;
    const auto apply = [&] {
        // A parameter with no digits counts as 0, so ESC[m resets too.
        if (!any || n == 0) {
            bright = false;
            base = kDefaultColour;
        } else if (n == 1) {
            bright = true;
        } else if (n >= 30 && n <= 37) {
            base = n - 30;
        }
        n = 0;
        any = false;
    };
    for (const char c : sgr) {
        if (c >= '0' && c <= '9') {
            n = n * 10 + (c - '0');
            any = true;
        } else if (c == ';' || c == 'm') {
            apply();
        }
    }
    return base + (bright ? 8 : 0);
}

}  // namespace

void ScorePageWriter::Colour(std::string_view sgr) { colour_ = ColourOf(sgr, colour_); }

void ScorePageWriter::Text(std::string_view cp437) {
    if (cp437.empty()) return;
    // With no span open, open_ is -1, which matches no palette index, so the first text of a line
    // opens one. Text in an unchanged colour joins the open span.
    if (open_ != colour_) {
        Close();
        out_ += kOpenSpan[static_cast<std::size_t>(colour_)];
        open_ = colour_;
    }
    AppendText(out_, cp437);
}

// Blanks show no colour, so they go into whatever span is open.
void ScorePageWriter::Pad(std::int64_t n) {
    if (n > 0) out_.append(static_cast<std::size_t>(n), ' ');
}

// No span crosses a line end. The chosen colour stays in colour_, so the next line's text reopens
// it.
void ScorePageWriter::EndLine() {
    Close();
    out_ += '\n';
}

void ScorePageWriter::Close() {
    if (open_ < 0) return;
    out_ += "</span>";
    open_ = -1;
}

void StartScorePage(std::string& out, std::string_view bbsName) {
    std::string title = "Korvash Scores";
    if (!bbsName.empty()) {
        title += " - ";
        AppendText(title, bbsName);
    }
    out +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += title;
    out +=
        "</title>\n<style>\n"
        "body{margin:0;padding:1em;background:#000;color:#aaaaaa}\n"
        "h1,h2,pre,p{font-family:\"DejaVu Sans Mono\",\"Liberation Mono\",Consolas,monospace}\n"
        "h1,h2{font-size:1.2em;font-weight:normal;color:#ff5555;margin:0 0 .5em}\n"
        "h2{margin-top:1em}\n"
        "pre{margin:0;font-size:1em;line-height:1.15}\n"
        "p{margin:.5em 0 0;font-size:.8em}\n";
    for (std::size_t i = 0; i < kVgaPalette.size(); ++i) {
        out += ".c" + std::to_string(i) + "{color:";
        out += kVgaPalette[i];
        out += "}\n";
    }
    out += "</style>\n</head>\n<body>\n<h1>";
    out += title;
    // A newline straight after <pre> is not part of its text; the
    // bulletin's own first line is an empty one.
    out += "</h1>\n<pre>\n";
}

void StartPageSection(std::string& out, std::string_view heading) {
    out += "</pre>\n<h2>";
    AppendText(out, heading);
    // The newline after <pre> is not part of its text, as under the page's
    // own heading.
    out += "</h2>\n<pre>\n";
}

void FinishScorePage(std::string& out, const TimeOfDay& t) {
    char when[96];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    out += "</pre>\n<p>Written ";
    out += when;
    out += "</p>\n<p><a href=\"";
    out += kHallOfFamePageName;
    out += "\">Hall of fame</a>: past seasons' winners and final scores</p>\n";
    out += "</body>\n</html>\n";
}

}  // namespace kv
