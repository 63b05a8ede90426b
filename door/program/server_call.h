#pragma once
// The two calls that come with no drop file: a game server's rlogin caller
// (korvash --rlogin, a connected socket on standard input) and a local
// call in the game directory (korvash --local [ALIAS]).
#include <string>
#include <vector>

#include "door/base/drop_info.h"

namespace kv {

struct Settings;
class TerminalChannels;

// The exit code of an rlogin call the server could not take for a fault
// of its own (no socket on standard input, SERVER.KOR unreadable or wrong,
// no CONFIG.KOR, the slot lock failing), apart from the 1 of a refused
// caller so that its service unit fails: sysexits.h's EX_CONFIG, which no
// errno the door reports collides with.
inline constexpr int kServerNotSetUp = 78;

// The rlogin call from the handshake to the end: who it is comes from the
// handshake and SERVER.KOR; a refusal writes one line to the peer (where
// the line still takes one) and one to standard error, and touches no game
// file. Returns the exit code.
int RunRloginCall(TerminalChannels& io, const Settings& settings);

// A local logon by `args` (the alias, else the login name). Returns the
// exit code.
int RunLocalCall(TerminalChannels& io, const Settings& settings, const std::vector<std::string>& args);

// What a local logon by `alias` looks like as a drop file's values.
DropFileInfo LocalLogon(const std::string& alias, const std::string& systemName);

}  // namespace kv
