// The gang's own statistics and the score bulletin (with the league table
// on a game server), all read-only.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/data/league_bulletin.h"
#include "door/data/score_bulletin.h"
#include "door/platform/files.h"
#include "door/play/gang_screens.h"
#include "door/play/scoreboard_texts.h"
#include "door/runtime/display.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/session.h"

namespace kv {

namespace {

// Labels share one colour; values use one colour for the gang's general facts and another for its
// counts of people, operations and arms.
constexpr Color kLabel = palette::kPlainText;
constexpr Color kInfoValue = palette::kBrightBlue;
constexpr Color kCountValue = palette::kBrightYellow;

// A section heading in two forms. The ANSI form is built from the two run lengths; the plain form
// is held whole, because its runs need not be split the same way.
struct Banner {
    std::string_view title;
    int leftDoubles;   // the left run is one single line then these doubles
    int rightDoubles;  // the right run is these doubles then one single line
    std::string_view plain;
};

// For each banner here, 4 plus both run lengths plus the title's length comes to 65 columns: 4 +
// 23 + 22 + 16 for this one. A new title needs run lengths that keep that sum, or its line will
// not match the others.
constexpr Banner kInfoTop{"Gang Information", 23, 22,
                          "-=======================[Gang Information]======================-"};
constexpr Banner kMembers{"Gang Members", 25, 24, "-=========================[Gang Members]========================-"};
constexpr Banner kOperations{"Gang Operations", 24, 22,
                             "-========================[Gang Operations]======================-"};
constexpr Banner kArmament{"Gang Armament", 25, 23,
                           "-=======================[Gang Armament]=========================-"};
// The ANSI run lengths equal those of kInfoTop, but the plain text has its longer run on the
// right, so neither form can be derived from the other.
constexpr Banner kInfoBottom{"Gang Information", 23, 22,
                             "-======================[Gang Information]=======================-"};

// Bytes 0xC4 and 0xCD are the single and double horizontal lines of code page 437, so they are
// sent only to callers with ANSI. The others get the plain text in one colour.
void SendBanner(Session& s, const Banner& b) {
    SetColor(s, palette::kBrightCyan);
    if (!s.ansiEnabled) {
        SendLine(s, b.plain);
        return;
    }
    SendText(s, "\xC4" + std::string(static_cast<std::size_t>(b.leftDoubles), '\xCD'));
    SendText(s, palette::kBrightYellow, "[");
    SendText(s, palette::kCyan, b.title);
    SendText(s, palette::kBrightYellow, "]");
    SendLine(s, palette::kBrightCyan, std::string(static_cast<std::size_t>(b.rightDoubles), '\xCD') + "\xC4");
}

// Fills a value out to its column: width 21 with 3 characters used sends 18 spaces. The count is
// signed, so a value wider than the column gives a negative number and no spaces; the next label
// then moves right and nothing is cut.
void Pad(Session& s, int width, std::size_t used) {
    const int spaces = width - static_cast<int>(used);
    if (spaces >= 1) SendText(s, std::string(static_cast<std::size_t>(spaces), ' '));
}

// Only the value is measured, not the label, so the left labels of a section must be equally long
// for the right half to line up. Labels of 15 with a width of 28 and labels of 22 with a width of
// 21 both put it after column 43.
void Row(Session& s, Color value, std::string_view leftLabel, const std::string& leftValue, int width,
         std::string_view rightLabel, std::int32_t rightValue) {
    SendText(s, kLabel, leftLabel);
    SendText(s, value, leftValue);
    Pad(s, width, leftValue.size());
    SendText(s, kLabel, rightLabel);
    SendNumberLine(s, value, rightValue);
}

// Turns the number into text first, because the padding depends on how many characters it takes.
void Row(Session& s, Color value, std::string_view leftLabel, std::int32_t leftValue, int width,
         std::string_view rightLabel, std::int32_t rightValue) {
    Row(s, value, leftLabel, std::to_string(leftValue), width, rightLabel, rightValue);
}

void SingleRow(Session& s, std::string_view label, std::int32_t value) {
    SendText(s, kLabel, label);
    SendNumberLine(s, kInfoValue, value);
}

// Not a plain Row, because the percent sign has its own colour. Its two characters count as used:
// a value of 45 takes 4 of the 21 columns and 17 spaces follow.
void HeadquartersRow(Session& s, const GangRecord& g) {
    const std::string hq = std::to_string(g.headquarters);
    SendText(s, kLabel, " HeadQuarters       : ");
    SendText(s, kCountValue, hq);
    SendText(s, kInfoValue, " %");
    Pad(s, 21, hq.size() + 2);
    SendText(s, kLabel, "Food Vendors       : ");
    SendNumberLine(s, kCountValue, g.foodVendors);
}

// One signed number holds both states: 5 reads as five turns of protection left, -3 as turn 3
// after protection, and 0 as turn 0 after it.
void ProtectionLine(Session& s, std::int16_t protection) {
    if (protection > 0) {
        SendText(s, kLabel, "You Have ");
        SendNumber(s, palette::kFigure, protection);
        SendLine(s, kLabel, " turns of Protection Left.");
    } else {
        SendText(s, kLabel, "It Is Turn  #");
        // Widened before the sign is dropped, so that even -32768, whose positive value does not
        // fit in 16 bits, comes out right.
        SendNumber(s, palette::kFigure, std::abs(static_cast<std::int32_t>(protection)));
        SendLine(s, kLabel, " after protection.");
    }
}

}  // namespace

// Draws from the session's record and reads no file, so changes not yet saved are shown too. The
// wait for Enter at the end keeps the screen up until the caller has read it.
void StatusScreen(Session& s) {
    const GangRecord& g = s.currentGang;
    ClearScreen(s);
    SendLine(s, kLabel, "Gang Statistics:");

    SendBanner(s, kInfoTop);
    Row(s, kInfoValue, " Gang Leader : ", g.leaderName, 28, "Cash $     : ", g.cash);
    Row(s, kInfoValue, " Gang Name   : ", g.gangName, 28, "Bank $     : ", g.bank);
    SingleRow(s, " Turns Left  : ", g.turnsLeft);
    SingleRow(s, " Gang Score  : ", g.score);

    SendBanner(s, kMembers);
    Row(s, kCountValue, " Grunts      : ", g.grunts, 28, "Henchmen   : ", g.henchmen);
    Row(s, kCountValue, " BodyGuards  : ", g.bodyGuards, 28, "Hit Men    : ", g.hitMen);
    Row(s, kCountValue, " Policemen   : ", g.policemen, 28, "Accountant : ", g.accountants);
    Row(s, kCountValue, " Lawyers     : ", g.lawyers, 28, "Judges     : ", g.judges);

    SendBanner(s, kOperations);
    Row(s, kCountValue, " Drug Operations    : ", g.drugCartels, 21, "Gambling Casinos   : ", g.casinos);
    Row(s, kCountValue, " Racqueteering Ops  : ", g.racketeering, 21, "Gang Territories   : ", g.territory);
    HeadquartersRow(s, g);

    SendBanner(s, kArmament);
    Row(s, kCountValue, " LAWS Rockets       : ", g.lawsRockets, 21, "Chemical Weapons   : ", g.chemicalWeapons);
    Row(s, kCountValue, " APC Vehicles       : ", g.apcs, 21, "Tanks              : ", g.tanks);

    SendBanner(s, kInfoBottom);
    NewLine(s);
    NewLine(s);
    ProtectionLine(s, g.protection);
    NewLine(s);
    NewLine(s);
    PressEnter(s);
}

void ShowScoreboard(Session& s) {
    // Opened before the screen is cleared, so without a bulletin the notice simply follows what
    // the caller already sees.
    auto bulletin = OpenScoreBulletin();
    if (!bulletin) {
        // No bulletin yet (a new or reset game): say so, as the sysop's
        // scoreboard does, and carry on with the session.
        NewLine(s);
        SetColor(s, palette::kPlainText);
        SendLine(s, "There Are No Scores, the Game has not yet begun!");
        SendLine(s, "The Game Is Afoot! Kick some BUTT!");
        NewLine(s);
        PressEnter(s);
        return;
    }
    ClearScreen(s);
    SendLine(s, palette::kPlainText, scoreboard::kScoresTitle);
    NewLine(s);
    SendFileLines(s, *bulletin);
    bulletin->Close();
    // Opened with the bulletin, so the table shown is the one written with
    // the gangs just shown.
    auto league = OpenLeagueBulletin();
    // Without a league table there is no question to hold the scores on the screen, so the wait
    // for Enter does it.
    if (!league) {
        PressEnter(s);
        return;
    }
    SetColor(s, palette::kPlainText);
    // The question itself holds the scores until it is answered, so a no needs no further wait.
    // After a yes, the table gets its own wait for Enter.
    if (AskYesNo(s, scoreboard::kLeagueQuestion) == 'Y') {
        ClearScreen(s);
        SendLine(s, palette::kPlainText, scoreboard::kLeagueTitle);
        NewLine(s);
        SendFileLines(s, *league);
        PressEnter(s);
    }
    // Stands outside the branch so that the file is closed after either answer.
    league->Close();
}

}  // namespace kv
