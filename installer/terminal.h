#pragma once
// The installer's 80 x 25 text screen and keyboard, on the terminal it was
// started from: ANSI cursor positioning and colours out, raw keys in.
#include <cstdint>
#include <string>
#include <string_view>

namespace korsetup {

struct Terminal {
    int in = 0;
    int out = 1;         // -1: keep everything in `pending` (tests)
    bool utf8 = false;   // show code page 437 bytes as UTF-8 glyphs
    bool fast = false;   // no pauses (KORSETUP_FAST=1)
    int foreground = 7;  // PC colour; above 15 blinks
    int background = 0;
    long pausedMs = 0;    // every pause asked for, fast or not
    std::string pending;  // output not yet written
};

// Thrown where a write or read fails; main restores the terminal, reports
// one line with the number and exits with it.
struct SetupError {
    int code;
    std::string what;
};

// Puts the keyboard in raw mode and arranges that it is restored at every
// way out, signals included. Settings come from the environment.
void OpenTerminal(Terminal& t);
// Writes what is pending and restores the keyboard modes (again is harmless).
void CloseTerminal(Terminal& t);

void Flush(Terminal& t);
void GotoXY(Terminal& t, int column, int row);
void SetForeground(Terminal& t, int colour);
void SetBackground(Terminal& t, int colour);
void ClearScreen(Terminal& t);
void ClearToEndOfLine(Terminal& t);
// Text in code page 437.
void Write(Terminal& t, std::string_view text);
void HideCursor(Terminal& t);
void ShowCursor(Terminal& t);

void Pause(Terminal& t, int ms);
// The speaker's click: there is no sound on a terminal, only its time.
void Tone(Terminal& t, int hertz, int ms);

// A line typed with echo and backspace editing, ended by Enter.
std::string ReadLine(Terminal& t);
// One key, not echoed.
void ReadKey(Terminal& t);

// 'C' when the terminal shows colour, 'M' otherwise.
char DetectDisplayType();

}  // namespace korsetup
