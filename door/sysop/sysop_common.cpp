/*
 * Builds the rules and padding that sysop screens print, and steps the cursor back into a prompt's
 * brackets on the console and, unless the session is local, the remote.
 */
#include "door/sysop/sysop_common.h"

#include "door/runtime/session.h"

namespace kv {

std::string Rule(const Session& s, int width) {
    return std::string(static_cast<std::size_t>(width), s.ansiEnabled ? kHorizontal : '-');
}

void StepBackIntoBrackets(Session& s) {
    if (!s.localMode) {
        s.io.WriteRemote(29);
        s.io.WriteRemote(29);
    }
    s.io.WriteConsole(8);
    s.io.WriteConsole(8);
}

std::string Spaces(int count) { return count > 0 ? std::string(static_cast<std::size_t>(count), ' ') : std::string(); }

}  // namespace kv
