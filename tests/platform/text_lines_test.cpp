// The one reader of display files and score bulletins: its line ends, its
// Ctrl-Z and its cut, the same whether a file comes whole or in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/platform/text_lines.h"

namespace {

using Lines = std::vector<std::string>;

struct Case {
    const char* what;
    std::string text;
    Lines lines;
};

const Case kCases[] = {
    {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
    {"LF", "one\ntwo\n", {"one", "two"}},
    {"a lone CR", "one\rtwo\r", {"one", "two"}},
    {"CR CR LF: a blank line", "a\r\r\nb", {"a", "", "b"}},
    {"LF CR: a blank line", "a\n\rb", {"a", "", "b"}},
    {"blank lines", "\r\n\r\n", {"", ""}},
    {"a last line without an end", "one\r\ntwo", {"one", "two"}},
    {"an empty file", "", {}},
    {"Ctrl-Z in a line", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
    {"Ctrl-Z after a line end",
     "one\r\n\x1a"
     "more",
     {"one"}},
    {"Ctrl-Z after a lone CR", "one\r\x1a\nmore", {"one"}},
    {"cut to 255", std::string(300, 'x') + "\r\nnext", {std::string(255, 'x'), "next"}},
    {"a CR past the cut still ends the line", std::string(256, 'x') + "\ry", {std::string(255, 'x'), "y"}},
    {"escapes and code page 437 kept", "\x1b[1;31m\xc4\xcd\r\n", {"\x1b[1;31m\xc4\xcd"}},
};

TEST(TextLines, EachLineEnd) {
    for (const Case& c : kCases) EXPECT_EQ(kv::TextLines(c.text), c.lines) << c.what;
}

// A line end, a long line or a Ctrl-Z on the edge between two pieces reads
// as in the file read whole; byte by byte too.
TEST(TextLines, InPiecesAsWhole) {
    for (const Case& c : kCases) {
        const bool hasEnd = c.text.find('\x1a') != std::string::npos;
        for (std::size_t at = 0; at <= c.text.size(); ++at) {
            kv::TextLineReader reader;
            Lines lines;
            const bool more = reader.Add(std::string_view(c.text).substr(0, at), lines);
            if (more) reader.Add(std::string_view(c.text).substr(at), lines);
            reader.Finish(lines);
            EXPECT_EQ(lines, c.lines) << c.what << ", split at " << at;
        }
        kv::TextLineReader reader;
        Lines lines;
        bool more = true;
        for (const char b : c.text) more = reader.Add(std::string_view(&b, 1), lines) && more;
        reader.Finish(lines);
        EXPECT_EQ(lines, c.lines) << c.what << ", byte by byte";
        EXPECT_EQ(more, !hasEnd) << c.what;
    }
}

}  // namespace
