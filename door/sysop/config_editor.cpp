// The configuration editor: record 1 of CONFIG.KOR, one setting at a time,
// each change written at once.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

#include "door/base/errors.h"
#include "door/data/config_file.h"
#include "door/data/game_locks.h"
#include "door/formats/config_record.h"
#include "door/platform/files.h"
#include "door/play/shared_files.h"
#include "door/runtime/input.h"
#include "door/runtime/output.h"
#include "door/runtime/palette.h"
#include "door/runtime/random.h"
#include "door/runtime/session.h"
#include "door/sysop/sysop.h"
#include "door/sysop/sysop_common.h"
#include "door/sysop/sysop_texts.h"

namespace kv {
namespace {

// Lets the sysop change the game's configuration record setting by setting. On each pass
// ConfigEditor reads the record from the open file under a shared lock into s.config, keeps a
// second copy in s.configBase, draws the menu and hands a valid number to SettingDialogue. That
// prints the help text, gets the new value from AskNumber, AskText or AskAllowed, puts it into
// s.config and calls SaveConfigEdits. The session carries the edit between these steps, so both
// copies have to be filled before a dialogue starts.
void SendLines(Session& s, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) SendLine(s, line);
}

// Settings 1 to 8 have a case of their own and 9 falls to the default. SettingDialogue uses the
// same numbering for the question that follows, so the two switches must be kept in step.
void HelpLines(Session& s, int key) {
    switch (key) {
        case 1:
            SendLines(s,
                      {"Number of Turns/Day - This is the value which",
                       "              determines how many times a user", "              can go through the motions of",
                       "              buying/selling/attacking per day."});
            break;
        case 2:
            SendLines(s,
                      {"ANSI Score File Path - This is the file path", "               where Korvash will create   ",
                       "               a copy of the ANSI score file", "               that it creates several times",
                       "               throughout each gameplay.", "*NOTE* - the path cannot exceed 70 characters"});
            break;
        case 3:
            SendLines(s, {"SysOp Name - This is usually the handle that the",
                          "             LOCAL/OWNER SYSOP uses on the BBS",
                          "             This variable will be displayed at",
                          "             various times in the game, and CANNOT",
                          "             EXCEED 40 CHARACTERS IN LENGTH."});
            break;
        case 4:
            SendLines(s,
                      {"Bank Name - This is the proper title of the", "            bank that the users use throughout",
                       "            the game. On my system, it is :", "            'The Bank of Veldran'",
                       "            However, it can be anything you like,",
                       "            as long as the name doesn't exceed", "            40 characters in length."});
            break;
        case 5:
            SendLines(s,
                      {"Food Vendor Name - This is the name that", "                   the food vendor calls itself.",
                       "                   The Food Vendor is much like",
                       "                   an illegal supermarket, dealing",
                       "                   in stolen food. You can call it",
                       "                   anything you like, as long as the",
                       "                   name is NOT longer than 40 chars."});
            break;
        case 6:
            SendLines(s,
                      {"Food Available - This is the number of units", "                 of food that the food vendor",
                       "                 has available to sell. This",
                       "                 number goes down as people play",
                       "                 the game more. The game gets more",
                       "                 challenging as the number of units", "                 goes down.",
                       "*NOTE* DO NOT INCLUDE COMMAS IN THIS NUMBER!!!"});
            break;
        case 7:
            SendLines(s,
                      {"Special Attacks - These are the attacks that", "                  allow you to use the special",
                       "                  weapons like TANKS,APCS,etc.",
                       "                  in combat. It is a good idea",
                       "                  to keep both the attacks and",
                       "                  weapons the same for the configuration.",
                       "                  For example, you wouldn't want",
                       "                  to dissallow the attacks, but", "                  allow the weapons. "});
            break;
        case 8:
            SendLines(s, {"Special Weapons - These are of course, weapons",
                          "                  that you can use to aid your",
                          "                  attacks on other gangs with",
                          "                  generally, they make the game",
                          "                  more challenging and more fun", "                  for everyone."});
            break;
        default:
            SendLines(s,
                      {"Turns of Protection - This is the number of", "                      turns a player is allowed",
                       "                      when he/she begins the game",
                       "                      that they cannot be attacked.",
                       "                      The lower the number, the more",
                       "                      challenging the game."});
            break;
    }
}

// Only the label ends the line, so the three coloured pieces before it stay on the same row. The
// braces build a one-character string from the guillemet byte.
void Entry(Session& s, char key, std::string_view label) {
    SendText(s, palette::kRed, std::string{kLeftGuillemet});
    SendText(s, palette::kBrightCyan, std::string(1, key));
    SendText(s, palette::kRed, std::string{kRightGuillemet});
    SendLine(s, palette::kBrightYellow, label);
}

void DrawConfigMenu(Session& s) {
    ClearScreen(s);
    SendLine(s, palette::kBrightBlue, Rule(s, 39));
    SendLine(s, palette::kBrightCyan, "    Game Editor for Korvash v1.0");
    SendText(s, palette::kBrightBlue, Rule(s, 39));
    NewLine(s);
    Entry(s, 'Q', " Quit Back to Main Menu");
    NewLine(s);
    NewLine(s);
    Entry(s, '1', " Number of Turns/Day for all Users.");
    Entry(s, '2', " ANSI Score File Path");
    Entry(s, '3', " SysOp Name");
    Entry(s, '4', " Bank Name  (i.e. Bank of Boston, etc.)");
    Entry(s, '5', " Food Vendor Name (i.e. Waldbaum's Food Mart)");
    Entry(s, '6', " Food Available");
    Entry(s, '7', " Allow Special Attacks?");
    Entry(s, '8', " Allow Special Weapons? (i.e. Tanks,APCs,Chemicals,etc.)");
    Entry(s, '9', " Number of Turns of Protection Allowed.");
    NewLine(s);
    SetColor(s, palette::kRed);
    // No line end follows the mark: the cursor stays behind it, and ConfigEditor reads the answer
    // there.
    SendText(s, sysop::kConfigMenuMark);
}

// The limit is how many characters may be typed, and the callers choose it so that the result fits
// the field: 4 for turns, 9 for food, 2 for protection. The old value is only displayed.
std::int32_t AskNumber(Session& s, std::int32_t old, int limit) {
    SendText(s, "Old Value - ");
    SendNumberLine(s, old);
    SendText(s, sysop::kNewValue);
    return ParseNumber(InputKeys(s, limit)).value;
}

// A DOS path is upper-cased as it is typed; a Linux one is kept as typed,
// since the door writes its copy there itself.
std::string AskText(Session& s, const std::string& old, bool path, int limit) {
    // The old text is shown for reference only. What the reader below returns becomes the setting,
    // with no fallback to the old text here.
    SendText(s, "Old Value - ");
    SendLine(s, old);
    SendText(s, sysop::kNewValue);
    // Setting 2 is the one that passes path as true, with a limit of 69; the three names go
    // through InputLine with 40, the length their help texts announce.
    return path ? InputPath(s, limit) : InputLine(s, limit);
}

// Asks until the answer is 1 or 2, so there is no way out that keeps the old value without typing
// it. The typed 2 is stored as 0: the record holds 1 for allowed and 0 for not allowed, and an old
// value other than 1 is shown as not allowed.
std::uint8_t AskAllowed(Session& s, std::uint8_t old, std::string_view complaint) {
    for (;;) {
        SendText(s, "Old Value - ");
        SendLine(s, old == 1 ? "Allowed" : "Not Allowed");
        SendLine(s, "1 - Allowed, 2 - Not Allowed");
        SendText(s, sysop::kNewAllowed);
        // One key is read, so an answer such as 12 cannot come in. Whatever is neither 1 nor 2
        // falls through to the complaint, and the old value is shown again.
        const std::int32_t answer = ParseNumber(InputKeys(s, 1)).value;
        if (answer == 1) return 1;
        if (answer == 2) return 0;
        NewLine(s);
        SendLine(s, complaint);
        SendLine(s, "try that again.");
        NewLine(s);
    }
}

// Expects a key from 1 to 9, which ConfigEditor has checked; 9 is handled by the defaults here and
// in HelpLines. When the save is refused, the typed value is still in s.config, but ConfigEditor's
// next pass reads the stored record over it.
void SettingDialogue(Session& s, int key) {
    NewLine(s);
    if (key != 1) NewLine(s);
    SetColor(s, palette::kPlainText);
    HelpLines(s, key);
    NewLine(s);
    // A reference, so the assignments below change the session's own record, which is where
    // SaveConfigEdits(s) is given them.
    ConfigRecord& c = s.config;
    switch (key) {
        // Four characters allow at most 9999, well below the 16-bit limit of 32767, so the
        // narrowing loses nothing.
        case 1: c.turnsPerDay = Wrap16(AskNumber(s, c.turnsPerDay, 4)); break;
        case 2: c.ansiScorePath = AskText(s, c.ansiScorePath, true, 69); break;
        case 3: c.sysopName = AskText(s, c.sysopName, false, 40); break;
        case 4: c.bankName = AskText(s, c.bankName, false, 40); break;
        case 5: c.foodVendorName = AskText(s, c.foodVendorName, false, 40); break;
        // Nine characters allow at most 999999999, which fits in 32 bits (limit 2147483647), so
        // this setting needs no narrowing.
        case 6: c.foodAvailable = AskNumber(s, c.foodAvailable, 9); break;
        case 7: c.specialAttacksAllowed = AskAllowed(s, c.specialAttacksAllowed, "Either 1 or 2, nothing else."); break;
        case 8:
            c.specialWeaponsAllowed = AskAllowed(s, c.specialWeaponsAllowed, "Values of 1 or 2 only, please.");
            break;
        default: c.protectionTurns = Wrap16(AskNumber(s, c.protectionTurns, 2)); break;
    }
    // The setting typed replaces the stored one; the food stock the callers
    // traded meanwhile is kept unless it was the setting changed.
    if (!SaveConfigEdits(s)) return;
    NewLine(s);
    SendText(s, std::string(sysop::kValueChanged) + "!");
    // Holds the confirmation on the screen, since the menu drawn next begins by clearing it.
    PressEnter(s);
}

}  // namespace

