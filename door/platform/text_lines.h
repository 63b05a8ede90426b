#pragma once
// Lines of the text files the door shows (display files, the score
// bulletin): CR LF, LF or a lone CR ends a line, Ctrl-Z ends the text, and
// a line is cut to its first 255 characters. A last line without a line end
// counts; nothing after a Ctrl-Z does.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

inline constexpr std::size_t kMaxTextLine = 255;

// Takes a file a piece at a time, so a large one need not be held whole; a
// CR LF split between two pieces is one line end.
class TextLineReader {
public:
    // Appends the lines this piece completes to `lines`. False once the
    // text has ended (a Ctrl-Z): the rest of the file need not be read.
    bool Add(std::string_view piece, std::vector<std::string>& lines);
    // The end of the file: appends a last line that has no line end.
    void Finish(std::vector<std::string>& lines);

private:
    std::string line_;
    bool open_ = false;     // line_ has begun
    bool afterCr_ = false;  // a LF next belongs to the CR before it
    bool ended_ = false;    // a Ctrl-Z was met
};

// Every line of a text file held whole.
std::vector<std::string> TextLines(std::string_view text);
inline std::vector<std::string> TextLines(std::span<const std::uint8_t> bytes) {
    return TextLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace kv
