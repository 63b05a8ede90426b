// korvash: the door program. Wires the real channels to the door and turns
// its way out (a game exit code, or a fatal error) into the exit status.
#include <string>
#include <vector>

#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/runtime/errors.h"
#include "door/runtime/session.h"
#include "door/runtime/startup.h"

int main(int argc, char** argv) {
    kv::TerminalChannels io(kv::ChannelSettingsFromEnvironment());
    int code = 0;
    try {
        kv::InstallSignalHandlers();
        kv::Session s(io);
        const std::vector<std::string> args(argv + 1, argv + argc);
        code = kv::RunDoor(s, args,
                           {[&] { io.OpenConsole(); }, [&](kv::Session& ss) { io.OpenForCall(ss.drop, ss.localMode); }});
        // The last burst; a line that fails now is as fatal as ever.
        io.Flush();
    } catch (const kv::FatalIoError& e) {
        // Everything written before the error stays on the screens, the
        // report after it.
        io.FlushAtExit();
        kv::RestoreTerminals();
        io.WriteReport(kv::FatalReport(e.code, e.what));
        code = kv::FatalExitCode(e.code);
    } catch (const kv::ProgramExit& e) {
        io.FlushAtExit();
        code = e.code;
    }
    kv::RestoreTerminals();
    return code;
}
