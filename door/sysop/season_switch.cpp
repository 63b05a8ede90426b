// korvash /SEASON: the end of a season, run unattended (a timer starts it):
// no key is read and nothing asked; the outcome is one line on standard
// error and the exit code.
#include <string>

#include "door/base/console_text.h"
#include "door/base/errors.h"
#include "door/data/season.h"
#include "door/formats/game_files.h"
#include "door/play/shared_files.h"
#include "door/runtime/session.h"
#include "door/sysop/sysop.h"

namespace kv {

void EndSeasonUnattended(Session& s) {
    SeasonSetup setup;
    setup.gameName = s.drop.systemName;
    setup.now = s.io.Now();
    setup.config = s.config;
    setup.pageCopyPath = s.settings.html;
    setup.clock = [&s] { return s.io.Now(); };
    const SeasonResult r = EndSeason(setup);
    if (r.outcome == SeasonOutcome::Busy) {
        WriteErrorLine("korvash: the season goes on: game files busy on another node - nothing was changed");
        throw EndOfRun{kErrBusy};
    }
    for (const std::string& note : r.sysopNotes) WriteErrorLine(note);
    std::string line = "korvash: season " + r.season + " ended";
    if (r.outcome == SeasonOutcome::Resumed) line += " (finishing an interrupted run)";
    line += "; archived in " + std::string(kSeasonsFolderName) + "/" + r.season + ", the game starts anew";
    if (r.bulletins == FileOutcome::Busy) line += " (the new bulletins come with the next turn)";
    WriteErrorLine(line);
    throw EndOfRun{0};
}

void FinishEndedSeason(Session& s) {
    if (FinishInterruptedSeason() == FileOutcome::Ok) return;
    // Nothing may play on a game whose reset is half done.
    s.io.WriteSysopNote(kLockBusyMessage);
    throw EndOfRun{1};
}

}  // namespace kv
