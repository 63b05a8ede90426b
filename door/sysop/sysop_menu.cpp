// The sysop menu, the reset of the whole game and the purge of one gang.
#include <string>

#include "door/base/errors.h"
#include "door/data/game_locks.h"
#include "door/data/game_reset.h"
#include "door/data/gang_file.h"
#include "door/data/mail_file.h"
#include "door/data/score_bulletin.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/sysop/sysop.h"
#include "door/sysop/sysop_common.h"
#include "door/sysop/sysop_texts.h"

namespace kv {
namespace {

// Runs the sysop's maintenance menu and the two jobs that delete game data. SysopMenu draws the
// screen, reads one key and calls the job, and shows the menu again when the job returns;
// quitting, an unlisted key and a refused gang number end the run by throwing EndOfRun. ResetGame
// asks first, then empties the game files under three exclusive locks. PurgeDialogue only obtains
// a number; PurgeGang checks it against the gang file and compacts that file under a single lock.
void MenuEntry(Session& s, char key, std::string_view label) {
    SendText(s, Spaces(22));
    SetColor(s, palette::kBrightGreen);
    SendText(s, "[");
    SetColor(s, palette::kGreen);
    SendText(s, std::string(1, key));
    SetColor(s, palette::kBrightGreen);
    SendText(s, "]");
    SetColor(s, palette::kCyan);
    SendLine(s, label);
}

void DrawSysopMenu(Session& s) {
    ClearScreen(s);
    NewLine(s);
    NewLine(s);
    SendLine(s, Spaces(22) + "Complete SysOp Function Menu");
    SetColor(s, palette::kYellow);
    SendLine(s, Spaces(27) + "Korvash v1.0 - Gang Warfare");
    SendLine(s, Spaces(26) + "Game Maintenance for SysOps");
    SetColor(s, palette::kRule);
    SendText(s, Rule(s, 72));
    NewLine(s);
    MenuEntry(s, 'R', " Reset Korvash Game.");
    MenuEntry(s, 'S', " See Korvash Scores.");
    MenuEntry(s, 'T', " See Korvash Statistics. (overall and average)");
    MenuEntry(s, 'P', " Purge A User");
    MenuEntry(s, 'Q', " Quit SysOp Function Menu");
    SetColor(s, palette::kBrightBlue);
    NewLine(s);
    SendText(s, Rule(s, 72));
    NewLine(s);
    SetColor(s, palette::kRed);
    SendText(s, Spaces(16) + std::string(sysop::kMenuSelection) + " ");
    SetColor(s, palette::kBrightYellow);
    SendText(s, sysop::kAnswerBrackets);
    StepBackIntoBrackets(s);
    SetColor(s, palette::kAnswer);
}

// Asks until the answer is a number; PurgeGang itself ends the program on
// a number out of range.
void PurgeDialogue(Session& s) {
    for (;;) {
        NewLine(s);
        SetColor(s, palette::kPlainText);
        SendText(s, "Which Gang To Purge? ");
        SetColor(s, palette::kCyan);
        SendText(s, std::string{kRightGuillemet} + "    " + kLeftGuillemet);
        // The prompt ends with four blanks and the closing guillemet, so five steps back put the
        // cursor on the first blank.
        SendText(s, "\b\b\b\b\b");
        SetColor(s, palette::kAnswer);
        const std::string answer = InputKeys(s, 4);
        // Moves the cursor over the blanks left unused, so the closing guillemet sent next lands
        // on the one already there: after 12 two spaces are sent, after a four-character answer
        // none.
        SendText(s, Spaces(4 - static_cast<int>(answer.size())));
        SetColor(s, palette::kCyan);
        SendLine(s, std::string{kLeftGuillemet});
        const ParsedNumber n = ParseNumber(answer);
        if (!n.ok) {
            NewLine(s);
            SendLine(s, "Invalid Gang Number");
            NewLine(s);
            continue;
        }
        // Four characters allow at most 9999, which fits in 16 bits, so the number checked is the
        // one typed.
        PurgeGang(s, Wrap16(n.value));
        return;
    }
}

}  // namespace

void SysopMenu(Session& s) {
    for (;;) {
        DrawSysopMenu(s);
        const std::string key = InputKeys(s, 1);
        if (key == "Q") {
            SetColor(s, palette::kBrightYellow);
            SendLine(s, "]");
            NewLine(s);
            NewLine(s);
            SetColor(s, palette::kBlack);
            SendLine(s, "Now Returning You To " + s.drop.systemName);
            NewLine(s);
            NewLine(s);
            throw EndOfRun{1};
        }
        if (key == "R") {
            ResetGame(s);
        } else if (key == "S") {
            SysopScoreboard(s);
        } else if (key == "T") {
            GameStatistics(s);
        } else if (key == "P") {
            SetColor(s, palette::kBrightYellow);
            SendLine(s, "]");
            PurgeDialogue(s);
        } else {
            // An empty or unlisted key ends the run with the same exit code as Q, but without the
            // farewell.
            throw EndOfRun{1};
        }
    }
}

void ResetGame(Session& s) {
    NewLine(s);
    NewLine(s);
    ClearScreen(s);
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kPlainText);
    // Asked before any lock is taken, so other nodes aren't held up while the question waits. Any
    // answer but Y ends the run with the files untouched.
    if (AskYesNo(s, "Reset All Korvash Data Files? ") != 'Y') {
        NewLine(s);
        NewLine(s);
        SendLine(s, "Returning to " + s.drop.systemName);
        NewLine(s);
        NewLine(s);
        throw EndOfRun{1};
    }
    // Every file the reset empties, locked in the usual order, so no node is
    // mid-write in one of them.
    const FileLock gangLock = LockOrEndCall(s, kGangLockName, LockMode::Exclusive);
    // All three locks are obtained before the first file is emptied, so a reset that can't get one
    // of them has changed nothing.
    const FileLock mailLock = LockOrEndCall(s, kMailLockName, LockMode::Exclusive);
    const FileLock bulletinLock = LockOrEndCall(s, kBulletinLockName, LockMode::Exclusive);
    // The work is over when this call returns. The three progress messages below only report it,
    // with no step run between them, and the locks last until the function ends.
    EmptyGameFiles(gangLock);
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendText(s, "Resetting User Data Files........");
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "Done!");
    NewLine(s);
    NewLine(s);

    SetColor(s, palette::kPlainText);
    SendText(s, "Resetting All Old Mail Data......");
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "Done!");
    NewLine(s);
    NewLine(s);

    SetColor(s, palette::kPlainText);
    SendText(s, "Resetting Score File.............");
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "Done!");
    NewLine(s);
    NewLine(s);

    SetColor(s, palette::kPlainText);
    SendLine(s, "Korvash v1.0 (Alpha) has been completely reset.");
    SendLine(s, "Everyone who was playing the game before will have");
    SendLine(s, "to start over completely.");
    NewLine(s);
    SendLine(s, "Returning to " + s.drop.systemName);
    NewLine(s);
}

