#include "door/program/server_call.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <pwd.h>
#include <string_view>
#include <unistd.h>

#include "door/base/console_text.h"
#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/data/server_file.h"
#include "door/formats/game_files.h"
#include "door/platform/files.h"
#include "door/platform/locks.h"
#include "door/platform/rlogin.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/program/startup.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

// The socket works in both directions, so the handshake is read from this descriptor and refusals
// are written to it.
constexpr int kLine = STDIN_FILENO;

// Whose a journal line is: the peer, the port it came in on and the BBS
// when known. Never the handshake's users: the client user may be a secret.
std::string Whose(const SocketEnds& ends, const ServedBbs* bbs) {
    std::string whose = "rlogin from " + ends.peer + " port " + std::to_string(ends.peerPort) + " to port " +
                        std::to_string(ends.localPort);
    if (bbs) whose += " [" + bbs->tag + "]";
    return whose;
}

// One line for the journal, which takes UTF-8: a name's bytes from 80h up
// are its code page 437 letters.
void Log(const SocketEnds& ends, const ServedBbs* bbs, std::string_view what) {
    const std::string line = Cp437TextUtf8("korvash: " + Whose(ends, bbs) + ": " + std::string(what)) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The report of a call that ended under the door ("korvash: the caller
// hung up ...") as a line of this call's.
std::string OwnedReport(const SocketEnds& ends, const ServedBbs* bbs, const std::string& leader,
                        std::string_view report) {
    constexpr std::string_view kProgram = "korvash: ";
    if (report.substr(0, kProgram.size()) == kProgram) report.remove_prefix(kProgram.size());
    return Cp437TextUtf8(std::string(kProgram) + Whose(ends, bbs) + ": " + leader + ": " + std::string(report));
}

// The handshake's limit, which is also how long a last screen stays.
std::string LimitText(const Settings& settings) {
    return std::to_string((settings.rloginTimeout.count() + 999) / 1000) + " s";
}

// What a screen that stays until a key says under its last line.
std::string KeyNote(const Settings& settings) {
    return "Press a key to go back (the line closes by itself in " + LimitText(settings) + ").";
}

// How long a refused line stays. A connection that never sent a whole
// handshake is closed at once, so that it holds nothing longer than the
// handshake's limit; a BBS that redraws its screen the moment the line
// closes would wipe the words, so after a whole handshake the refusal
// stays until a key, a hang-up or the time limit.
enum class Stay { UntilKey, No };

int Refuse(const Settings& settings, std::string_view reason, Stay stay) {
    try {
        RefuseRlogin(kLine, reason, stay == Stay::UntilKey ? KeyNote(settings) : std::string());
    } catch (const FatalIoError&) {
        return 1;
    }
    if (stay == Stay::UntilKey) WaitForPeerKey(kLine, settings.rloginTimeout);
    CloseRloginLine(kLine);
    return 1;
}

// Goes by the effective user, and falls back to a fixed name when that user has no password entry.
std::string LoginName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_name != nullptr) return pw->pw_name;
    return "Sysop";
}

std::string HostName() {
    // Zeroed and filled to one byte less than its size, because gethostname need not terminate a
    // name it had to cut short.
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "the system";
    return name;
}

// The door on the real channels with the caller's facts in `drop` instead
// of a drop file, as main runs it for a drop file; ends with the last burst.
int PlayCall(TerminalChannels& io, const Settings& settings, const DropFileInfo& drop, bool localMode,
             const std::string& scorePageName = {}) {
    Session s(io);
    s.settings = settings;
    const DeviceOpeners open{[&] { io.OpenConsole(); }, [&](Session& ss) { io.OpenForCall(ss.drop, ss.localMode); },
                             [&] { io.EndCall(); }};
    const int code = RunDoor(s, {}, open, [&](Session& ss) {
        ss.drop = drop;
        ss.localMode = localMode;
        ss.ansiEnabled = IsAnsiCall(drop);
        ss.sysopName = drop.bbsSysopName;
        ss.scorePageName = scorePageName;
    });
    io.Flush();
    return code;
}

