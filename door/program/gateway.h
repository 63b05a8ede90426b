#pragma once
// korvash --connect HOST:PORT: the door as a gateway for hosts with no
// rlogin client of their own. The host runs it as any door, with a drop
// file; it opens an rlogin call to a game server (korvash --rlogin there)
// for the drop file's caller and passes the bytes both ways until either
// end goes.
#include <optional>
#include <string>
#include <vector>

#include "door/base/drop_info.h"
#include "door/platform/rlogin.h"

namespace kv {

struct Settings;

// What the command line gives: `--connect HOST:PORT`, then `--tag TAG`
// and `--secret-file FILE` in either order. The caller's alias and the
// secret itself never come from it.
struct GatewayOptions {
    std::string host;  // a name or an address; IPv6 in brackets
    std::string port;
    std::string tag;         // empty: the server user is the alias alone
    std::string secretFile;  // empty: KORVASH_SECRET, when set
};
struct GatewayArgs {
    std::optional<GatewayOptions> options;
    std::string fault;  // what is wrong with the command line
};
// `args` are the arguments after the program name, "--connect" first.
GatewayArgs ParseGatewayArgs(const std::vector<std::string>& args);

// The handshake for the drop file's caller: the alias (after "[TAG]" when
// there is a tag) as the server user, the secret (empty: none) as the
// client user, the terminal type from the ANSI flag and the caller's
// encoding, and the drop file's speed (38400 when it gives none).
RloginHandshake GatewayHandshake(const DropFileInfo& drop, bool utf8, const std::string& tag,
                                 const std::string& secret);

// The program `korvash --connect ...` is. Returns the exit status: 0 when
// the server ended the call, 1 when it could not be reached or did not
// take the call (the caller and standard error are told why), and the
// door's own codes for a caller who hangs up and for a fatal error.
int RunGateway(const Settings& settings, const std::vector<std::string>& args);

}  // namespace kv
