// The sysop's command-line switches that answer the caller before, or
// instead of, the screen they name.
#include <string_view>

#include "door/base/numbers.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"
#include "door/sysop/sysop.h"

namespace kv {

namespace {

// Answers two command-line switches: EditorSwitch lets a security level of 255 or more into
// GameEditor and shows a refusal to lower ones, while PurgeSwitch passes a number on to PurgeGang
// and shows the usage screen for anything else.
constexpr int kSecurityForEditor = 255;

void RefuseEditor(Session& s) {
    SendLine(s, "You Cannot Access the Game Editor.");
    SendLine(s, "Your Security Level Is Too Low.");
    NewLine(s);
    PressEnter(s);
}

void PurgeUsage(Session& s) {
    SetColor(s, palette::kPlainText);
    NewLine(s);
    SendLine(s, " Invalid Parameter Type : KORVASH /[param] usage:");
    NewLine(s);
    SendLine(s, "                 /purge [acct. #]");
    SendLine(s, "                 /purge [MUST BE INTEGER]");
    NewLine(s);
    SendLine(s, "            i.e. /purge 4");
    SendLine(s, "                    will purge game #4");
    NewLine(s);
    PressEnter(s);
}

}  // namespace

void EditorSwitch(Session& s) {
    if (s.drop.securityLevel >= kSecurityForEditor) {
        GameEditor(s);
    } else {
        RefuseEditor(s);
    }
}

void PurgeSwitch(Session& s, std::string_view number) {
    const ParsedNumber n = ParseNumber(number);
    if (!n.ok) {
        PurgeUsage(s);
        return;
    }
    // Only the form of the number was checked here. PurgeGang checks its range under the gang
    // lock, so a 0 gets past this point and is refused there.
    PurgeGang(s, Wrap16(n.value));
}

}  // namespace kv