constexpr std::string_view kNotSetUp = "this game server is not set up right; its sysop is told why";

// The caller is refused as for any fault of the server's own, and the exit
// code says it was the server's.
int RefuseNotSetUp(const Settings& settings, Stay stay) {
    Refuse(settings, kNotSetUp, stay);
    return kServerNotSetUp;
}

ServerFileRead ReadServed() {
    try {
        return ReadServerFile();
    } catch (const FatalIoError& e) {
        ServerFileRead served;
        served.fault = "cannot read " + std::string(kServerFileName) + " (" + e.what() + ")";
        return served;
    }
}

const ServedBbs* BbsOnPort(const ServerFile& file, std::uint16_t port) {
    for (const ServedBbs& b : file.bbses)
        if (b.port == port) return &b;
    return nullptr;
}

// Takes one of `bbs`'s slots into `slot` and returns 0, or refuses the
// call and returns its exit code.
int TakeSlot(const Settings& settings, const SocketEnds& ends, const ServedBbs& bbs, Stay stay,
             std::optional<FileLock>& slot) {
    try {
        slot = ClaimBbsSlot(bbs);
    } catch (const FatalIoError& e) {
        Log(ends, &bbs, "refused: cannot lock " + std::string(kSlotLockName) + " (" + e.what() + ")");
        return RefuseNotSetUp(settings, stay);
    }
    if (slot) return 0;
    const std::string full =
        bbs.tag + "'s slots are full (" + std::to_string(bbs.slots) + " calls at once); try again later";
    Log(ends, &bbs, "refused: " + full);
    return Refuse(settings, full, stay);
}

int HandshakeFailed(const Settings& settings, const SocketEnds& ends, const ServedBbs* bbs,
                    const RloginArrival& arrival) {
    const std::string seconds = LimitText(settings);
    switch (arrival.outcome) {
        case RloginArrival::Outcome::TimedOut:
            Log(ends, bbs, "refused: no whole handshake within " + seconds);
            return Refuse(settings, "no rlogin handshake within " + seconds, Stay::No);
        case RloginArrival::Outcome::Bad:
            Log(ends, bbs, "refused: " + arrival.fault);
            return Refuse(settings, "bad rlogin handshake: " + arrival.fault, Stay::No);
        case RloginArrival::Outcome::Closed: Log(ends, bbs, "the peer left during the handshake"); return 1;
        case RloginArrival::Outcome::Done:
        case RloginArrival::Outcome::Failed: break;
    }
    Log(ends, bbs, "reading the handshake failed: " + arrival.fault);
    return 1;
}

// The accepted call, from the NUL to the journal's last line.
int PlayRloginCall(TerminalChannels& io, const Settings& settings, const SocketEnds& ends, const ServerVerdict& verdict,
                   const RloginArrival& arrival, const std::string& scorePageName) {
    ReadyRloginLine(kLine);
    const std::string& terminal = arrival.handshake.terminalType;
    io.UseRloginLine(kLine, arrival.rest, RloginTerminalIsUtf8(terminal));

    DropFileInfo drop;
    drop.callerName = verdict.leaderName;
    drop.ansiFlag = RloginTerminalTakesAnsi(terminal) ? 1 : 0;
    drop.remoteFlag = 1;
    drop.baudText = arrival.handshake.speed.empty() ? "38400" : arrival.handshake.speed;
    drop.comPort = 1;
    drop.systemName = verdict.bbs->name;

    int code = 0;
    try {
        code = PlayCall(io, settings, drop, false, scorePageName);
    } catch (CallEnded& e) {
        e.report = OwnedReport(ends, verdict.bbs, verdict.leaderName, e.report);
        throw;
    } catch (const FatalIoError& e) {
        if (EndsTheCall(e)) throw CallEnded{e.code, OwnedReport(ends, verdict.bbs, verdict.leaderName, CallEnder(e))};
        throw FatalIoError{e.code,
                           Cp437TextUtf8(std::string(e.what()) + " in the call of " + verdict.leaderName + ", " +
                                         Whose(ends, verdict.bbs)),
                           e.callerGone};
    }
    if (io.SentSinceLastKey()) {
        io.WriteText("\r\n" + KeyNote(settings) + "\r\n", true);
        io.AwaitRemoteKey(settings.rloginTimeout);
    }
    const WindowSize w = io.Window();
    Log(ends, verdict.bbs,
        verdict.leaderName + " left (exit code " + std::to_string(code) + ", window " + std::to_string(w.columns) +
            " x " + std::to_string(w.rows) + ")");
    return code;
}

}  // namespace

