#include "door/program/startup.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/data/config_file.h"
#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/play/shared_files.h"
#include "door/program/startup_texts.h"
#include "door/runtime/drop_file.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/session/player.h"
#include "door/sysop/sysop.h"

namespace kv {

namespace {

// The views that only read: they also work in a game directory this user
// can't write, and create nothing there.
bool IsReadOnlySwitch(const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const std::string sw = UpperCase(args[0]);
    return sw == "/SCORE" || sw == "/STAT";
}

bool IsSwitch(const std::vector<std::string>& args, std::string_view name) {
    return !args.empty() && UpperCase(args[0]) == name;
}

// Makes sure the gang file exists; an existing one is never emptied, nor
// opened for writing here. A read-only view goes on where it can't be made.
void EnsureGangFile(bool readOnlyView) {
    if (FindGameFile(kGangFileName)) return;
    errno = 0;
    auto f = File::TryOpen(kGangFileName, File::Mode::CreateReadWrite);
    if (!f) {
        if (readOnlyView && (errno == EACCES || errno == EPERM || errno == EROFS)) return;
        throw FatalIoError{errno, "open " + std::string(kGangFileName)};
    }
    f->Close();
}

// Runs the switch named by the first argument; false when there is none.
bool RunSwitch(Session& s, const std::vector<std::string>& args) {
    if (args.empty()) return false;
    const std::string sw = UpperCase(args[0]);
    if (sw == "/MENU") {
        SysopMenu(s);
    } else if (sw == "/RESET") {
        ResetGame(s);
    } else if (sw == "/SCORE") {
        SysopScoreboard(s);
    } else if (sw == "/STAT") {
        GameStatistics(s);
    } else if (sw == "/EDIT") {
        EditorSwitch(s);
    } else if (sw == "/PURGE") {
        PurgeSwitch(s, args.size() >= 2 ? std::string_view(args[1]) : std::string_view());
    } else if (sw == "/SEASON") {
        EndSeasonUnattended(s);
    } else {
        return false;
    }
    return true;
}

// The gang as it is in memory, saved as leaving the menu saves it (merged
// over what other nodes wrote), with nothing more sent to the caller.
std::string SaveOnTheWayOut(Session& s, const DeviceOpeners& open, const FatalIoError& e) {
    if (e.code == kErrIdle) {
        // Held, and written by endCall as far as the line takes it within
        // the wait on the way out: a caller who is long gone may read
        // nothing any more.
        try {
            NewLine(s);
            SendLine(s, "Nothing received for " + IdleText(s.settings.idleLimit) + " - the call ends now.");
        } catch (const FatalIoError&) {
            // The line went meanwhile; the call ends all the same.
        }
    }
    if (open.endCall) open.endCall();
    ClearPendingSignal();
    if (s.turnUnderway) {
        // What the turn gave is kept, so the turn counts as its end would
        // have counted it: hanging up can't buy a turn's earnings twice.
        s.currentGang.turnsLeft = Sub16(s.currentGang.turnsLeft, 1);
        s.currentGang.protection = Sub16(s.currentGang.protection, 1);
        s.turnUnderway = false;
    }
    try {
        if (SaveOwnGang({s.currentGang, s.currentGangBase}, true) == FileOutcome::Ok) return "the gang was saved";
    } catch (const FatalIoError&) {
        // The save failed on the way out; the report says so.
    }
    return "the gang could not be saved";
}

[[noreturn]] void ThrowCallEnded(const FatalIoError& e, const std::string& gang) {
    throw CallEnded{e.code, "korvash: " + CallEnder(e) + "; " + gang};
}

void Play(Session& s, const DeviceOpeners& open) {
    s.todayStamp = DayStamp(s.io.Now());
    const FileLock claim = ClaimCallersGang(s);
    FindOrEnrolGang(s);
    try {
        ClearScreen(s);
        if (AskYesNo(s, startup::kTitleQuestion) == 'Y') ShowTitleScreen(s);
        MainMenu(s);
        RescoreAndSave(s);
        SaveGang(s);
        WriteScoreFiles(s);
    } catch (FatalIoError& e) {
        if (!EndsTheCall(e)) throw;
        // Still under the claim: no other node plays the gang meanwhile.
        ThrowCallEnded(e, SaveOnTheWayOut(s, open, e));
    }
}

}  // namespace

int RunDoor(Session& s, const std::vector<std::string>& args, const DeviceOpeners& open) {
    return RunDoor(s, args, open, {});
}

int RunDoor(Session& s, const std::vector<std::string>& args, const DeviceOpeners& open,
            const std::function<void(Session&)>& callerFacts) {
    SetLockWaitBound(s.settings.lockWait);
    try {
        LoadConfig(s);
        const bool readOnlyView = IsReadOnlySwitch(args);
        EnsureGangFile(readOnlyView);
        // /SEASON finishes an interrupted season itself, and says so.
        if (!readOnlyView && !IsSwitch(args, "/SEASON")) FinishEndedSeason(s);
        if (!readOnlyView) RemoveLeftoverFiles();
        if (open.openConsole) open.openConsole();
        if (callerFacts) callerFacts(s);
        else ReadDropFile(s);
        if (open.openRemote) open.openRemote(s);

        const bool ranSwitch = RunSwitch(s, args);
        if (ranSwitch) return 1;

        Play(s, open);
        return 0;
    } catch (const EndOfRun& e) {
        return e.code;
    } catch (const FatalIoError& e) {
        if (EndsTheCall(e)) ThrowCallEnded(e, "no gang was in play");
        throw;
    }
}

std::string CallEnder(const FatalIoError& e) {
    switch (e.code) {
        case kErrTerminated: return "the host ended the call (SIGTERM)";
        case kErrInterrupted: return "the call was interrupted (SIGINT)";
        case kErrIdle: return e.what();
        case kErrHangup: return "the caller hung up";
        case kErrReadPastEnd: return "the caller hung up (the line closed)";
        default: return "the caller hung up (the line broke: " + ErrorReason(e.code) + ")";
    }
}

bool EndsTheCall(const FatalIoError& e) {
    return e.callerGone || e.code == kErrHangup || e.code == kErrTerminated || e.code == kErrInterrupted ||
           e.code == kErrIdle;
}

namespace {

int EndFatally(TerminalChannels& io, int code, const std::string& what) {
    // Everything written before the error stays on the screens, the report
    // after it; the caller hears of it too.
    const std::string report = FatalReport(code, what);
    io.FlushAtExit();
    // The host's next screen would wipe it at once: where the idle limit
    // bounds the wait, the caller ends the call with Enter.
    if (io.ReportToCaller(report)) io.AwaitEnterAfterReport();
    RestoreTerminals();
    io.WriteReport(report);
    return FatalExitCode(code);
}

int EndCall(TerminalChannels& io, int code, const std::string& report) {
    io.EndCall();
    RestoreTerminals();
    io.WriteReport(report);
    return FatalExitCode(code);
}

}  // namespace

int RunProgram(TerminalChannels& io, const std::function<int()>& door) {
    int code = 0;
    try {
        code = door();
    } catch (const CallEnded& e) {
        code = EndCall(io, e.code, e.report);
    } catch (const FatalIoError& e) {
        // Ended after the door was done with the call (its last burst).
        code = EndsTheCall(e) ? EndCall(io, e.code, "korvash: " + CallEnder(e)) : EndFatally(io, e.code, e.what());
    } catch (const EndOfRun& e) {
        io.FlushAtExit();
        code = e.code;
    } catch (const NotSavedExit& e) {
        // The line is gone; the sysop's log is where this is read.
        io.FlushAtExit();
        RestoreTerminals();
        const std::string line = "korvash: not saved: " + e.what + "\n";
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
        code = kErrNotSaved;
    } catch (const std::bad_alloc&) {
        code = EndFatally(io, ENOMEM, "out of memory");
    } catch (const std::exception& e) {
        code = EndFatally(io, kErrInternal, std::string("internal error: ") + e.what());
    } catch (...) {
        code = EndFatally(io, kErrInternal, "internal error");
    }
    RestoreTerminals();
    return code;
}

int FatalExitCode(int code) {
    if (code == 1) return kErrNotPermitted;
    if (code <= 0) return kErrReadPastEnd;
    if (code > 255) return 255;
    return code;
}

std::string FatalReport(int code, const std::string& what) {
    const int shown = FatalExitCode(code);
    return "korvash: fatal I/O error " + std::to_string(shown) + " (" + what + "): " + ErrorReason(shown);
}

}  // namespace kv
