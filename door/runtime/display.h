#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kv {

struct Screen;
class File;

void ShowTextFile(Screen& s, std::string_view name);
void ShowAnsiFile(Screen& s, std::string_view name);
void ShowSupplyFile(Screen& s, std::string_view name);

// The bytes SendLine sends for each line of a text file (the lines
// TextLineReader finds, each followed by CR LF), made straight from the
// file's bytes a piece at a time, so that a file of megabytes goes out in
// a few large writes rather than one SendLine per line.
class LineBytes {
public:
    // Appends to `out` what `piece` adds. False once a Ctrl-Z has ended the
    // text: the rest of the file need not be read.
    bool Add(std::string_view piece, std::string& out);
    // The end of the file: the line end of a last line that has none.
    void Finish(std::string& out);

private:
    void Text(const char* from, const char* to, std::string& out);
    void EndLine(std::string& out);

    std::size_t kept_ = 0;  // characters of the current line sent so far
    bool open_ = false;     // the current line has begun
    bool afterCr_ = false;  // a LF next belongs to the CR before it
    bool ended_ = false;    // a Ctrl-Z was met
};

// What SendFileLines reads at once: twice what cat reads, so a bulletin of
// megabytes costs a handful of reads and writes.
inline constexpr std::size_t kFilePiece = std::size_t{256} * 1024;

// Every line of `file` as SendLine sends it (the score bulletin is shown
// this way), read and sent in large pieces.
void SendFileLines(Screen& s, const File& file);

}  // namespace kv