// The caller is also named as the sysop. Level 10 is below the 255 that the game editor asks for.
DropFileInfo LocalLogon(const std::string& alias, const std::string& systemName) {
    DropFileInfo d;
    d.callerName = alias;
    d.securityLevel = 10;
    d.ansiFlag = 1;
    d.remoteFlag = 0;
    d.baudText = "KB";
    d.comPort = 0;
    d.systemName = systemName;
    d.bbsSysopName = alias;
    return d;
}

int RunRloginCall(TerminalChannels& io, const Settings& settings) {
    const std::optional<SocketEnds> ends = TcpEnds(kLine);
    if (!ends) {
        std::fputs(
            "korvash: --rlogin needs a connected TCP socket on standard input (socket activation with "
            "Accept=yes, or inetd)\n",
            stderr);
        return kServerNotSetUp;
    }
    const ServerFileRead served = ReadServed();

    // A BBS known by its port has its slot taken before the handshake, so
    // that connections which never send one count against that BBS alone.
    std::optional<FileLock> slot;
    const ServedBbs* portBbs = served.file ? BbsOnPort(*served.file, ends->localPort) : nullptr;
    if (const int refused = portBbs ? TakeSlot(settings, *ends, *portBbs, Stay::No, slot) : 0; refused != 0)
        return refused;

    const RloginArrival arrival = ReadRloginHandshake(kLine, settings.rloginTimeout);
    if (arrival.outcome != RloginArrival::Outcome::Done) return HandshakeFailed(settings, *ends, portBbs, arrival);
    if (!served.file) {
        Log(*ends, nullptr, "refused: " + served.fault);
        return RefuseNotSetUp(settings, Stay::UntilKey);
    }
    // A game made by the package has no configuration until the sysop runs
    // korsetup; the caller would otherwise see the line close unexplained.
    if (!FindGameFile(kConfigFileName)) {
        Log(*ends, portBbs,
            "refused: " + std::string(kConfigFileName) + " is missing (run korsetup in the game directory)");
        return RefuseNotSetUp(settings, Stay::UntilKey);
    }

    ServerCaller caller;
    caller.localPort = ends->localPort;
    caller.peer = ends->peer;
    caller.clientUser = arrival.handshake.clientUser;
    caller.serverUser = arrival.handshake.serverUser;
    const ServerVerdict verdict = JudgeCaller(*served.file, caller);
    if (!verdict.accepted) {
        Log(*ends, verdict.bbs, "refused: " + verdict.reason);
        return Refuse(settings, verdict.reason, Stay::UntilKey);
    }
    if (const int refused = slot ? 0 : TakeSlot(settings, *ends, *verdict.bbs, Stay::UntilKey, slot); refused != 0)
        return refused;
    Log(*ends, verdict.bbs, verdict.leaderName + " plays (terminal " + arrival.handshake.terminalType + ")");
    return PlayRloginCall(io, settings, *ends, verdict, arrival, served.file->title.value_or(HostName()));
}

// Only the first argument counts, and the login name is looked up only when there is none.
int RunLocalCall(TerminalChannels& io, const Settings& settings, const std::vector<std::string>& args) {
    const std::string alias = args.empty() ? LoginName() : args[0];
    return PlayCall(io, settings, LocalLogon(alias, HostName()), true);
}

}  // namespace kv
