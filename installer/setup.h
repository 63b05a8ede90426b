#pragma once
// The installer's screens and questions, and the two files it writes.
#include "installer/setup_config.h"
#include "installer/terminal.h"

namespace korsetup {

struct Setup {
    Terminal screen;
    SetupConfig config;
    char displayType = 'C';
};

void DrawBox(Terminal& t, int foreground, int background, int column, int width, int topRow, int rows, bool click);
void HideCursor(Setup& s);
void RestoreCursor(Setup& s);
void AskTurns(Setup& s);
void AskScorePaths(Setup& s);
// Both throw SetupError with the errno when the file can't be written.
void WriteConfigFile(const Setup& s);
void WriteBatchFile(const Setup& s);

// The whole installation, screen by screen; the terminal must be open.
void RunInstaller(Setup& s);

}  // namespace korsetup