// Keeps the file open for the whole loop but locks it only while reading. It returns to the caller
// on Q, on an answer outside 1 to 9 and when the lock is refused; a file that can't be opened ends
// the run instead.
void ConfigEditor(Session& s) {
    std::optional<File> file = OpenConfigForEditing();
    if (!file) {
        NewLine(s);
        NewLine(s);
        SendLine(s, "Configuration File - CONFIG.KOR");
        SendLine(s, "is missing or corrupt. Inform");
        SendLine(s, "SysOp immediately.");
        NewLine(s);
        throw EndOfRun{1};
    }
    for (;;) {
        {
            // The inner block ends the lock before the menu is drawn, so other nodes don't wait
            // while the sysop thinks or types.
            const auto lock = LockForCaller(s, kConfigLockName, LockMode::Shared);
            if (!lock) return;
            // Read again on every pass, so the old value a dialogue shows includes what other
            // nodes have stored since the last setting was changed.
            s.config = ReadConfigRecord(*file);
            s.configBase = s.config;
        }
        DrawConfigMenu(s);
        // Two characters are read although each menu key is one. An answer of 12 thus arrives
        // whole and fails the range check below, where a limit of 1 would have turned it into
        // setting 1.
        const std::string answer = InputKeys(s, 2);
        if (answer == "Q") {
            file->Close();
            // Each setting was stored as it was typed, so a write refused
            // here (the sysop told) loses nothing.
            static_cast<void>(SaveConfigEdits(s));
            return;
        }
        const ParsedNumber n = ParseNumber(answer);
        // A wrong answer isn't asked again: 0, 10 or a word leaves the editor without a further
        // save, as each earlier change was saved in its own dialogue.
        if (!n.ok || n.value < 1 || n.value > 9) return;
        SettingDialogue(s, n.value);
    }
}

}  // namespace kv