// Accepts gang numbers from 1 to the number of gangs. A missing file is reported before a bad
// number, because the count is read first. Each refusal throws, and unwinding destroys the local
// lock.
void PurgeGang(Session& s, std::int16_t n) {
    NewLine(s);
    // Held from the count to the end of the compaction, so the number the
    // sysop gave is checked against the file that is compacted.
    FileLock lock = LockOrEndCall(s, kGangLockName, LockMode::Exclusive);
    std::int32_t gangs = 0;
    {
        auto file = GangFile::TryOpenExisting();
        if (!file) {
            NewLine(s);
            SendLine(s, "Data File [KORVASH.DAT] is missing or uninstalled...");
            SendLine(s, "Please Inform the SysOp Immediately.");
            NewLine(s);
            throw EndOfRun{1};
        }
        gangs = file->Count();
        // The file is closed here, before CompactGangFile works on it, while the lock stays held;
        // the count therefore still holds when the number is checked.
        file->Close();
    }
    SetColor(s, palette::kPlainText);
    if (n < 1) {
        NewLine(s);
        SendLine(s, "Invalid Gang Number");
        throw EndOfRun{1};
    }
    // Slot 0 holds no gang, so the highest gang number is the gang count.
    if (n > gangs) {
        // With 5 gangs in the file, 5 is accepted and 6 ends up here.
        NewLine(s);
        SendLine(s, "There aren't that many Gangs Playing.");
        throw EndOfRun{1};
    }
    SetColor(s, palette::kPlainText);
    NewLine(s);
    SendText(s, "Purging Gang.........");
    CompactGangFile(n, lock);
    // Released before the closing messages, so other nodes don't have to wait until the sysop
    // presses Enter.
    lock.Release();
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "DONE!");
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kRefusal);
    SendText(s, "Gang #");
    SetColor(s, palette::kReset);
    SetColor(s, palette::kFigure);
    SendNumber(s, n);
    SetColor(s, palette::kRefusal);
    SendLine(s, " has been Purged.");
    SetColor(s, palette::kReset);
    SetColor(s, palette::kPlainText);
    NewLine(s);
    PressEnter(s);
}

}  // namespace kv
