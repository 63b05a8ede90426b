// The documentation, the title screen and the credits.
#include <string>
#include <string_view>

#include "door/runtime/display.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/player.h"

namespace kv {

namespace {

constexpr std::string_view kIndent37 = "                                     ";

void CreditsRule(Session& s) {
    SetColor(s, 0, 34);
    SendLine(s, std::string(71, s.ansiEnabled ? '\xC4' : '-'));
}

}  // namespace

void ShowDocumentation(Session& s) {
    ClearScreen(s);
    ShowTextFile(s, "KORVASH.DOC");
    if (s.ansiEnabled)
        ShowAnsiFile(s, "VELDRAN.LGA");
    else
        ShowTextFile(s, "VELDRAN.LGS");
}

void ShowTitleScreen(Session& s) {
    ClearScreen(s);
    ShowAnsiFile(s, s.ansiEnabled ? "KORVASH.ANS" : "KORVASH.ASC");
    ClearScreen(s);
}

void ShowCredits(Session& s) {
    ClearScreen(s);
    SetColor(s, 1, 33);
    SendLine(s, "                  KORVASH");
    SendText(s, "                  Version ");
    SendLine(s, "1.2a");
    CreditsRule(s);

    SetColor(s, 1, 33);
    SendText(s, "Game Design, Idea, and Programming : ");
    SetColor(s, 5, 32);
    SendText(s, "Tobin Arkwright");
    SetColor(s, 0, 0);
    SetColor(s, 0, 33);
    NewLine(s);

    SetColor(s, 1, 33);
    SendText(s, "Opening ANSI Graphics Sequence By  : ");
    SetColor(s, 1, 32);
    SendLine(s, "Lise Varga");

    SetColor(s, 1, 33);
    SendText(s, "Accompanying VGA Title & Logos     : ");
    SetColor(s, 1, 34);
    SendLine(s, "Ned Okafor");

    SetColor(s, 1, 33);
    SendText(s, "Special Thanks to                  : ");
    SetColor(s, 1, 36);
    SendLine(s, "Pim Hollis");
    SetColor(s, 0, 35);
    SendLine(s, "                                       Design/Debug Assistance");

    SetColor(s, 1, 33);
    SendText(s, "Affiliated Software Company        : ");
    SetColor(s, 1, 31);
    SendLine(s, "Veldran Software");

    SetColor(s, 1, 32);
    SendLine(s, std::string(kIndent37) + "The play testers of the night shift,");
    SendLine(s, std::string(kIndent37) + "who lost their gangs so yours may live.");

    CreditsRule(s);
    NewLine(s);
    PressEnter(s);
}

}  // namespace kv
