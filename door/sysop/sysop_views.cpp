// The sysop's read-only views: the score bulletin and the game-wide totals.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "door/base/errors.h"
#include "door/data/game_locks.h"
#include "door/data/gang_file.h"
#include "door/data/score_bulletin.h"
#include "door/platform/files.h"
#include "door/platform/text_lines.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/sysop/sysop.h"
#include "door/sysop/sysop_common.h"

namespace kv {
namespace {

// One line of the totals table. The field getter is a plain function pointer, so the lambdas below
// can't capture anything, and it widens the value to 64 bits before it is summed.
struct StatRow {
    std::string_view label;
    // This is 35 less the length of the label and still includes the total's digits: "Grunts" has
    // 6 letters, so 29.
    int fillWidth;  // label + fill + total end in column 35
    std::int64_t (*field)(const GangRecord&);
};

// Row order is print order, and totals in GameStatistics are matched to rows by index. The size is
// written out, so it must change with the rows: with one row too few, the last entry would hold a
// null getter that the scan calls.
const std::array<StatRow, 18> kStatRows{{
    {"Grunts", 29, [](const GangRecord& g) -> std::int64_t { return g.grunts; }},
    {"Henchmen", 27, [](const GangRecord& g) -> std::int64_t { return g.henchmen; }},
    {"HitMen", 29, [](const GangRecord& g) -> std::int64_t { return g.hitMen; }},
    {"BodyGuards", 25, [](const GangRecord& g) -> std::int64_t { return g.bodyGuards; }},
    {"Judges", 29, [](const GangRecord& g) -> std::int64_t { return g.judges; }},
    {"Lawyers", 28, [](const GangRecord& g) -> std::int64_t { return g.lawyers; }},
    {"Policemen", 26, [](const GangRecord& g) -> std::int64_t { return g.policemen; }},
    {"Accountants", 24, [](const GangRecord& g) -> std::int64_t { return g.accountants; }},
    {"Drug Cartels", 23, [](const GangRecord& g) -> std::int64_t { return g.drugCartels; }},
    {"Casinos", 28, [](const GangRecord& g) -> std::int64_t { return g.casinos; }},
    {"Racqueteering", 22, [](const GangRecord& g) -> std::int64_t { return g.racketeering; }},
    {"Food Vendors", 23, [](const GangRecord& g) -> std::int64_t { return g.foodVendors; }},
    {"Bank $$", 28, [](const GangRecord& g) -> std::int64_t { return g.bank; }},
    {"Cash $$", 28, [](const GangRecord& g) -> std::int64_t { return g.cash; }},
    {"APC's", 30, [](const GangRecord& g) -> std::int64_t { return g.apcs; }},
    {"Tanks", 30, [](const GangRecord& g) -> std::int64_t { return g.tanks; }},
    {"Chemical Weps.", 21, [](const GangRecord& g) -> std::int64_t { return g.chemicalWeapons; }},
    {"LAWS Rockets", 23, [](const GangRecord& g) -> std::int64_t { return g.lawsRockets; }},
}};

}  // namespace

// Reads the whole bulletin before clearing the screen, then sends it line by line under a heading.
// With no bulletin to read, it waits for Enter and throws instead of returning to the caller.
void SysopScoreboard(Session& s) {
    const auto bytes = TryReadWholeFile(kBulletinFileName);
    if (!bytes) {
        NewLine(s);
        SetColor(s, palette::kPlainText);
        SendLine(s, "There Are No Scores, the Game has not yet begun!");
        SendLine(s, "The Game Is Afoot! Kick some BUTT!");
        NewLine(s);
        PressEnter(s);
        throw EndOfRun{1};
    }
    ClearScreen(s);
    SetColor(s, palette::kBrightRed);
    SendLine(s, Spaces(35) + "Korvash Scores");
    SetColor(s, palette::kPlainText);
    SendLine(s, " Courtesy of :");
    SetColor(s, palette::kBrightMagenta);
    SendLine(s, s.drop.systemName);
    NewLine(s);
    for (const std::string& line : TextLines(*bytes)) SendLine(s, line);
    PressEnter(s);
}

// Works in two phases: sum every gang in one pass under the gang lock, then print from the sums
// alone.
void GameStatistics(Session& s) {
    ClearScreen(s);
    // Taken before the file is opened, so that the open and the scan both happen under it. Failing
    // to get it returns to the caller, while a missing file throws.
    auto lock = LockForViewing(s, kGangLockName);
    if (!lock) return;
    auto file = GangFile::TryOpenForReading();
    if (!file) {
        NewLine(s);
        SetColor(s, palette::kBrightRed);
        SendLine(s, "The Korvash Data File [KORVASH.DAT]");
        SendLine(s, "is missing or un-installed, please");
        SendLine(s, "inform the SysOp");
        NewLine(s);
        throw EndOfRun{1};
    }
    SetColor(s, palette::kPlainText);
    SendText(s, "Searching Data Files........");

    // Sums of 32-bit fields over up to 32767 gangs need more than 32 bits.
    std::array<std::int64_t, kStatRows.size()> totals{};
    std::int16_t count = 0;
    file->Scan([&](std::int32_t, const GangRecord& g) {
        for (std::size_t i = 0; i < kStatRows.size(); ++i) totals[i] += kStatRows[i].field(g);
        count = Add16(count, 1);
        return true;
    });
    // Everything needed is now in totals and count. Letting go here keeps the lock from being held
    // while PressEnter waits for the reader.
    file->Close();
    lock->Release();

    // Leaving here also keeps a zero count from reaching the division for the averages.
    if (count == 0) {
        NewLine(s);
        SetColor(s, palette::kBrightCyan);
        SendLine(s, "There are currently no players in the game.");
        SendLine(s, "If you would like to play, leave the menu");
        SendLine(s, "and go into the Korvash v1.0 Door.");
        NewLine(s);
        PressEnter(s);
        return;
    }

    // Finishes the "Searching Data Files" line, which was sent without a line end.
    SetColor(s, palette::kBrightCyan);
    SendLine(s, "DONE!");
    SetColor(s, palette::kPlainText);
    SendText(s, "Total Gangs Found - ");
    SetColor(s, palette::kFigure);
    SendNumberLine(s, count);
    NewLine(s);

    SetColor(s, palette::kRule);
    SendLine(s, Rule(s, 74));
    SetColor(s, palette::kBrightWhite);
    SendLine(s, Spaces(19) + "Gang Statistics -   Korvash v1.0");
    NewLine(s);
    SetColor(s, palette::kBrightCyan);
    // 9 + 21 + 5 puts the end of "Total" in column 35, where the totals below end.
    SendLine(s, "Statistic" + Spaces(21) + "Total" + Spaces(21) + "Average/Player");
    SetColor(s, palette::kRule);
    SendLine(s, Rule(s, 70));

    SetColor(s, palette::kPlainText);
    for (std::size_t i = 0; i < kStatRows.size(); ++i) {
        const std::int64_t total = totals[i];
        // Dividing as double keeps the fraction for the rounding: 7 over 2 gangs is 3.5, where
        // integer division would already have cut it to 3.
        const std::int32_t average = RoundHalfAway(static_cast<double>(total) / count);
        SendText(s, kStatRows[i].label);
        // A Grunts total of 1234 gets 29 - 4 = 25 spaces, and 6 + 25 + 4 = 35.
        SendText(s, Spaces(kStatRows[i].fillWidth - DecimalLength(total)));
        SendText(s, std::to_string(total));
        // Right-aligns the average 32 columns further on, in column 67.
        SendText(s, Spaces(32 - DecimalLength(average)));
        SendNumberLine(s, average);
    }
    SetColor(s, palette::kRule);
    SendLine(s, Rule(s, 70));
    PressEnter(s);
}

}  // namespace kv
