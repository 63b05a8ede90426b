// The main menu: the day's turns and the way to every screen of the game.
#include <cstdint>
#include <string_view>

#include "door/base/version.h"
#include "door/data/score_bulletin.h"
#include "door/mail/mail.h"
#include "door/play/gang_screens.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/session/player.h"
#include "door/session/turn_texts.h"

namespace kv {

namespace {

// The key is only what the menu shows. The choice itself is made by the switch in MainMenu, so a
// new or renumbered item has to be changed in both places.
struct MenuItem {
    char key;
    std::string_view label;
};

constexpr MenuItem kItems[] = {
    {'1', "  Play Korvash!"},
    {'2', "  See Korvash Scores"},
    {'3', "  Read Documentation"},
    {'4', "  Check MailBox"},
    {'5', "  See Your Stats"},
    {'6', "  View Title Screen"},
    {'7', "  See Korvash Program Credits"},
    {'0', "  Quit Korvash"},
};

// Both forms are 40 characters wide. They are literals, so the returned view stays valid after the
// call.
std::string_view RuleLine(const Session& s) {
    return s.ansiEnabled ? "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xCD\xCD\xCD\xCD\xCD"
                           "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                           "\xCD\xCD\xCD\xCD\xCD\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                         : "-------=====---------------=====--------";
}

void DrawMenu(Session& s, std::int16_t today) {
    // Sets the day on each redraw, which also replaces the stamp PlayTurns leaves behind. MainMenu
    // must compare the old stamp with today before the first draw, or a new day would go unnoticed
    // and its turns would not be granted.
    s.currentGang.lastPlayDay = today;
    SetColor(s, palette::kBrightCyan);
    ClearScreen(s);
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kGreen);
    SendText(s, "Welcome to Korvash Version ");
    SendText(s, "1.2a ");
    SendLine(s, palette::kYellow, s.currentGang.leaderName);
    NewLine(s);
    SetColor(s, palette::kPlainText);
    SendText(s, "        Korvash Version ");
    SendLine(s, kVersion);
    SendLine(s, "        The city never sleeps, and neither do your rivals.");
    SetColor(s, palette::kRule);
    SendLine(s, RuleLine(s));
    for (const MenuItem& item : kItems) {
        SendText(s, palette::kBrightGreen, "[");
        // A view of the single key character, which has no terminating zero of its own; the length
        // of 1 keeps the read inside the item.
        SendText(s, palette::kMenuKey, std::string_view(&item.key, 1));
        SendText(s, palette::kBrightGreen, "]");
        SendLine(s, palette::kBrightWhite, item.label);
    }
    SendLine(s, palette::kBrightBlue, RuleLine(s));
    NewLine(s);
    SendText(s, palette::kRed, "[");
    SendNumber(s, palette::kFigure, s.currentGang.turnsLeft);
    SendText(s, palette::kPlainText, " Turns");
    SendLine(s, palette::kRed, "]");
    SendText(s, palette::kBrightMagenta, turn::kMainMenuMark);
    SetColor(s, palette::kAnswer);
}

void PlayItem(Session& s) {
    // Has to be tested before PlayTurns, whose loop plays a turn before it looks at the turns
    // left.
    if (s.currentGang.turnsLeft < 1) {
        NewLine(s);
        SendLine(s, palette::kPlainText, "You Don't have any turns left today!");
        NewLine(s);
        PressEnter(s);
        return;
    }
    PlayTurns(s);
    NewLine(s);
    NewLine(s);
    SetColor(s, palette::kPlainText);
    // The player may also have stopped with turns to spare, and then this line is left out.
    if (s.currentGang.turnsLeft < 1) SendLine(s, "You Have used up all of your Turns!");
    NewLine(s);
    CheckMailbox(s);
    SendMail(s);
    NewLine(s);
    SetColor(s, palette::kPlainText);
}

}  // namespace

// Replaces the count instead of adding to it: with 3 turns left and 10 a day, the gang has 10, not
// 13.
void GrantDaysTurns(GangRecord& g, const ConfigRecord& config) { g.turnsLeft = config.turnsPerDay; }

void MainMenu(Session& s) {
    WriteScoreFiles(s);
    // Taken once: a session that runs past midnight keeps the day it began.
    const std::int16_t today = DayStamp(s.io.Now());
    // Any difference counts as a new day, even a stamp later than today.
    if (today != s.currentGang.lastPlayDay) GrantDaysTurns(s.currentGang, s.config);

    for (;;) {
        DrawMenu(s, today);
        const ParsedNumber choice = ParseNumber(InputLine(s, 1));
        // Tested before the value is used, so that an answer that is not a number cannot reach
        // case 0 and quit the game. The menu is simply drawn again.
        if (!choice.ok) continue;
        switch (choice.value) {
            case 0:
                NewLine(s);
                NewLine(s);
                SendText(s, palette::kPlainText, "Now Returning You to : ");
                SendLine(s, palette::kBrightYellow, s.drop.systemName);
                SetColor(s, palette::kRed);
                // Nothing is saved at this point; the save on leaving the menu, which a last bank
                // deposit depends on, is up to the caller.
                return;
            case 1: PlayItem(s); break;
            case 2: ShowScoreboard(s); break;
            case 3: ShowDocumentation(s); break;
            case 4:
                CheckMailbox(s);
                SendMail(s);
                break;
            case 5: StatusScreen(s); break;
            case 6: ShowTitleScreen(s); break;
            case 7: ShowCredits(s); break;
            // Numbers without an item redraw the menu.
            default: break;
        }
    }
}

}  // namespace kv
