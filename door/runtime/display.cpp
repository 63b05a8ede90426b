#include "door/runtime/display.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/platform/files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr std::uint8_t kEndOfFile = 0x1A;
constexpr std::size_t kMaxLine = 255;
constexpr int kPageLines = 23;

// The file's lines: Ctrl-Z ends the text, CR LF (or a bare LF) ends a line,
// and a line is cut to what a screen line of the game can hold.
std::vector<std::string> ReadDisplayLines(std::string_view name) {
    const std::vector<std::uint8_t> data = ReadWholeFile(name);
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        const std::uint8_t b = data[i];
        if (b == kEndOfFile) break;
        if (b == '\n' || (b == '\r' && i + 1 < data.size() && data[i + 1] == '\n')) {
            if (b == '\r') ++i;
            lines.push_back(line);
            line.clear();
            open = false;
            continue;
        }
        if (line.size() < kMaxLine) line.push_back(static_cast<char>(b));
        open = true;
    }
    if (open) lines.push_back(line);
    return lines;
}

void ShowStraight(Session& s, std::string_view name, bool pause) {
    const std::vector<std::string> lines = ReadDisplayLines(name);
    bool stopped = false;
    for (const std::string& line : lines) {
        if (s.io.LocalKeyWaiting() && s.io.ReadLocalKey() == 13) {
            stopped = true;
            break;
        }
        SendLine(s, line);
    }
    if (!stopped) SetColor(s, 1, 33);
    NewLine(s);
    if (pause) PressEnter(s);
}

}  // namespace

void ShowTextFile(Session& s, std::string_view name) {
    std::vector<std::string> lines = ReadDisplayLines(name);
    std::size_t next = 0;
    int count = 0;
    while (next < lines.size()) {
        s.abortRequested = false;
        s.restartRequested = false;
        SetColor(s, 1, 36);
        SendLine(s, lines[next++]);
        ++count;
        if (count < kPageLines) continue;

        SetColor(s, 1, 33);
        AskAbortContinueRestart(s);
        if (s.abortRequested) break;
        if (s.restartRequested) {
            lines = ReadDisplayLines(name);
            next = 0;
        } else {
            SetColor(s, 1, 36);
        }
        count = 0;
    }
    SetColor(s, 1, 33);
    PressEnter(s);
    SetColor(s, 1, 36);
    s.abortRequested = false;
    s.restartRequested = false;
}

void ShowAnsiFile(Session& s, std::string_view name) { ShowStraight(s, name, true); }

void ShowSupplyFile(Session& s, std::string_view name) { ShowStraight(s, name, false); }

}  // namespace kv
