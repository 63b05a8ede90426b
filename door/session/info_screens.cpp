// The documentation, the title screen and the credits.
#include <string>
#include <string_view>

#include "door/base/game_files.h"
#include "door/runtime/display.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/player.h"

namespace kv {

namespace {

constexpr std::string_view kIndent37 = "                                     ";

void CreditsRule(Session& s) { SendLine(s, {0, 34}, std::string(71, s.ansiEnabled ? '\xC4' : '-')); }

}  // namespace

void ShowDocumentation(Session& s) {
    ClearScreen(s);
    ShowTextFile(s, kDocumentationFileName);
    if (s.ansiEnabled) ShowAnsiFile(s, kLogoAnsiFileName);
    else ShowTextFile(s, kLogoTextFileName);
}

void ShowTitleScreen(Session& s) {
    ClearScreen(s);
    ShowAnsiFile(s, s.ansiEnabled ? kTitleAnsiFileName : kTitleTextFileName);
    ClearScreen(s);
}

void ShowCredits(Session& s) {
    ClearScreen(s);
    SetColor(s, 1, 33);
    SendLine(s, "                  KORVASH");
    SendText(s, "                  Version ");
    SendLine(s, "1.2a");
    CreditsRule(s);

    SendText(s, {1, 33}, "Game Design, Idea, and Programming : ");
    SendText(s, {5, 32}, "Tobin Arkwright");
    SetColor(s, 0, 0);
    SetColor(s, 0, 33);
    NewLine(s);

    SendText(s, {1, 33}, "Opening ANSI Graphics Sequence By  : ");
    SendLine(s, {1, 32}, "Lise Varga");

    SendText(s, {1, 33}, "Accompanying VGA Title & Logos     : ");
    SendLine(s, {1, 34}, "Ned Okafor");

    SendText(s, {1, 33}, "Special Thanks to                  : ");
    SendLine(s, {1, 36}, "Pim Hollis");
    SendLine(s, {0, 35}, "                                       Design/Debug Assistance");

    SendText(s, {1, 33}, "Affiliated Software Company        : ");
    SendLine(s, {1, 31}, "Veldran Software");

    SetColor(s, 1, 32);
    SendLine(s, std::string(kIndent37) + "The play testers of the night shift,");
    SendLine(s, std::string(kIndent37) + "who lost their gangs so yours may live.");

    CreditsRule(s);
    NewLine(s);
    PressEnter(s);
}

}  // namespace kv
