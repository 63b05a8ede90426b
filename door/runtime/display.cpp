#include "door/runtime/display.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/platform/files.h"
#include "door/platform/text_lines.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

constexpr int kPageLines = 23;

std::vector<std::string> ReadDisplayLines(std::string_view name) { return TextLines(ReadWholeFile(name)); }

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
