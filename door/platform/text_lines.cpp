/*
 * Splits text into lines by walking it byte by byte, with the state kept in the reader's members
 * so that a line may span several Add calls; Finish must follow the last piece, as TextLines shows
 * for a text held whole.
 */
#include "door/platform/text_lines.h"

#include <utility>

namespace kv {

namespace {

constexpr char kEndOfText = '\x1a';

}  // namespace

bool TextLineReader::Add(std::string_view piece, std::vector<std::string>& lines) {
    for (const char c : piece) {
        if (ended_) break;
        if (afterCr_) {
            afterCr_ = false;
            if (c == '\n') continue;
        }
        if (c == kEndOfText) {
            ended_ = true;
            Finish(lines);
        } else if (c == '\r' || c == '\n') {
            lines.push_back(std::move(line_));
            line_.clear();
            open_ = false;
            afterCr_ = c == '\r';
        } else {
            if (line_.size() < kMaxTextLine) line_.push_back(c);
            open_ = true;
        }
    }
    return !ended_;
}

void TextLineReader::Finish(std::vector<std::string>& lines) {
    // After a Ctrl-Z open_ is already false, so a second call appends nothing.
    if (open_) lines.push_back(std::move(line_));
    line_.clear();
    open_ = false;
}

std::vector<std::string> TextLines(std::string_view text) {
    TextLineReader reader;
    std::vector<std::string> lines;
    reader.Add(text, lines);
    reader.Finish(lines);
    return lines;
}

}  // namespace kv
