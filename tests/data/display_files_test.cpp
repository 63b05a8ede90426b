/*
 * Checks the installed display files byte by byte: CRLF line ends, at most 255 bytes and 80
 * visible columns a line, and escapes in just the files marked for them. FileLines cuts a file
 * into lines, VisibleWidth measures each, and the line counts at the end bound four of the files.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/game_dir.h"

namespace {

// Splits at CRLF pairs alone, so a lone CR or LF stays inside its line for the test to find. A
// closing CRLF adds no empty line: "a\r\nb\r\n" gives "a" and "b".
std::vector<std::string> FileLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(at));  // an unterminated tail fails below
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Takes an escape sequence to run from ESC to the next 'm', so "\x1b[1mHi" measures 2. An unclosed
// sequence returns 999, which fails the 80-column limit.
std::size_t VisibleWidth(const std::string& line) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\x1b') {
            i = line.find('m', i);
            if (i == std::string::npos) return 999;
            continue;
        }
        ++n;
    }
    return n;
}

struct Shipped {
    const char* name;
    bool ansi;
};

TEST(DisplayFiles, EveryShippedFileFitsTheScreenAndTheReader) {
    kvtest::ScopedGameDir dir;
    kvtest::InstallDisplayFiles();
    const Shipped files[] = {{"KORVASH.DOC", false}, {"KORVASH.ANS", true},  {"KORVASH.ASC", false},
                             {"VELDRAN.LGA", true},  {"VELDRAN.LGS", false}, {"SUPPLY.KOR", true},
                             {"SUPPLY.ASC", false}};
    for (const Shipped& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(kvtest::FileExists(f.name));
        const std::string bytes = kvtest::ReadFileBytes(f.name);
        // An empty file must stop here, since size() - 2 would wrap around and make substr throw.
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.substr(bytes.size() - 2), "\r\n");
        bool sawEscape = false;
        for (const std::string& line : FileLines(bytes)) {
            // Escape bytes count here, so a coloured line can pass the width check and still fail
            // this one.
            EXPECT_LE(line.size(), 255u) << line;
            EXPECT_LE(VisibleWidth(line), 80u) << line;
            EXPECT_EQ(line.find('\n'), std::string::npos) << "bare LF";
            EXPECT_EQ(line.find('\r'), std::string::npos) << "bare CR";
            EXPECT_EQ(line.find('\x1a'), std::string::npos) << "Ctrl-Z would end the file early";
            for (const char c : line) {
                const auto b = static_cast<unsigned char>(c);
                if (b == 0x1b) sawEscape = true;
                if (!f.ansi) {
                    EXPECT_TRUE(b >= 0x20 && b < 0x7f) << "byte " << int(b) << " in a plain file";
                }
            }
        }
        EXPECT_EQ(sawEscape, f.ansi);
    }
    // The guide runs to several pages; the plain logo fits in one, so the
    // pager asks nothing before the closing pause.
    EXPECT_GT(FileLines(kvtest::ReadFileBytes("KORVASH.DOC")).size(), 3u * 23);
    EXPECT_LE(FileLines(kvtest::ReadFileBytes("VELDRAN.LGS")).size(), 22u);
    EXPECT_LE(FileLines(kvtest::ReadFileBytes("SUPPLY.KOR")).size(), 20u);
    EXPECT_LE(FileLines(kvtest::ReadFileBytes("KORVASH.ANS")).size(), 22u);
}

}  // namespace
