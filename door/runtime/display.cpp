/*
 * Sends text files to the screen in two ways. The Show functions load the whole file as a list of
 * lines and send them one by one, either in pages with a prompt or straight through until a local
 * key stops them. SendFileLines instead reads fixed-size pieces and passes them in file order
 * through one LineBytes, which carries the unfinished line, a split CR LF and the end-of-text mark
 * from piece to piece. Finish must follow the last piece, or a last line without a line end would
 * go out unterminated.
 */
#include "door/runtime/display.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "door/platform/files.h"
#include "door/platform/text_lines.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/screen.h"

namespace kv {

namespace {

constexpr int kPageLines = 23;
constexpr char kEndOfText = '\x1a';

// The first `c` in [from, to), or `to`.
const char* Next(const char* from, const char* to, char c) {
    // An empty view may hold a null pointer, which memchr must not be given even for a length of
    // zero.
    if (from == to) return to;
    const void* at = std::memchr(from, c, static_cast<std::size_t>(to - from));
    return at != nullptr ? static_cast<const char*>(at) : to;
}

std::vector<std::string> ReadDisplayLines(std::string_view name) { return TextLines(ReadWholeFile(name)); }

void ShowStraight(Screen& s, std::string_view name, bool pause) {
    const std::vector<std::string> lines = ReadDisplayLines(name);
    bool stopped = false;
    for (const std::string& line : lines) {
        // At most one local key is taken before each line: Enter (13) stops the listing, and
        // another key is used up without effect.
        if (s.io.LocalKeyWaiting() && s.io.ReadLocalKey() == 13) {
            stopped = true;
            break;
        }
        SendLine(s, line);
    }
    if (!stopped) SetColor(s, palette::kBrightYellow);
    NewLine(s);
    if (pause) PressEnter(s);
}

}  // namespace

void ShowTextFile(Screen& s, std::string_view name) {
    std::vector<std::string> lines = ReadDisplayLines(name);
    std::size_t next = 0;
    int count = 0;
    while (next < lines.size()) {
        s.abortRequested = false;
        s.restartRequested = false;
        SetColor(s, palette::kBrightCyan);
        SendLine(s, lines[next++]);
        ++count;
        // The prompt comes after every 23rd line, even when that line is the last, so a 46-line
        // file prompts twice before the closing PressEnter.
        if (count < kPageLines) continue;

        SetColor(s, palette::kBrightYellow);
        AskAbortContinueRestart(s);
        if (s.abortRequested) break;
        if (s.restartRequested) {
            // The file is read afresh, so its line count may have changed; next goes back to 0
            // with it.
            lines = ReadDisplayLines(name);
            next = 0;
        } else {
            SetColor(s, palette::kBrightCyan);
        }
        count = 0;
    }
    SetColor(s, palette::kBrightYellow);
    PressEnter(s);
    SetColor(s, palette::kBrightCyan);
    s.abortRequested = false;
    s.restartRequested = false;
}

void ShowAnsiFile(Screen& s, std::string_view name) { ShowStraight(s, name, true); }

void ShowSupplyFile(Screen& s, std::string_view name) { ShowStraight(s, name, false); }

void LineBytes::Text(const char* from, const char* to, std::string& out) {
    if (from == to) return;
    // Set even when the length limit leaves nothing to append, so an overlong line still gets its
    // line end.
    open_ = true;
    const std::size_t n = std::min(static_cast<std::size_t>(to - from), kMaxTextLine - kept_);
    out.append(from, n);
    kept_ += n;
}

void LineBytes::EndLine(std::string& out) {
    out += "\r\n";
    kept_ = 0;
    open_ = false;
}

bool LineBytes::Add(std::string_view piece, std::string& out) {
    if (ended_) return false;
    const char* p = piece.data();
    const char* const end = p + piece.size();
    // Nothing from the first Ctrl-Z on is text.
    const char* const limit = Next(p, end, kEndOfText);
    if (afterCr_ && p < end) {
        afterCr_ = false;
        if (*p == '\n') ++p;
    }
    // The next CR and LF, each looked for again only once passed.
    const char* cr = Next(p, limit, '\r');
    const char* lf = Next(p, limit, '\n');
    while (p < limit) {
        // A mark is searched for again only when p has passed it. In "a\r\nb" the CR at 1 ends the
        // line and p moves to 3, so the LF at 2 is stale and is not taken for a second line end.
        if (cr < p) cr = Next(p, limit, '\r');
        if (lf < p) lf = Next(p, limit, '\n');
        const char* const eol = std::min(cr, lf);
        Text(p, eol, out);
        if (eol == limit) break;
        EndLine(out);
        p = eol + 1;
        if (*eol == '\r') {
            // Only the next piece can tell whether a LF follows: "a\r" then "\nb" must give one
            // line end, not two.
            if (p == end) afterCr_ = true;
            else if (p < limit && *p == '\n') ++p;
        }
    }
    if (limit == end) return true;
    ended_ = true;
    Finish(out);
    return false;
}

void LineBytes::Finish(std::string& out) {
    if (open_) EndLine(out);
}

void SendFileLines(Screen& s, const File& file) {
    std::vector<std::uint8_t> buf(kFilePiece);
    std::string out;
    LineBytes lines;
    const std::int64_t size = file.Size();
    std::int64_t at = 0;
    bool more = true;
    while (more && at < size) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kFilePiece, size - at));
        if (!file.ReadAt(at, std::span<std::uint8_t>(buf.data(), n))) break;
        at += static_cast<std::int64_t>(n);
        out.clear();
        more = lines.Add(std::string_view(reinterpret_cast<const char*>(buf.data()), n), out);
        // A last line's end goes out with the piece that holds the line.
        if (at == size) lines.Finish(out);
        if (!out.empty()) SendText(s, out);
    }
    if (more && at < size) {  // the file was cut short while it was read
        out.clear();
        lines.Finish(out);
        SendText(s, out);
    }
}

}  // namespace kv
