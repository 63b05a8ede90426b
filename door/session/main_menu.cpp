// The main menu: the day's turns and the way to every screen of the game.
#include <cstdint>
#include <string_view>

#include "door/base/version.h"
#include "door/data/score_bulletin.h"
#include "door/mail/mail.h"
#include "door/play/gang_screens.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/numbers.h"
#include "door/runtime/output.h"
#include "door/runtime/session.h"
#include "door/session/player.h"

namespace kv {

namespace {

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

std::string_view RuleLine(const Session& s) {
    return s.ansiEnabled ? "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xCD\xCD\xCD\xCD\xCD"
                           "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                           "\xCD\xCD\xCD\xCD\xCD\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
                         : "-------=====---------------=====--------";
}

void DrawMenu(Session& s, std::int16_t today) {
    s.currentGang.lastPlayDay = today;
    SetColor(s, 1, 36);
    ClearScreen(s);
    NewLine(s);
    NewLine(s);
    SetColor(s, 0, 32);
    SendText(s, "Welcome to Korvash Version ");
    SendText(s, "1.2a ");
    SendLine(s, {0, 33}, s.currentGang.leaderName);
    NewLine(s);
    SetColor(s, 0, 37);
    SendText(s, "        Korvash Version ");
    SendLine(s, kVersion);
    SendLine(s, "        The city never sleeps, and neither do your rivals.");
    SetColor(s, 1, 34);
    SendLine(s, RuleLine(s));
    for (const MenuItem& item : kItems) {
        SendText(s, {1, 32}, "[");
        SendText(s, {1, 33}, std::string_view(&item.key, 1));
        SendText(s, {1, 32}, "]");
        SendLine(s, {1, 37}, item.label);
    }
    SendLine(s, {1, 34}, RuleLine(s));
    NewLine(s);
    SendText(s, {0, 31}, "[");
    SendNumber(s, {1, 36}, s.currentGang.turnsLeft);
    SendText(s, {0, 37}, " Turns");
    SendLine(s, {0, 31}, "]");
    SendText(s, {1, 35}, "-* ");
    SetColor(s, 1, 36);
}

void PlayItem(Session& s) {
    if (s.currentGang.turnsLeft < 1) {
        NewLine(s);
        SendLine(s, {0, 37}, "You Don't have any turns left today!");
        NewLine(s);
        PressEnter(s);
        return;
    }
    PlayTurns(s);
    NewLine(s);
    NewLine(s);
    SetColor(s, 0, 37);
    if (s.currentGang.turnsLeft < 1) SendLine(s, "You Have used up all of your Turns!");
    NewLine(s);
    CheckMailbox(s);
    SendMail(s);
    NewLine(s);
    SetColor(s, 0, 37);
}

}  // namespace

void MainMenu(Session& s) {
    WriteScoreFiles(s);
    // Taken once: a session that runs past midnight keeps the day it began.
    const std::int16_t today = DayStamp(s.io.Now());
    if (today != s.currentGang.lastPlayDay) s.currentGang.turnsLeft = s.config.turnsPerDay;

    for (;;) {
        DrawMenu(s, today);
        const ParsedNumber choice = ParseNumber(InputLine(s, 1));
        if (!choice.ok) continue;
        switch (choice.value) {
            case 0:
                NewLine(s);
                NewLine(s);
                SendText(s, {0, 37}, "Now Returning You to : ");
                SendLine(s, {1, 33}, s.drop.systemName);
                SetColor(s, 0, 31);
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
            default: break;
        }
    }
}

}  // namespace kv
