// korvash: the door program. Wires the real channels to the door and turns
// its way out (a game exit code, or a fatal error) into the exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/base/settings.h"
#include "door/base/version.h"
#include "door/platform/terminal.h"
#include "door/platform/terminal_channels.h"
#include "door/program/backup_switch.h"
#include "door/program/gateway.h"
#include "door/program/server_call.h"
#include "door/program/settings_env.h"
#include "door/program/startup.h"
#include "door/runtime/session.h"

namespace {

// Ends in an empty line because --help prints the settings paragraph straight after it.
constexpr char kUsage[] =
    "Usage: korvash [SWITCH]\n"
    "The Korvash door game. The BBS runs it in the game directory after writing\n"
    "the caller's drop file (CHAIN.TXT, DOOR32.SYS, DOOR.SYS or DORINFO1.DEF);\n"
    "without a switch it runs the caller's game.\n"
    "\n"
    "Sysop switches (the first argument, in either case):\n"
    "  /MENU       the sysop menu: reset, scores, statistics, purge\n"
    "  /RESET      start the game afresh (empties KORVASH.DAT and MAIL.KOR)\n"
    "  /SCORE      show the score bulletin\n"
    "  /STAT       game statistics\n"
    "  /EDIT       the game editor (security level 255 or more)\n"
    "  /PURGE n    remove gang n; the later gangs move up one number\n"
    "  /SEASON     end the season unattended: archive the bulletins in SEASONS/,\n"
    "              add it to the hall of fame, reset the game\n"
    "  --rlogin    a game server's call: an rlogin connection on standard input,\n"
    "              its BBS named in SERVER.KOR (socket activation, inetd)\n"
    "  --local [ALIAS]  a local call without a drop file (alias: your login)\n"
    "  --backup DIR     copy the game into DIR for a restore, while callers play\n"
    "  --connect HOST:PORT [--tag TAG] [--secret-file FILE]\n"
    "              the caller of the drop file plays on a game server: an rlogin\n"
    "              call to HOST:PORT (the secret: FILE's one line, else\n"
    "              KORVASH_SECRET)\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "\n";

// "Settings: " and every setting's name, in lines of at most 79 columns.
std::string SettingsParagraph() {
    std::string text;
    std::string line = "Settings:";
    const auto add = [&](const std::string& word) {
        // The 1 is the space before the word. A line of 70 takes a word of 8 (79 in all), while
        // one of 9 starts a new line. A word is never split, so a name longer than 79 would
        // overrun.
        if (line.size() + 1 + word.size() > 79) {
            text += line + "\n";
            line = word;
        } else {
            line += " " + word;
        }
    };
    const auto rows = kv::SettingRows();
    // The comma or full stop is joined to the name before the width is tested, so punctuation
    // can't spill past the edge.
    for (std::size_t i = 0; i < rows.size(); ++i) add(std::string(rows[i].name) + (i + 1 < rows.size() ? "," : "."));
    add("See");
    add("korvash(6).");
    // The last line is still in `line`, as add moves a line to text only when the next word
    // doesn't fit.
    return text + line + "\n";
}

// --help and --version answer before the door opens or reads anything, so
// they are safe to run anywhere, a game directory or not. The exit code when
// the first argument is one of them.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv) {
    if (argc < 2) return std::nullopt;
    std::string text;
    if (std::strcmp(argv[1], "--help") == 0) {
        text = kUsage + SettingsParagraph();
    } else if (std::strcmp(argv[1], "--version") == 0) {
        text = "korvash " + std::string(kv::kVersion) + "\n";
    } else {
        // Not an error: main goes on to the other switches.
        return std::nullopt;
    }
    // stdout may be buffered, so a full disk or closed pipe can show only at the flush. Without
    // that test a lost text would still exit with 0.
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        // Kept first, since building and printing the report may change errno.
        const int code = errno;
        std::fprintf(stderr, "%s\n", kv::FatalReport(code, "standard output").c_str());
        return kv::FatalExitCode(code);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> code = AnswerHelpOrVersion(argc, argv)) return *code;
    // Handled before the settings are read and the channels built: the backup needs no caller's
    // line, and it reads the settings inside its own try block, which turns a failure into a
    // backup exit code.
    if (argc >= 2 && std::strcmp(argv[1], "--backup") == 0) return kv::RunBackupSwitch(argc, argv);
    const kv::Settings settings = kv::SettingsFromEnvironment();
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Must come before io is made, because the gateway builds its own channels from altered
    // settings.
    if (!args.empty() && args[0] == "--connect") return kv::RunGateway(settings, args);
    // Declared outside the lambdas, so it outlives the Session that refers to it and is still
    // there for RunProgram when the call ends by an exception.
    kv::TerminalChannels io(settings);
    if (!args.empty() && (args[0] == "--rlogin" || args[0] == "--local")) {
        // The arguments after the switch. Only --local is given them; --rlogin takes its caller
        // from the connection.
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        return kv::RunProgram(io, [&] {
            kv::InstallSignalHandlers();
            return args[0] == "--rlogin" ? kv::RunRloginCall(io, settings) : kv::RunLocalCall(io, settings, rest);
        });
    }
    return kv::RunProgram(io, [&] {
        kv::InstallSignalHandlers();
        kv::Session s(io);
        s.settings = settings;
        // The channels are opened through callbacks, so RunDoor decides when. OpenForCall reads
        // the session's drop file facts and local mode as they are at that moment, so those must
        // be filled in before it is called.
        const int code =
            kv::RunDoor(s, args,
                        {[&] { io.OpenConsole(); }, [&](kv::Session& ss) { io.OpenForCall(ss.drop, ss.localMode); },
                         [&] { io.EndCall(); }});
        // The last burst; a line that fails now is as fatal as ever.
        io.Flush();
        return code;
    });
}
