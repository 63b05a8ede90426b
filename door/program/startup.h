#pragma once
// The door from start to exit code, independent of how its devices are
// reached: main() hands in the real openers, tests hand in their own and run
// the whole door in-process on fake channels.
#include <functional>
#include <string>
#include <vector>

namespace kv {

struct FatalIoError;
struct Session;
class TerminalChannels;

struct DeviceOpeners {
    // The console: after the configuration and the gang file, before the
    // drop file is read.
    std::function<void()> openConsole;
    // After the drop file: the remote line when s.localMode is false; also
    // settles the console for the call type.
    std::function<void(Session&)> openRemote;
    // The call has ended under the door (a hang-up, a signal, the idle
    // limit) and the door saves on its way out: the channels stop writing
    // to the caller and stop failing.
    std::function<void()> endCall;
};

// Start-up with s.settings, then one sysop switch or the play path. `args`
// are the command-line arguments after the program name. Returns the exit
// code of a normal end (0 after play, 1 after a switch or an EndOfRun of
// the game). FatalIoError and NotSavedExit are not caught here: the caller
// restores the terminal, reports and exits with its code (RunProgram). A
// call that ends under the door (EndsTheCall) saves the caller's gang where
// it can first and throws CallEnded instead.
int RunDoor(Session& s, const std::vector<std::string>& args, const DeviceOpeners& open);
// The same with the caller's facts and the two flags set by `callerFacts`
// instead of a drop file (an rlogin handshake, a local logon).
int RunDoor(Session& s, const std::vector<std::string>& args, const DeviceOpeners& open,
            const std::function<void(Session&)>& callerFacts);

// A call that ended under the door: the exit code of its cause and the
// one-line report, saying who ended it and whether the gang was saved.
struct CallEnded {
    int code;
    std::string report;
};

// A hang-up, the line closing or breaking, SIGTERM, SIGINT or the idle
// limit: the normal end of a call, not a fault of the door.
bool EndsTheCall(const FatalIoError& e);

// What main runs on the real channels: `door` (start-up and the call, to
// its exit code), and whatever ends it early on the fatal path: the output
// held goes out, the terminals are restored and one line reports it. An
// exception other than the door's own two (out of memory, a fault in the
// door) ends it that way too, with ENOMEM or kErrInternal. A NotSavedExit
// writes its one line to standard error and exits with kErrNotSaved.
// Returns the program's exit status.
int RunProgram(TerminalChannels& io, const std::function<int()>& door);

// The exit code of a fatal error: its number, never 0 or 1 (those are the
// game's own codes) and within what an exit status can carry.
int FatalExitCode(int code);
// The one-line report of a fatal error: its number and its reason in words.
std::string FatalReport(int code, const std::string& what);
// Who or what ended a call that ended under the door, in words.
std::string CallEnder(const FatalIoError& e);

}  // namespace kv
