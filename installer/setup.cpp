/*
 * Draws the installer's screens, asks for the turns and the two score paths, and writes the
 * configuration and batch files into the current directory. RunInstaller sets the order; its steps
 * share one Setup, whose screen takes the drawing and whose config collects the answers. The
 * answers must be in, and FillDefaults run, before either file is written. Colours stay set on the
 * terminal between calls, so several steps rely on those the box before them left. A file that
 * cannot be written throws SetupError, and the caller must then put the terminal right.
 */
#include "installer/setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "door/base/numbers.h"
#include "door/formats/game_files.h"
#include "installer/version.h"

namespace korsetup {

namespace {

// Zero or a negative count draws nothing; without the test the cast would ask for an enormous
// string.
void Repeat(Terminal& t, char ch, int times) {
    if (times > 0) Write(t, std::string(static_cast<std::size_t>(times), ch));
}

// The width includes both end characters, so 44 gives 42 of the fill.
void Edge(Terminal& t, char left, char fill, char right, int width) {
    Write(t, std::string(1, left));
    Repeat(t, fill, width - 2);
    Write(t, std::string(1, right));
}

void Banner(Terminal& t, int row) {
    GotoXY(t, 1, row);
    SetBackground(t, 0);
    ClearToEndOfLine(t);
    SetForeground(t, 14);
    GotoXY(t, 1, row);
    Write(t, std::string(" Korvash Installation Utility  v") + kVersion + "  -  creates CONFIG.KOR and KORVASH.BAT");
}

// The box spans columns 16 to 59 and rows 3 to 5, so the title lands on its only inner row, in the
// colours DrawBox leaves set.
void TitleBox(Setup& s) {
    DrawBox(s.screen, 14, 4, 16, 44, 3, 2, true);
    GotoXY(s.screen, 23, 4);
    Write(s.screen, "   Korvash v1.2 Install");
}

// Covers columns 12 to 65 and rows 9 to 19. The positions in AskTurns and AskScorePaths are
// absolute and must move with it.
void QuestionBox(Setup& s) { DrawBox(s.screen, 14, 1, 12, 54, 9, 10, false); }

void WriteWhole(const char* name, const std::string& bytes) {
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw SetupError{errno, std::string("cannot create ") + name};
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take only part of the bytes, so the loop goes on from where it stopped, and an
        // interrupted call is simply repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // errno is saved before close can change it. A write of 0 bytes sets no errno, so EIO
            // stands in for it.
            const int code = n < 0 ? errno : EIO;
            ::close(fd);
            throw SetupError{code, std::string("cannot write ") + name};
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only at close, so this result counts too.
    if (::close(fd) != 0) throw SetupError{errno, std::string("cannot close ") + name};
}

}  // namespace

// Draws the top edge, then the box downwards a row at a time with a pause after each. The bottom
// edge replaces the last side row, so rows counts every line below the top: topRow 3 with rows 2
// has one inner row, 4, and its bottom at 5.
void DrawBox(Terminal& t, int foreground, int background, int column, int width, int topRow, int rows, bool click) {
    constexpr char kTopLeft = '\xC9', kHorizontal = '\xCD', kTopRight = '\xBB', kVertical = '\xBA',
                   kBottomLeft = '\xC8', kBottomRight = '\xBC', kUpperHalf = '\xDF';
    SetForeground(t, foreground);
    SetBackground(t, background);
    GotoXY(t, column, topRow);
    Edge(t, kTopLeft, kHorizontal, kTopRight, width);
    for (int i = 1; i <= rows; ++i) {
        const int row = topRow + i;
        GotoXY(t, column, row);
        Edge(t, kBottomLeft, kHorizontal, kBottomRight, width);
        SetForeground(t, foreground);
        SetBackground(t, background);
        GotoXY(t, column, row);
        Edge(t, kVertical, ' ', kVertical, width);
        SetForeground(t, 0);
        SetBackground(t, 0);
        GotoXY(t, column + width, row);
        Write(t, " ");
        SetForeground(t, foreground);
        if (click) {
            Tone(t, 200, 30);
            Pause(t, 30);
        } else {
            Pause(t, 40);
        }
    }
    SetForeground(t, foreground);
    SetBackground(t, background);
    GotoXY(t, column, topRow + rows);
    Edge(t, kBottomLeft, kHorizontal, kBottomRight, width);
    SetForeground(t, 0);
    SetBackground(t, 0);
    GotoXY(t, column + width, topRow + rows);
    Write(t, " ");
    // The lower shadow starts two columns in and ends under the right-hand one: for column 12 and
    // width 54 it runs from 14 to 66, which is column + width.
    GotoXY(t, column + 2, topRow + rows + 1);
    Repeat(t, kUpperHalf, width - 1);
    // The box's colours are put back after the black shadow because callers write inside the box
    // without setting them.
    SetForeground(t, foreground);
    SetBackground(t, background);
}

// Passing the Terminal picks the other overload, so this does not call itself.
void HideCursor(Setup& s) { korsetup::HideCursor(s.screen); }

// The terminal has one cursor shape for both kinds of display: shown again.
void RestoreCursor(Setup& s) { ShowCursor(s.screen); }

void AskTurns(Setup& s) {
    Terminal& t = s.screen;
    for (;;) {
        GotoXY(t, 14, 11);
        Write(t, " Please Enter the Maximum Number of Turns Per Game:");
        GotoXY(t, 14, 12);
        Write(t, " >");
        SetBackground(t, 0);
        Write(t, "  ");
        GotoXY(t, 16, 12);
        SetForeground(t, 11);
        SetBackground(t, 0);
        // Input that does not parse brings the question back. Any number that parses ends the
        // loop, with no range check here, and goes through Wrap16.
        const kv::ParsedNumber n = kv::ParseNumber(ReadLine(t));
        if (n.ok) {
            s.config.turnsPerDay = kv::Wrap16(n.value);
            break;
        }
        // The prompt is drawn again in the question box's colours.
        SetForeground(t, 14);
        SetBackground(t, 1);
    }
    SetBackground(t, 1);
    GotoXY(t, 15, 17);
    Write(t, " [Press A Key]");
    ReadKey(t);
}

void AskScorePaths(Setup& s) {
    Terminal& t = s.screen;
    // Drawing the box again wipes the turns question and its answer.
    QuestionBox(s);
    SetForeground(t, 11);
    SetBackground(t, 1);
    GotoXY(t, 14, 11);
    Write(t, "Enter the FULL Path to the ANSI Score File :");
    GotoXY(t, 14, 12);
    Write(t, ">");
    SetBackground(t, 0);
    Write(t, std::string(38, ' '));
    GotoXY(t, 16, 12);
    const std::string ansi = ReadLine(t);

    SetBackground(t, 1);
    GotoXY(t, 14, 13);
    Write(t, "Enter the FULL Path to the ASCII Score File:");
    GotoXY(t, 14, 14);
    Write(t, ">");
    SetBackground(t, 0);
    Write(t, std::string(38, ' '));
    GotoXY(t, 16, 14);
    const std::string ascii = ReadLine(t);

    // Cut to what the configuration can hold. An empty answer stays empty until FillDefaults runs.
    s.config.ansiScorePath = ansi.substr(0, kv::kConfigPathCapacity);
    s.config.asciiScorePath = ascii.substr(0, kv::kConfigPathCapacity);

    SetBackground(t, 1);
    GotoXY(t, 14, 17);
    Write(t, " [Press A Key]");
    ReadKey(t);
}

void WriteConfigFile(const Setup& s) {
    // The temporary string lives until WriteWhole returns, so the pointer stays valid for the
    // whole call.
    WriteWhole(std::string(kv::kConfigFileName).c_str(), ConfigFileBytes(s.config));
}

void WriteBatchFile(const Setup& s) { WriteWhole("KORVASH.BAT", BatchFileText(s.config)); }

void RunInstaller(Setup& s) {
    Terminal& t = s.screen;
    HideCursor(s);
    SetBackground(t, 5);
    ClearScreen(t);
    Banner(t, 1);
    Banner(t, 25);
    TitleBox(s);
    QuestionBox(s);
    AskTurns(s);
    AskScorePaths(s);
    FillDefaults(s.config);

    SetBackground(t, 5);
    ClearScreen(t);
    TitleBox(s);
    DrawBox(t, 11, 0, 10, 60, 10, 3, true);
    SetForeground(t, 42);
    SetBackground(t, 0);
    GotoXY(t, 12, 11);
    Write(t, " Installation In Progress........");
    // Sends the message out before the files are written. If a write throws, nothing below runs,
    // so the cursor is still hidden when the error reaches main.
    Flush(t);
    WriteConfigFile(s);
    WriteBatchFile(s);
    SetForeground(t, 41);
    // Written without moving the cursor, so it follows the dots; the two file steps must not draw
    // anything.
    Write(t, "DONE!!");
    SetForeground(t, 12);
    GotoXY(t, 12, 12);
    Write(t, " [Press Any Key]");
    ReadKey(t);
    SetForeground(t, 7);
    SetBackground(t, 0);
    ClearScreen(t);
    RestoreCursor(s);
    Flush(t);
}

}  // namespace korsetup
