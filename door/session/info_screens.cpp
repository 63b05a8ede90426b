// The documentation, the title screen and the credits.
#include <string>
#include <string_view>

#include "door/formats/game_files.h"
#include "door/runtime/display.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"
#include "door/session/player.h"

namespace kv {

namespace {

// As wide as the credit labels with their colon (37 characters), so the lines for the play testers
// start in the column of the names.
constexpr std::string_view kIndent37 = "                                     ";

// The rule is 71 characters wide in both modes; only the character changes.
void CreditsRule(Session& s) { SendLine(s, palette::kBlue, std::string(71, s.ansiEnabled ? '\xC4' : '-')); }

}  // namespace

// Shows the manual, then the logo in the form the caller's terminal can take. There is no key
// prompt here, unlike in ShowCredits.
void ShowDocumentation(Session& s) {
    ClearScreen(s);
    ShowTextFile(s, kDocumentationFileName);
    if (s.ansiEnabled) ShowAnsiFile(s, kLogoAnsiFileName);
    else ShowTextFile(s, kLogoTextFileName);
}

void ShowTitleScreen(Session& s) {
    ClearScreen(s);
    // Both title files go through ShowAnsiFile; only the file name depends on the mode.
    ShowAnsiFile(s, s.ansiEnabled ? kTitleAnsiFileName : kTitleTextFileName);
    // Wipes the title again, so whatever is drawn next starts on an empty screen.
    ClearScreen(s);
}

void ShowCredits(Session& s) {
    ClearScreen(s);
    SetColor(s, palette::kBrightYellow);
    SendLine(s, "                  KORVASH");
    SendText(s, "                  Version ");
    SendLine(s, "1.2a");
    CreditsRule(s);

    SendText(s, palette::kBrightYellow, "Game Design, Idea, and Programming : ");
    SendText(s, palette::kBlinkingGreen, "Tobin Arkwright");
    // Ends the blinking of the name before the next colour is set.
    SetColor(s, palette::kReset);
    SetColor(s, palette::kYellow);
    NewLine(s);

    SendText(s, palette::kBrightYellow, "Opening ANSI Graphics Sequence By  : ");
    SendLine(s, palette::kBrightGreen, "Lise Varga");

    SendText(s, palette::kBrightYellow, "Accompanying VGA Title & Logos     : ");
    SendLine(s, palette::kBrightBlue, "Ned Okafor");

    SendText(s, palette::kBrightYellow, "Special Thanks to                  : ");
    SendLine(s, palette::kBrightCyan, "Pim Hollis");
    SendLine(s, palette::kMagenta, "                                       Design/Debug Assistance");

    SendText(s, palette::kBrightYellow, "Affiliated Software Company        : ");
    SendLine(s, palette::kBrightRed, "Veldran Software");

    SetColor(s, palette::kBrightGreen);
    // The indent is copied into a std::string because a string_view cannot be joined to a literal
    // with +.
    SendLine(s, std::string(kIndent37) + "The play testers of the night shift,");
    SendLine(s, std::string(kIndent37) + "who lost their gangs so yours may live.");

    CreditsRule(s);
    NewLine(s);
    PressEnter(s);
}

}  // namespace kv
